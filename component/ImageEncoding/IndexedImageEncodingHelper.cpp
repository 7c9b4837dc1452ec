#include "component/ImageEncoding/IndexedImageEncodingHelper.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "component/Core/CompleteOnAnyAwaiter.h"
#include "component/ImageDecodingCore/ImageDecodingCorePixelFormatHelper.h"
#include "component/ImageEncoding/ExportDevice.h"
#include "component/ImageEncoding/ExportThumbnailWriter.h"
#include "component/ImageEncoding/IndexedFramePixels.h"
#include "component/ImageInfoReadWriteCore/ImageReaderHelper.h"
#include "component/ImageInfoReadWriteCore/WicValues.h"
#include "component/ImageProcessingCore/ImageProcessingCoreHelper.h"
#include "component/Win2DCore/Win2DInteropHelper.h"
#include "platform/graphics/Direct2D.h"
#include "platform/imaging/PixelFormats.h"
#include "platform/imaging/wicapi/IWICBitmapClipper.h"
#include "platform/imaging/wicapi/IWICFormatConverter.h"
#include "platform/runtime/error.h"

namespace OrvinellComponent::ImageEncoding::implementation {
namespace {

using Core::implementation::WinrtHelpersImpl::complete_on_any_awaiter;
using ImageInfoReadWriteCore::GetPaletteColors;
using ImageInfoReadWriteCore::PixelFormatInfoOnDemand;
using ImageInfoReadWriteCore::ScopedPropVariant;
using ImageInfoReadWriteCore::SucceedsOrFailsWithHresult;
using ::Microsoft::Graphics::Canvas::CanvasAlphaMode;
using ::Microsoft::Graphics::Canvas::CanvasImageInterpolation;
using ::Microsoft::Graphics::Canvas::CanvasRenderTarget;
using ::Microsoft::Graphics::Canvas::CanvasUnits;
using ::Windows::Graphics::DirectX::DirectXPixelFormat;

constexpr std::uint32_t kIndexedRepresentation = 1;  // WICPixelFormatNumericRepresentationIndexed

CanvasImageInterpolation InterpolationOf(ImageEncoding::CustomExportInterpolationMode mode) noexcept {
    using Mode = ImageEncoding::CustomExportInterpolationMode;
    switch (mode) {
        case Mode::Automatic:
        case Mode::Linear: return CanvasImageInterpolation::Linear;
        case Mode::NearestNeighbor: return CanvasImageInterpolation::NearestNeighbor;
        case Mode::Cubic: return CanvasImageInterpolation::Cubic;
        case Mode::MultiSampleLinear: return CanvasImageInterpolation::MultiSampleLinear;
        case Mode::Anisotropic: return CanvasImageInterpolation::Anisotropic;
        default: return CanvasImageInterpolation::HighQualityCubic;
    }
}

WICColor PackColor(::Windows::UI::Color c) noexcept {
    return WICColor{c.A} << 24 | WICColor{c.R} << 16 | WICColor{c.G} << 8 | c.B;
}

// The first of the first 256 entries with alpha 0, or -1.
std::int32_t FirstClearEntry(const std::vector<WICColor>& colors) noexcept {
    const std::size_t n = std::min<std::size_t>(colors.size(), 256);
    for (std::size_t i = 0; i < n; ++i)
        if (colors[i] < 0x01000000) return static_cast<std::int32_t>(i);
    return -1;
}

void SetValue(IWICMetadataQueryWriter* writer, const char16_t* name, VARTYPE type, std::uint32_t value) {
    PROPVARIANT v{};
    v.vt = type;
    if (type == VT_BOOL) v.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
    if (type == VT_UI1) v.bVal = static_cast<BYTE>(value);
    if (type == VT_UI2) v.uiVal = static_cast<std::uint16_t>(value);
    rt::check_hresult(writer->SetMetadataByName(name, &v));
}

rt::com_ptr<IWICMetadataQueryWriter> QueryWriterOf(IWICBitmapFrameEncode* frame) {
    rt::com_ptr<IWICMetadataQueryWriter> writer;
    rt::check_hresult(frame->GetMetadataQueryWriter(writer.put()));
    rt::check_pointer(writer.get());
    return writer;
}

rt::com_ptr<IWICPalette> NewPalette(IWICImagingFactory* factory) {
    rt::com_ptr<IWICPalette> palette;
    rt::check_hresult(factory->CreatePalette(palette.put()));
    return palette;
}

rt::com_ptr<IWICBitmap> BitmapOf(IWICImagingFactory* factory, IWICBitmapSource* source) {
    rt::com_ptr<IWICBitmap> bitmap;
    rt::check_hresult(factory->CreateBitmapFromSource(source, WICBitmapCacheOnDemand, bitmap.put()));
    return bitmap;
}

// source as a 32bppPBGRA bitmap: itself when it is one.
rt::com_ptr<IWICBitmap> PbgraBitmapOf(IWICImagingFactory* factory, IWICBitmapSource* source) {
    const auto pbgra =
        ImageProcessingCore::ConvertSourceToPixelFormatIfNeeded(factory, source, GUID_WICPixelFormat32bppPBGRA);
    rt::com_ptr<IWICBitmap> bitmap;
    if (rt::succeeded(pbgra->QueryInterface(IWICBitmap::iid, bitmap.put_void()))) return bitmap;
    return BitmapOf(factory, pbgra.get());
}

struct LockedPixels {
    rt::com_ptr<IWICBitmapLock> lock;
    std::span<std::uint8_t> bytes;
    UINT stride = 0;
};

LockedPixels LockWhole(IWICBitmap* bitmap, DWORD flags) {
    LockedPixels locked;
    rt::check_hresult(bitmap->Lock(nullptr, flags, locked.lock.put()));
    UINT size = 0;
    WICInProcPointer data = nullptr;
    rt::check_hresult(locked.lock->GetDataPointer(&size, &data));
    rt::check_hresult(locked.lock->GetStride(&locked.stride));
    if (data) locked.bytes = {data, size};
    return locked;
}

// The WIC format a render target's pixels are read back in.
WICPixelFormatGUID ReadBackFormat(DirectXPixelFormat format, bool premultiplied) noexcept {
    switch (format) {
        case DirectXPixelFormat::R10G10B10A2UIntNormalized: return GUID_WICPixelFormat32bppR10G10B10A2;
        case DirectXPixelFormat::R16G16B16A16UIntNormalized:
            return premultiplied ? GUID_WICPixelFormat64bppPRGBA : GUID_WICPixelFormat64bppRGBA;
        case DirectXPixelFormat::R16G16B16A16Float:
            return premultiplied ? GUID_WICPixelFormat64bppPRGBAHalf : GUID_WICPixelFormat64bppRGBAHalf;
        case DirectXPixelFormat::R32G32B32A32Float:
            return premultiplied ? GUID_WICPixelFormat128bppPRGBAFloat : GUID_WICPixelFormat128bppRGBAFloat;
        default: return premultiplied ? GUID_WICPixelFormat32bppPBGRA : GUID_WICPixelFormat32bppBGRA;
    }
}

// COM identity: the two answer IUnknown with the same pointer.
bool SameObject(rt::abi::IUnknown* a, rt::abi::IUnknown* b) {
    rt::com_ptr<rt::abi::IUnknown> ua, ub;
    return rt::succeeded(a->QueryInterface(rt::abi::IUnknown::iid, ua.put_void())) &&
           rt::succeeded(b->QueryInterface(rt::abi::IUnknown::iid, ub.put_void())) && ua.get() == ub.get();
}

// The source frame's GIF transparent index, or -1.
std::int32_t SourceTransparentIndex(IWICBitmapFrameDecode* frame) {
    std::int32_t index = -1;
    (void)SucceedsOrFailsWithHresult([&] {
        const auto reader = ImageInfoReadWriteCore::GetQueryReader(frame);
        ScopedPropVariant flag;
        ImageInfoReadWriteCore::ReadMetadata(reader.get(), u"/grctlext/TransparencyFlag", flag);
        if (flag.type() != VT_BOOL || !flag.get().boolVal) return;
        ScopedPropVariant value;
        ImageInfoReadWriteCore::ReadMetadata(reader.get(), u"/grctlext/TransparentColorIndex", value);
        if (value.type() == VT_UI1) index = value.get().bVal;
    });
    return index;
}

}  // namespace

::Windows::Foundation::IAsyncAction WriteImageFrameWithModifiedPixelsAndPostProcessing(
    ImageEncoding::CustomExportOptions options, ImageEncoding::CustomExportFrameOptions frameOptions,
    Win2DCore::DeviceWrapper device, rt::com_ptr<IWICImagingFactory> factory, rt::com_ptr<IWICBitmapDecoder> decoder,
    rt::com_ptr<IWICBitmapEncoder> encoder, rt::com_ptr<IWICBitmapFrameDecode> frameDecoder,
    rt::com_ptr<IWICBitmapSource> frameSource, rt::com_ptr<IWICBitmapFrameEncode> frameEncoder, ExportState state,
    FrameState frameState) {
    co_await complete_on_any_awaiter(
        EnsureDeviceAndAssetLoaderForImageFrameProcessing(options, device, frameSource, state, frameState));
    const ImageEncoding::CustomExportEffectChainData chain = options.EffectChainData();
    const Effects::EffectAssetCache assetCache = options.EffectAssetCache();
    const auto paletteOption = static_cast<std::int32_t>(options.OutputColorPalette());
    if (!frameState->OutputPixelFormatInfo) {
        frameState->OutputPixelFormatInfo = PixelFormatInfoOnDemand::MakeBgra32PixelFormatInfo();
        frameState->HasOutputPixelFormatInfo = true;
    }
    const auto formatInfo = frameState->OutputPixelFormatInfo;
    const WICPixelFormatGUID outputFormat = formatInfo->PixelFormat();

    const auto render = [&] {
        const DirectXPixelFormat dxgiFormat = ImageDecodingCore::ChooseSupportedDxgiFormat(
            Win2DCore::implementation::DeviceWrapper::From(state->Device), factory.get(), outputFormat);
        return RenderImageToRenderTarget(state->Device, factory, frameDecoder, frameSource, formatInfo, dxgiFormat,
                                         options, frameOptions, frameState->OutputUsesSrgb, state->AssetLoader,
                                         frameState->UseHighPrecisionScaling);
    };
    CanvasRenderTarget target{nullptr};
    try {
        target = render();
    } catch (const rt::hresult_error& e) {
        if (!NoteDeviceLossForRetry(e, state, frameState)) throw;
    }
    if (frameState->RetryWithSoftwareDevice) {
        co_await complete_on_any_awaiter(MoveExportToSoftwareDeviceAsync(chain, assetCache, state));
        target = render();
    }
    frameState->RetryWithSoftwareDevice = false;
    if (!target) co_return;

    const rt::com_ptr<IWICBitmap> bitmap = CreateWicBitmapFromRenderTarget(factory, target);
    rt::com_ptr<IWICBitmapSource> image(bitmap.get());
    if (formatInfo->NumericRepresentation() == kIndexedRepresentation) {
        const std::int32_t option = paletteOption == 0 && state->HasEffectsWithAutomaticPalette ? 2 : paletteOption;
        IndexedPostProcessingResult result = PostProcessOutputForIndexedPixelFormat(
            factory, state->CurrentFrameIndex == state->FirstFrameIndex, decoder, frameDecoder, bitmap, encoder,
            frameEncoder, outputFormat, state->SharedPalette, state->SharedPaletteColors, state->SharedPaletteComputed,
            options.BackgroundColor(), option, state->PreviousOutputFrame);
        image = result.OutputSource;
        if (result.NewSharedPalette) {
            state->SharedPalette = result.NewSharedPalette;
            state->SharedPaletteColors = GetPaletteColors(result.NewSharedPalette.get());
            state->SharedPaletteComputed = true;
        }
        if (state->IsOutputGif) {
            frameState->KeepPreviousOutputFrame = true;
            const std::uint8_t disposal = frameState->GifDisposalMethod;
            if (disposal == 0 || disposal == 1) {
                state->PreviousOutputFrame = result.FullColorFrame;
                // The composed canvas is not needed again once it is the frame kept for the next.
                auto& composed = state->GifComposition.composedFrame;
                if (composed && state->PreviousOutputFrame &&
                    SameObject(composed.get(), state->PreviousOutputFrame.get()))
                    composed = nullptr;
            } else if (disposal != 3) {
                state->PreviousOutputFrame = nullptr;
            }
        }
    }
    co_await complete_on_any_awaiter(WriteImageFrameThumbnail(options, frameOptions, device, factory, frameDecoder,
                                                              image, frameEncoder, state, frameState, true));
    rt::check_hresult(frameEncoder->WriteSource(image.get(), nullptr));
}

::Microsoft::Graphics::Canvas::CanvasRenderTarget RenderImageToRenderTarget(
    const Win2DCore::DeviceWrapper& device, const rt::com_ptr<IWICImagingFactory>& factory,
    const rt::com_ptr<IWICBitmapFrameDecode>& frameDecoder, const rt::com_ptr<IWICBitmapSource>& frameSource,
    const std::shared_ptr<ImageInfoReadWriteCore::PixelFormatInfoOnDemand>& outputPixelFormatInfo,
    ::Windows::Graphics::DirectX::DirectXPixelFormat dxgiFormat, const ImageEncoding::CustomExportOptions& options,
    const ImageEncoding::CustomExportFrameOptions& frameOptions, bool outputUsesSrgb,
    const Effects::RootEffectAssetLoader& assetLoader, bool useHighPrecisionScaling) {
    const auto image =
        LoadVirtualBitmapForExport(device, factory, frameDecoder, frameSource, true, outputPixelFormatInfo, dxgiFormat,
                                   options, frameOptions, outputUsesSrgb, assetLoader, useHighPrecisionScaling, false);
    const auto canvasDevice = device ? device.Device() : nullptr;
    const ::Windows::Foundation::Rect bounds =
        canvasDevice && image ? image.GetBounds(canvasDevice) : ::Windows::Foundation::Rect{};
    if (std::round(bounds.Width) == 0 || std::round(bounds.Height) == 0) return nullptr;
    CanvasRenderTarget target(canvasDevice, std::max(1.0f, bounds.Width), std::max(1.0f, bounds.Height), 96.0f,
                              dxgiFormat, CanvasAlphaMode::Premultiplied);
    const auto session = target.CreateDrawingSession();
    session.Units(CanvasUnits::Pixels);
    session.DrawImage(image, ::Windows::Foundation::Numerics::Vector2{0, 0}, bounds, 1.0f,
                      InterpolationOf(options.InterpolationMode()));
    session.Close();
    return target;
}

rt::com_ptr<IWICBitmap> CreateWicBitmapFromRenderTarget(
    const rt::com_ptr<IWICImagingFactory>& factory,
    const ::Microsoft::Graphics::Canvas::CanvasRenderTarget& renderTarget) {
    rt::check_pointer(factory.get());
    const auto device = renderTarget.Device();
    const auto size = renderTarget.SizeInPixels();
    const bool premultiplied = renderTarget.AlphaMode() == CanvasAlphaMode::Premultiplied;
    const DirectXPixelFormat format = renderTarget.Format();
    const WICPixelFormatGUID wicFormat = ReadBackFormat(format, premultiplied);
    if (ImageDecodingCore::WicPixelFormatToDxgiFormat(wicFormat) != format)
        rt::throw_hresult(E_INVALIDARG, u"Pixel format not supported");

    rt::com_ptr<IWICBitmap> bitmap;
    rt::check_hresult(factory->CreateBitmap(size.Width, size.Height, wicFormat, WICBitmapCacheOnDemand, bitmap.put()));

    using Win2DCore::Win2DInteropHelper::GetNativeResource;
    rt::com_ptr<graphics::ID2D1Bitmap1> readable;
    {
        auto native = GetNativeResource<graphics::ID2D1Bitmap1>(renderTarget, device, renderTarget.Dpi());
        const auto d2dDevice = GetNativeResource<graphics::ID2D1Device1>(device);
        rt::com_ptr<graphics::ID2D1DeviceContext> context;
        rt::check_hresult(d2dDevice->CreateDeviceContext(graphics::D2D1_DEVICE_CONTEXT_OPTIONS::NONE, context.put()));
        const graphics::D2D1_BITMAP_PROPERTIES1 properties{
            native->GetPixelFormat(), 96.0f, 96.0f,
            static_cast<graphics::D2D1_BITMAP_OPTIONS>(
                static_cast<std::uint32_t>(graphics::D2D1_BITMAP_OPTIONS::CPU_READ) |
                static_cast<std::uint32_t>(graphics::D2D1_BITMAP_OPTIONS::CANNOT_DRAW)),
            nullptr};
        rt::check_hresult(context->CreateBitmap(native->GetPixelSize(), nullptr, 0, &properties, readable.put()));
        rt::check_hresult(readable->CopyFromBitmap(nullptr, native.get(), nullptr));
    }
    renderTarget.Close();

    graphics::D2D1_MAPPED_RECT mapped{};
    rt::check_hresult(readable->Map(graphics::D2D1_MAP_OPTIONS::READ, &mapped));
    struct Unmap {
        graphics::ID2D1Bitmap1* bitmap;
        ~Unmap() { (void)bitmap->Unmap(); }
    } unmap{readable.get()};
    const std::uint64_t mappedSize = std::uint64_t{mapped.pitch} * readable->GetPixelSize().height;
    const LockedPixels locked = LockWhole(bitmap.get(), WICBitmapLockRead | WICBitmapLockWrite);
    if (locked.bytes.data() && mapped.bits) {
        const std::uint64_t row = std::min<std::uint64_t>(mapped.pitch, locked.stride);
        for (std::uint64_t y = 0; y < size.Height; ++y) {
            const std::uint64_t from = y * mapped.pitch, to = y * locked.stride;
            if (from + row > mappedSize || to + row > locked.bytes.size()) break;
            std::memcpy(locked.bytes.data() + to, mapped.bits + from, static_cast<std::size_t>(row));
        }
    }
    return bitmap;
}

IndexedPostProcessingResult PostProcessOutputForIndexedPixelFormat(
    const rt::com_ptr<IWICImagingFactory>& factory, bool isFirstFrame, const rt::com_ptr<IWICBitmapDecoder>& decoder,
    const rt::com_ptr<IWICBitmapFrameDecode>& frameDecoder, const rt::com_ptr<IWICBitmap>& renderedFrame,
    const rt::com_ptr<IWICBitmapEncoder>& encoder, const rt::com_ptr<IWICBitmapFrameEncode>& frameEncoder,
    const WICPixelFormatGUID& outputPixelFormat, const rt::com_ptr<IWICPalette>& sharedPalette,
    const std::vector<WICColor>& sharedPaletteColors, bool sharedPaletteComputed, ::Windows::UI::Color background,
    std::int32_t paletteOption, const rt::com_ptr<IWICBitmapSource>& previousOutputFrame) {
    rt::check_pointer(factory.get());
    rt::check_pointer(renderedFrame.get());
    IndexedPostProcessingResult result{nullptr, rt::com_ptr<IWICBitmapSource>(renderedFrame.get()), nullptr};
    PixelFormatInfoOnDemand outputInfo(factory, outputPixelFormat);
    if (outputInfo.NumericRepresentation() != kIndexedRepresentation) return result;
    GUID inputContainer{}, outputContainer{};
    WICPixelFormatGUID sourceFormat{};
    if (!decoder || !encoder || !frameDecoder || rt::failed(decoder->GetContainerFormat(&inputContainer)) ||
        rt::failed(encoder->GetContainerFormat(&outputContainer)) ||
        rt::failed(frameDecoder->GetPixelFormat(&sourceFormat)))
        return result;
    const std::uint32_t bpp = outputInfo.BitsPerPixel();
    const bool outputGif = outputContainer == GUID_ContainerFormatGif;

    std::int32_t transparentIndex =
        inputContainer == GUID_ContainerFormatGif ? SourceTransparentIndex(frameDecoder.get()) : -1;
    bool generate = false;
    if (paletteOption == 0)
        generate = !(sourceFormat == outputPixelFormat || sharedPalette);
    else if (paletteOption == 2 || paletteOption == 3)
        generate = true;

    rt::com_ptr<IWICPalette> chosen;
    std::vector<WICColor> colors;
    bool sourceAlpha = false;
    const auto fitOfRenderedPixels = [&](std::span<const WICColor> palette) {
        const rt::com_ptr<IWICBitmap> pixels = PbgraBitmapOf(factory.get(), renderedFrame.get());
        UINT width = 0, height = 0;
        rt::check_hresult(pixels->GetSize(&width, &height));
        const LockedPixels locked = LockWhole(pixels.get(), WICBitmapLockRead);
        return FitOfPixelsToPalette(locked.bytes, locked.stride, width, height, palette);
    };
    (void)SucceedsOrFailsWithHresult([&] {
        auto palette = NewPalette(factory.get());
        rt::check_hresult(frameDecoder->CopyPalette(palette.get()));
        BOOL alpha = FALSE;
        rt::check_hresult(palette->HasAlpha(&alpha));
        sourceAlpha = alpha != FALSE;
        if (generate) return;
        if (background.A != 0) {
            palette = AddBackgroundColorToPalette(factory, palette, background);
            if (!palette) return;
        }
        std::vector<WICColor> own = GetPaletteColors(palette.get());
        // Chosen on its own, the source palette must hold the rendered colours: a composed frame
        // shows earlier frames too, which would otherwise be mapped onto the nearest of its own.
        if (paletteOption == 0 && !fitOfRenderedPixels(own).OpaquePixelsFit) return;
        if (!sharedPaletteColors.empty() && own == sharedPaletteColors) {
            chosen = sharedPalette;  // the frame relies on the container palette
            colors = sharedPaletteColors;
            return;
        }
        rt::check_hresult(frameEncoder->SetPalette(palette.get()));
        chosen = palette;
        colors = std::move(own);
    });

    bool fromPixels = false;
    const auto generateFromPixels = [&](bool shared) {
        (void)SucceedsOrFailsWithHresult([&] {
            auto palette = NewPalette(factory.get());
            const UINT count = static_cast<UINT>(std::min<std::uint64_t>(std::uint64_t{1} << std::min(bpp, 9u), 256));
            // Clear pixels keep a clear entry even when the source palette had none (holes of a
            // composed frame, or a source that had no palette).
            const bool clear = background.A < 0x80 && (sourceAlpha || fitOfRenderedPixels({}).HasClearPixels);
            rt::check_hresult(palette->InitializeFromBitmap(renderedFrame.get(), count, clear ? TRUE : FALSE));
            if (shared && rt::succeeded(encoder->SetPalette(palette.get())))
                result.NewSharedPalette = palette;
            else
                rt::check_hresult(frameEncoder->SetPalette(palette.get()));
            chosen = palette;
            fromPixels = true;
        });
    };
    if (!chosen) {
        transparentIndex = -1;
        if (paletteOption == 3 && isFirstFrame && !sharedPalette) {
            generateFromPixels(true);
        } else if (paletteOption == 3 && sharedPalette) {
            chosen = sharedPalette;
            colors = sharedPaletteColors;
            fromPixels = sharedPaletteComputed;
        } else {
            generateFromPixels(false);
        }
    }
    if (!chosen) {
        if (!sharedPalette) {
            result.OutputSource = rt::com_ptr<IWICBitmapSource>(renderedFrame.get());
            return result;
        }
        chosen = sharedPalette;
        colors = sharedPaletteColors;
        fromPixels = sharedPaletteComputed;
    }

    rt::com_ptr<IWICFormatConverter> converter;
    rt::check_hresult(factory->CreateFormatConverter(converter.put()));
    rt::check_hresult(converter->Initialize(renderedFrame.get(), outputPixelFormat, WICBitmapDitherTypeErrorDiffusion,
                                            chosen.get(), 0.0, WICBitmapPaletteTypeCustom));
    if (colors.empty()) colors = GetPaletteColors(chosen.get());

    const std::int32_t transparent =
        transparentIndex >= 0 && static_cast<std::size_t>(transparentIndex) < colors.size() && background.A == 0
            ? transparentIndex
            : FirstClearEntry(colors);
    if (outputGif && (transparent >= 0 || background.A > 0 || fromPixels)) {
        const auto writer = QueryWriterOf(frameEncoder.get());
        (void)SucceedsOrFailsWithHresult(
            [&] { SetValue(writer.get(), u"/grctlext/TransparencyFlag", VT_BOOL, transparent >= 0); });
        if (transparent >= 0)
            (void)SucceedsOrFailsWithHresult([&] {
                SetValue(writer.get(), u"/grctlext/TransparentColorIndex", VT_UI1,
                         static_cast<std::uint32_t>(transparent));
            });
    }

    rt::com_ptr<IWICBitmap> previous;
    if (previousOutputFrame)
        (void)SucceedsOrFailsWithHresult([&] { previous = PbgraBitmapOf(factory.get(), previousOutputFrame.get()); });

    if (!(transparent >= 0 || previous) || !(bpp == 1 || bpp == 2 || bpp == 4 || bpp == 8)) {
        result.OutputSource = rt::com_ptr<IWICBitmapSource>(converter.get());
        return result;
    }
    const rt::com_ptr<IWICBitmap> fullColor = PbgraBitmapOf(factory.get(), renderedFrame.get());
    UINT width = 0, height = 0;
    rt::check_hresult(fullColor->GetSize(&width, &height));
    const rt::com_ptr<IWICBitmap> indexed = BitmapOf(factory.get(), converter.get());
    ChangedArea area;
    {
        const LockedPixels colour = LockWhole(fullColor.get(), WICBitmapLockRead);
        const LockedPixels indices = LockWhole(indexed.get(), WICBitmapLockRead | WICBitmapLockWrite);
        std::optional<LockedPixels> before;
        if (previous) before = LockWhole(previous.get(), WICBitmapLockRead);
        std::optional<std::span<const std::uint8_t>> previousBytes;
        if (before) previousBytes = before->bytes;
        area = MarkTransparentAndUnchangedPixels(colour.bytes, colour.stride, indices.bytes, indices.stride, bpp,
                                                 previousBytes, width, height, transparent);
    }
    result.OutputSource = rt::com_ptr<IWICBitmapSource>(indexed.get());
    result.FullColorFrame = rt::com_ptr<IWICBitmapSource>(fullColor.get());
    if (outputGif && previous) {
        if (const auto clip = ChangedAreaClipRect(area, width, height)) {
            (void)SucceedsOrFailsWithHresult([&] {
                const auto writer = QueryWriterOf(frameEncoder.get());
                if (clip->X != 0) SetValue(writer.get(), u"/imgdesc/Left", VT_UI2, static_cast<std::uint32_t>(clip->X));
                if (clip->Y != 0) SetValue(writer.get(), u"/imgdesc/Top", VT_UI2, static_cast<std::uint32_t>(clip->Y));
                rt::com_ptr<IWICBitmapClipper> clipper;
                rt::check_hresult(factory->CreateBitmapClipper(clipper.put()));
                rt::check_hresult(clipper->Initialize(indexed.get(), &*clip));
                result.OutputSource = rt::com_ptr<IWICBitmapSource>(clipper.get());
            });
        }
    }
    return result;
}

rt::com_ptr<IWICPalette> AddBackgroundColorToPalette(const rt::com_ptr<IWICImagingFactory>& factory,
                                                     const rt::com_ptr<IWICPalette>& palette,
                                                     ::Windows::UI::Color background) noexcept {
    try {
        rt::check_pointer(palette.get());
        std::vector<WICColor> colors = GetPaletteColors(palette.get());
        UINT count = 0;
        if (colors.empty()) rt::check_hresult(palette->GetColorCount(&count));  // empty, or unreadable
        const auto clear = std::find_if(colors.begin(), colors.end(), [](WICColor c) { return (c >> 24) == 0; });
        if (clear == colors.end()) {
            const bool partial =
                std::any_of(colors.begin(), colors.end(), [](WICColor c) { return (c >> 24) != 0xFF; });
            return partial ? nullptr : palette;
        }
        *clear = PackColor(background);
        rt::check_pointer(factory.get());
        auto changed = NewPalette(factory.get());
        rt::check_hresult(changed->InitializeCustom(colors.data(), static_cast<UINT>(colors.size())));
        return changed;
    } catch (const rt::hresult_error&) {
        return nullptr;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

}  // namespace OrvinellComponent::ImageEncoding::implementation
