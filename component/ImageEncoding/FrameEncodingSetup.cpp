#include "component/ImageEncoding/FrameEncodingSetup.h"

#include <array>
#include <cmath>

#include "component/Core/CompleteOnAnyAwaiter.h"
#include "component/Core/GeometryHelpers.h"
#include "component/ImageDecodingCore/ImageDecodingCorePixelFormatHelper.h"
#include "component/ImageEncoding/ExportColorProfile.h"
#include "component/ImageEncoding/ExportFrameMetadata.h"
#include "component/ImageEncoding/ExportFrameWriter.h"
#include "component/ImageEncoding/ExportGeometry.h"
#include "component/ImageEncoding/ExportWicOnlyWriter.h"
#include "component/ImageEncoding/IndexedImageEncodingHelper.h"
#include "component/ImageInfoReadWriteCore/ImageReaderHelper.h"
#include "component/ImageInfoReadWriteCore/ImageWriterHelper.h"
#include "platform/imaging/PixelFormats.h"
#include "platform/runtime/box.h"
#include "platform/runtime/collections/map.h"

namespace OrvinellComponent::ImageEncoding::implementation {
namespace {

using Core::implementation::WinrtHelpersImpl::complete_on_any_awaiter;
using ImageInfoReadWriteCore::PixelFormatInfoOnDemand;
using ::Windows::Foundation::IAsyncOperation;
using ::Windows::Foundation::Collections::IMap;
using OptionMap = IMap<rt::hstring, rt::IInspectable>;

constexpr float kMaxOutputSide = 65536.0F;

// The PixelFormat option's formats, from value 1.
constexpr std::array<rt::guid, 29> kPixelFormatOptions = {
    GUID_WICPixelFormat1bppIndexed,        GUID_WICPixelFormat2bppIndexed,
    GUID_WICPixelFormat4bppIndexed,        GUID_WICPixelFormat8bppIndexed,
    GUID_WICPixelFormatBlackWhite,         GUID_WICPixelFormat2bppGray,
    GUID_WICPixelFormat4bppGray,           GUID_WICPixelFormat8bppGray,
    GUID_WICPixelFormat16bppGray,          GUID_WICPixelFormat16bppGrayFixedPoint,
    GUID_WICPixelFormat16bppGrayHalf,      GUID_WICPixelFormat32bppGrayFixedPoint,
    GUID_WICPixelFormat32bppGrayFloat,     GUID_WICPixelFormat24bppRGB,
    GUID_WICPixelFormat32bppRGB,           GUID_WICPixelFormat48bppRGB,
    GUID_WICPixelFormat48bppRGBFixedPoint, GUID_WICPixelFormat48bppRGBHalf,
    GUID_WICPixelFormat96bppRGBFixedPoint, GUID_WICPixelFormat128bppRGBFloat,
    GUID_WICPixelFormat16bppBGR555,        GUID_WICPixelFormat16bppBGR565,
    GUID_WICPixelFormat32bppBGR101010,     GUID_WICPixelFormat32bppRGBA,
    GUID_WICPixelFormat64bppRGBA,          GUID_WICPixelFormat64bppRGBAFixedPoint,
    GUID_WICPixelFormat64bppRGBAHalf,      GUID_WICPixelFormat128bppRGBAFixedPoint,
    GUID_WICPixelFormat128bppRGBAFloat,
};

WICPixelFormatGUID PixelFormatOfOption(CustomExportPixelFormat option) {
    const auto value = static_cast<std::int32_t>(option);
    if (value >= 1 && value <= static_cast<std::int32_t>(kPixelFormatOptions.size()))
        return kPixelFormatOptions[value - 1];
    return GUID_WICPixelFormat32bppBGRA;
}

// Every output container but JPEG has a format with alpha to offer.
bool TakesTransparentAutomaticFormat(const GUID& container) {
    return container == GUID_ContainerFormatPng || container == GUID_ContainerFormatGif ||
           container == GUID_ContainerFormatTiff || container == GUID_ContainerFormatBmp ||
           container == GUID_ContainerFormatWmp || container == GUID_ContainerFormatHeif;
}

bool IsCmykOutputFormat(const WICPixelFormatGUID& format) {
    return format == GUID_WICPixelFormat32bppCMYK || format == GUID_WICPixelFormat64bppCMYK ||
           format == GUID_WICPixelFormat40bppCMYKAlpha || format == GUID_WICPixelFormat80bppCMYKAlpha;
}

// WIC's numeric representation, with "unspecified" read as unsigned integer.
constexpr std::uint32_t kIndexed = 1;
constexpr std::uint32_t kUnsignedInteger = 2;
constexpr std::uint32_t kFixedPoint = 4;
constexpr std::uint32_t kFloat = 5;

std::uint32_t RepresentationOf(PixelFormatInfoOnDemand& info) {
    const std::uint32_t representation = info.NumericRepresentation();
    return representation == 0 ? kUnsignedInteger : representation;
}

bool IsHighPrecision(std::uint32_t representation) { return representation == kFixedPoint || representation == kFloat; }

// The automatic choice when the container changes or alpha is preferred.
WICPixelFormatGUID AutomaticPixelFormat(PixelFormatInfoOnDemand& input, std::uint32_t inputRepresentation,
                                        bool sameContainer, bool preferAlpha) {
    if (inputRepresentation == kIndexed && !sameContainer) return GUID_WICPixelFormat32bppBGRA;
    if (!preferAlpha) return input.PixelFormat();
    const bool atMost16 = input.MaxBitsPerChannel() <= 16;
    switch (inputRepresentation) {
        case kFixedPoint:
            return atMost16 ? GUID_WICPixelFormat64bppRGBAFixedPoint : GUID_WICPixelFormat128bppRGBAFixedPoint;
        case kFloat: return atMost16 ? GUID_WICPixelFormat64bppRGBAHalf : GUID_WICPixelFormat128bppRGBAFloat;
        default: return input.MaxBitsPerChannel() <= 8 ? GUID_WICPixelFormat32bppBGRA : GUID_WICPixelFormat64bppRGBA;
    }
}

WICPixelFormatGUID DeclarePixelFormat(IWICBitmapFrameEncode* frame, WICPixelFormatGUID format) {
    rt::check_hresult(frame->SetPixelFormat(&format));
    return format;
}

// The disposal written for a GIF output frame, and whether it overrides the input's.
struct GifDisposal {
    std::uint8_t method = 0;
    bool overridesInput = false;
};

GifDisposal ChooseGifDisposal(const ImageEncoding::CustomExportOptions& options, IWICBitmapFrameDecode* inputFrame,
                              const ImageEncodingInternalState& state, ImageFrameEncodingInternalState& frameState) {
    if (!state.IsOutputGif) return {};
    if (!frameState.HasGifFrameProperties) {
        frameState.HasGifFrameProperties = true;
        frameState.GifFrameProperties = ImageDecodingCore::GetGifComposableFrameProperties(inputFrame);
    }
    const auto inputDisposal = static_cast<std::uint8_t>(frameState.GifFrameProperties.disposal);
    if (state.ModifyMetadataOnly && state.IsInputGif) return {inputDisposal, false};
    switch (options.GifFrameDisposalMethod()) {
        case CustomGifFrameDisposalMethod::LeaveInPlace: return {1, state.IsInputGif};
        case CustomGifFrameDisposalMethod::RestoreToBackground: return {2, state.IsInputGif};
        default: return {state.IsInputGif ? inputDisposal : std::uint8_t{1}, false};
    }
}

}  // namespace

IAsyncOperation<CustomWICTranscodeResult> WriteImageFrame(ImageEncoding::CustomExportOptions options,
                                                          Win2DCore::DeviceWrapper device,
                                                          std::uint32_t inputFrameIndex,
                                                          rt::com_ptr<IWICImagingFactory> factory,
                                                          rt::com_ptr<IWICBitmapDecoder> decoder,
                                                          rt::com_ptr<IWICBitmapEncoder> encoder, ExportState state) {
    // The entry for the count of frames written, not for the input frame's index. A null entry
    // takes the defaults, as frames beyond the list do.
    ImageEncoding::CustomExportFrameOptions frameOptions{nullptr};
    if (const auto list = options.FrameOptions(); list && list.Size() > state->FramesWritten)
        frameOptions = list.GetAt(state->FramesWritten);
    if (!frameOptions) frameOptions = rt::make<CustomExportFrameOptions>();

    rt::com_ptr<IWICBitmapFrameDecode> inputFrame;
    rt::check_hresult(decoder->GetFrame(inputFrameIndex, inputFrame.put()));
    const OptionMap encoderOptions = state->ModifyMetadataOnly
                                         ? OptionMap{nullptr}
                                         : GetCorrectedEncoderOptions(options, factory, inputFrame, state);

    rt::com_ptr<IWICBitmapFrameEncode> outputFrame;
    rt::com_ptr<IPropertyBag2> bag;
    const bool wantsBag = encoderOptions && encoderOptions.Size() != 0;
    rt::check_hresult(encoder->CreateNewFrame(outputFrame.put(), wantsBag ? bag.put() : nullptr));
    if (bag) {
        try {
            ImageInfoReadWriteCore::SetEncoderPropertyBagOptions(bag.get(), encoderOptions);
        } catch (const rt::hresult_error&) {
            // The frame is written with whatever the bag took.
        }
    }
    rt::check_hresult(outputFrame->Initialize(bag.get()));

    const FrameState frameState = CreateInitialImageFrameEncodingStateAndSetOutputPixelFormat(
        options, frameOptions, factory, inputFrame, outputFrame, state);
    const CustomWICTranscodeResult metadataResult =
        SetImageFrameMetadata(options, frameOptions, factory, inputFrame, outputFrame, state, frameState);
    if (metadataResult != CustomWICTranscodeResult::Success) co_return metadataResult;
    SetImageFrameDpi(options, inputFrame, outputFrame, state, frameState);
    SetImageFrameColorProfile(options, factory, inputFrame, outputFrame, state, frameState);
    ImageInfoReadWriteCore::SetFrameColorPalette(
        factory.get(), inputFrame.get(), outputFrame.get(),
        {state->ModifyMetadataOnly, frameState->ModifyPixels, frameState->FrameMetadataBlocksCopied,
         state->InputContainerFormat, state->OutputContainerFormat, state->SharedPaletteColors});

    if (state->ModifyMetadataOnly || !frameState->ModifyPixels) {
        co_await complete_on_any_awaiter(WriteImageFrameWithoutModifiedPixels(
            options, frameOptions, device, factory, inputFrame, outputFrame, state, frameState));
    } else {
        state->HasWrittenModifiedPixels = true;
        const auto source =
            PrepareImageFrameBitmapSourceForProcessing(factory, decoder, inputFrame, outputFrame, state, frameState);
        if (!frameState->UseIndexedPostProcessing) {
            co_await complete_on_any_awaiter(WriteImageFrameWithModifiedPixels(
                options, frameOptions, device, factory, inputFrame, source, outputFrame, state, frameState));
        } else {
            co_await complete_on_any_awaiter(WriteImageFrameWithModifiedPixelsAndPostProcessing(
                options, frameOptions, device, factory, decoder, encoder, inputFrame, source, outputFrame, state,
                frameState));
        }
    }
    rt::check_hresult(outputFrame->Commit());
    // The renderer keeps no device memory between frames, so there is nothing to trim here.
    if (!frameState->KeepPreviousOutputFrame) state->PreviousOutputFrame = nullptr;
    co_return CustomWICTranscodeResult::Success;
}

OptionMap GetCorrectedEncoderOptions(const ImageEncoding::CustomExportOptions& options,
                                     const rt::com_ptr<IWICImagingFactory>& factory,
                                     const rt::com_ptr<IWICBitmapFrameDecode>& inputFrame, const ExportState& state) {
    const OptionMap given = options.EncoderOptions();
    bool alpha = true;  // 32bppBGRA when the input's format cannot be read
    try {
        alpha = PixelFormatInfoOnDemand(factory, ImageInfoReadWriteCore::GetPixelFormat(inputFrame.get()))
                    .SupportsTransparency();
    } catch (const rt::hresult_error&) {
    }
    const auto pixelFormat = options.PixelFormat();
    const bool wantsAlpha =
        alpha || pixelFormat == CustomExportPixelFormat::Format32bppRGBA ||
        (pixelFormat == CustomExportPixelFormat::Automatic && options.PreferPixelFormatWithTransparency());
    if (state->OutputContainerFormat != GUID_ContainerFormatBmp || !wantsAlpha) return given;

    // A BMP keeps alpha only under the V5 header; the application's map is left as it is.
    OptionMap corrected = rt::single_threaded_map<rt::hstring, rt::IInspectable>();
    if (given) {
        for (auto it = given.First(); it.HasCurrent(); it.MoveNext()) {
            const auto entry = it.Current();
            corrected.Insert(entry.Key(), entry.Value());
        }
    }
    if (!corrected.HasKey(u"EnableV5Header32bppBGRA"))
        corrected.Insert(u"EnableV5Header32bppBGRA", rt::box_value(true));
    return corrected;
}

FrameState CreateInitialImageFrameEncodingStateAndSetOutputPixelFormat(
    const ImageEncoding::CustomExportOptions& options, const ImageEncoding::CustomExportFrameOptions& frameOptions,
    const rt::com_ptr<IWICImagingFactory>& factory, const rt::com_ptr<IWICBitmapFrameDecode>& inputFrame,
    const rt::com_ptr<IWICBitmapFrameEncode>& outputFrame, const ExportState& state) {
    auto frameState = std::make_shared<ImageFrameEncodingInternalState>();
    const bool mmo = state->ModifyMetadataOnly;
    UINT width = 0;
    UINT height = 0;
    rt::check_hresult(inputFrame->GetSize(&width, &height));
    frameState->FrameWidth = width;
    frameState->FrameHeight = height;

    const auto transform = BuildExportTransformMatrix(frameOptions);
    const ::Windows::Foundation::Rect frameRect{0.0F, 0.0F, static_cast<float>(width), static_cast<float>(height)};
    frameState->OutputRect = Core::implementation::WinrtHelpersImpl::TransformRectBounds(frameRect, transform);
    const auto crop = frameOptions.CropRect();
    if (crop.Width > 0 && crop.Height > 0) {
        auto& rect = frameState->OutputRect;
        rect = {rect.X + crop.X, rect.Y + crop.Y, crop.Width, crop.Height};
    }
    // Written so that a NaN size (a NaN scale) is refused as well.
    if (!(frameState->OutputRect.Width <= kMaxOutputSide) || !(frameState->OutputRect.Height <= kMaxOutputSide))
        rt::throw_hresult(E_INVALIDARG, u"The output is too large");

    const GifDisposal disposal = ChooseGifDisposal(options, inputFrame.get(), *state, *frameState);

    WICPixelFormatGUID inputFormat{};
    rt::check_hresult(inputFrame->GetPixelFormat(&inputFormat));
    auto inputInfo = std::make_shared<PixelFormatInfoOnDemand>(factory, inputFormat);
    const bool srcAlpha = inputInfo->SupportsTransparency();
    const std::uint32_t srcRep = RepresentationOf(*inputInfo);
    const bool same = state->OutputContainerFormat == state->InputContainerFormat;

    bool profileFlag = false;
    if (!mmo && options.ColorProfileOption() == CustomExportColorProfileOption::Srgb) {
        const auto context = ImageInfoReadWriteCore::GetFramePrimaryColorContext(factory.get(), inputFrame.get());
        profileFlag = context && ImageInfoReadWriteCore::GetCustomExifColorSpace(context.get()) !=
                                     ImageInfoReadWriteCore::CustomExifColorSpace::Srgb;
    }
    const double rotation = frameOptions.Rotation();
    // A turn of 360 is not a quarter turn: it is rendered.
    const bool rotationFlag = !mmo && rotation != 0.0 && RotationDegreesToQuarterTurns(rotation) == 0;
    const bool backgroundFlag = !mmo && options.BackgroundColor().A > 0 && (srcAlpha || srcRep == kIndexed);

    WICPixelFormatGUID outputFormat = inputFormat;
    if (!mmo) {
        bool isExplicit = false;
        if (const auto option = options.PixelFormat(); option != CustomExportPixelFormat::Automatic) {
            // A format the encoder refuses leaves the choice automatic.
            WICPixelFormatGUID requested = PixelFormatOfOption(option);
            if (outputFrame->SetPixelFormat(&requested) >= 0) {
                outputFormat = requested;
                isExplicit = true;
            }
        }
        const bool prefer = !srcAlpha && options.PreferPixelFormatWithTransparency() &&
                            TakesTransparentAutomaticFormat(state->OutputContainerFormat);
        if (!isExplicit && (!same || prefer)) outputFormat = AutomaticPixelFormat(*inputInfo, srcRep, same, prefer);
        outputFormat = DeclarePixelFormat(outputFrame.get(), outputFormat);
    }

    auto outputInfo = std::make_shared<PixelFormatInfoOnDemand>(factory, outputFormat);
    const bool outAlpha = outputInfo->SupportsTransparency();
    const std::uint32_t outRep = RepresentationOf(*outputInfo);
    const bool srcHigh = IsHighPrecision(srcRep);
    const bool outHigh = IsHighPrecision(outRep);
    const bool flatten = backgroundFlag || (!mmo && !outAlpha && (rotationFlag || srcAlpha));
    const auto scale = frameOptions.Scale();
    const bool scaled = scale.X != 1.0F || scale.Y != 1.0F;

    bool modify = false;
    if (state->IsInputGif) {
        // A GIF frame is composed unless every frame goes to GIF as stored, or raw frames are asked for.
        const bool copiesGifFrames = state->IsOutputGif && state->FrameCountToWrite >= state->InputFrameCount;
        modify = state->HasWrittenModifiedPixels || disposal.overridesInput ||
                 !(copiesGifFrames || state->KeepRawGifFrames) || crop.Width > 0 || crop.Height > 0;
    }
    if (!modify && !mmo) {
        const auto chain = options.EffectChainData();
        modify =
            profileFlag || flatten || rotationFlag || scaled || (chain && chain.HasEffects()) || srcHigh != outHigh;
    }
    if (!modify && outRep == kIndexed) {
        const auto palette = options.OutputColorPalette();
        modify = palette == CustomExportColorPalette::PerFrame || palette == CustomExportColorPalette::Shared;
    }

    // Rendering writes no CMYK: ask for RGB of the same depth class instead.
    if (!mmo && modify && IsCmykOutputFormat(outputFormat)) {
        outputFormat = DeclarePixelFormat(outputFrame.get(),
                                          srcAlpha ? GUID_WICPixelFormat64bppRGBA : GUID_WICPixelFormat48bppRGB);
        outputInfo = std::make_shared<PixelFormatInfoOnDemand>(factory, outputFormat);
    }

    if (modify) {
        frameState->UseIndexedPostProcessing = outRep == kIndexed || state->IsOutputGif;
        if (options.ImageProcessingBufferPrecision() != CustomImageProcessingBufferPrecision::EightBit && !outHigh &&
            scaled) {
            using ::Windows::Graphics::DirectX::DirectXPixelFormat;
            const DirectXPixelFormat dxgi =
                ImageDecodingCore::ChooseDxgiFormatForWicPixelFormat(factory.get(), inputFormat, true, 128);
            frameState->UseHighPrecisionScaling = dxgi == DirectXPixelFormat::R32G32B32A32Float ||
                                                  dxgi == DirectXPixelFormat::R16G16B16A16Float ||
                                                  dxgi == DirectXPixelFormat::R10G10B10A2UIntNormalized;
        }
    }
    if (state->GifLogicalScreenWidth == 0 || state->GifLogicalScreenHeight == 0) {
        state->GifLogicalScreenWidth = width;
        state->GifLogicalScreenHeight = height;
    }

    frameState->GifDisposalMethod = disposal.method;
    frameState->InputPixelFormatInfo = std::move(inputInfo);
    frameState->HasInputPixelFormatInfo = true;
    frameState->OutputPixelFormatInfo = std::move(outputInfo);
    frameState->HasOutputPixelFormatInfo = true;
    frameState->ModifyPixels = modify;
    return frameState;
}

}  // namespace OrvinellComponent::ImageEncoding::implementation
