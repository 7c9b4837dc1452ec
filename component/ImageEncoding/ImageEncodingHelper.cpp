#include "component/ImageEncoding/ImageEncodingHelper.h"

#include <coroutine>
#include <cstdint>

#include "component/Core/CompleteOnAnyAwaiter.h"
#include "component/ImageEncoding/ExportDevice.h"
#include "component/ImageEncoding/FrameEncodingSetup.h"
#include "component/ImageEncoding/IndexedImageEncodingHelper.h"
#include "component/ImageEncodingCore/OutputContainer.h"
#include "component/ImageInfoReadWriteCore/ImageMultiFrameReaderHelper.h"
#include "component/ImageInfoReadWriteCore/ImageReaderHelper.h"
#include "component/ImageInfoReadWriteCore/ImageWriterHelper.h"
#include "platform/imaging/wicapi/IWICMetadataReader.h"
#include "platform/runtime/combaseapi.h"
#include "platform/storage/StreamInterop.h"
#include "platform/threading/resume_background.h"

namespace OrvinellComponent::ImageEncoding::implementation {
namespace {

using Core::implementation::WinrtHelpersImpl::complete_on_any_awaiter;
using ImageEncodingCore::CustomWICOutputFormat;
using ::Windows::Foundation::IAsyncOperation;
using ::Windows::Storage::Streams::IRandomAccessStream;

rt::com_ptr<IStream> ComStreamOver(const IRandomAccessStream& stream) {
    rt::com_ptr<IStream> result;
    rt::check_hresult(CreateStreamOverRandomAccessStream(stream.abi(), IStream::iid, result.put_void()));
    return result;
}

// Only a boxed UInt32 selects a frame; a reference of any other property type is ignored.
bool ReadFrameIndex(const ::Windows::Foundation::IReference<std::uint32_t>& reference, std::uint32_t& index) {
    if (!reference) return false;
    const auto value = reference.try_as<::Windows::Foundation::IPropertyValue>();
    if (!value || value.Type() != ::Windows::Foundation::PropertyType::UInt32) return false;
    index = reference.Value();
    return true;
}

// Awaiting it never suspends; the operation refuses it with ERROR_CANCELLED once the caller cancelled.
using CancellationPoint = std::suspend_never;

// Runs on the pool from its first step on; the caller gets the operation at once.
IAsyncOperation<CustomWICTranscodeResult> TranscodeOnPool(IRandomAccessStream input, IRandomAccessStream output,
                                                          ImageEncoding::CustomExportOptions options,
                                                          Win2DCore::DeviceWrapper device) {
    co_await rt::resume_background();
    // A null record exports with the defaults rather than failing on its first read.
    if (!options) options = rt::make<CustomExportOptions>();
    const auto inputStream = ComStreamOver(input);
    rt::com_ptr<IWICImagingFactory> factory;
    rt::check_hresult(CoCreateInstance(CLSID_WICImagingFactory2, nullptr, CLSCTX_INPROC_SERVER, IWICImagingFactory::iid,
                                       factory.put_void()));
    rt::com_ptr<IWICBitmapDecoder> decoder;
    rt::check_hresult(
        factory->CreateDecoderFromStream(inputStream.get(), nullptr, WICDecodeMetadataCacheOnDemand, decoder.put()));
    const auto outputStream = ComStreamOver(output);
    const ExportState state = CreateInitialImageEncodingState(options, decoder);
    rt::com_ptr<IWICBitmapEncoder> encoder;
    rt::check_hresult(factory->CreateEncoder(state->OutputContainerFormat, nullptr, encoder.put()));
    rt::check_hresult(encoder->Initialize(outputStream.get(), WICBitmapEncoderNoCache));
    SetImageContainerMetadata(options, decoder, encoder, state);
    SetImageContainerColorPalette(options, factory, decoder, encoder, state);

    const std::uint64_t end = std::uint64_t{state->FirstFrameIndex} + state->FrameCountToWrite;
    for (std::uint32_t i = state->FirstFrameIndex; i < end && i < state->InputFrameCount; ++i) {
        // The frame coroutine runs up to its first suspension as soon as it is made, so a cancel
        // is looked at before it starts rather than when it is awaited.
        co_await CancellationPoint{};
        state->CurrentFrameIndex = i;
        const CustomWICTranscodeResult result =
            co_await complete_on_any_awaiter(WriteImageFrame(options, device, i, factory, decoder, encoder, state));
        if (result != CustomWICTranscodeResult::Success) co_return result;
        ++state->FramesWritten;
    }
    co_await CancellationPoint{};
    rt::check_hresult(encoder->Commit());
    co_return CustomWICTranscodeResult::Success;
}

}  // namespace

IAsyncOperation<CustomWICTranscodeResult> ImageEncodingHelper::TranscodeImageWithOptionsAsync(
    const IRandomAccessStream& input, const IRandomAccessStream& output,
    const ImageEncoding::CustomExportOptions& options, const Win2DCore::DeviceWrapper& device) {
    return TranscodeOnPool(input, output, options, device);
}

ExportState CreateInitialImageEncodingState(const ImageEncoding::CustomExportOptions& options,
                                            const rt::com_ptr<IWICBitmapDecoder>& decoder) {
    auto state = std::make_shared<ImageEncodingInternalState>();
    state->ModifyMetadataOnly = options.ModifyMetadataOnly();
    state->InputContainerFormat = ImageInfoReadWriteCore::GetDecoderContainerFormat(decoder.get());
    state->OutputContainerFormat = state->ModifyMetadataOnly ? state->InputContainerFormat
                                                             : ImageEncodingCore::OutputContainerOf(
                                                                   options.OutputFormat(), state->InputContainerFormat);
    const bool same = state->OutputContainerFormat == state->InputContainerFormat;
    state->IsInputGif = state->InputContainerFormat == GUID_ContainerFormatGif;
    state->IsOutputGif = state->OutputContainerFormat == GUID_ContainerFormatGif;
    const auto frameIndex = options.FrameIndex();
    state->IsGifToGifWithAllFrames = state->IsInputGif && same && !frameIndex;

    UINT frameCount = 0;
    rt::check_hresult(decoder->GetFrameCount(&frameCount));
    state->InputFrameCount = frameCount;
    // Only GIF and TIFF take several frames from another container.
    const bool multiFrameOutput =
        same || state->IsOutputGif || state->OutputContainerFormat == GUID_ContainerFormatTiff;
    state->FrameCountToWrite = multiFrameOutput ? frameCount : 1;
    state->FirstFrameIndex = 0;
    if (std::uint32_t index = 0; ReadFrameIndex(frameIndex, index)) {
        state->FrameCountToWrite = 1;
        state->FirstFrameIndex = index;
        if (index >= frameCount) rt::throw_hresult(E_INVALIDARG, u"The frame index is out of range.");
    }

    const auto precision = options.ImageProcessingBufferPrecision();
    state->AllowHighPrecisionPixelFormat = AllowsHighPrecisionPixelFormat(precision);
    state->PreferredMaxBitsPerPixel = PreferredMaxBitsPerPixelFor(precision);
    const auto chain = options.EffectChainData();
    state->HasEffectsWithAutomaticPalette =
        options.OutputColorPalette() == CustomExportColorPalette::Automatic && chain && chain.HasEffects();
    state->KeepRawGifFrames = options.RawGifFrames() || state->ModifyMetadataOnly;
    const auto screen = ImageInfoReadWriteCore::GetContainerDimensions(decoder.get(), state->InputContainerFormat);
    if (screen.width != 0 && screen.height != 0) {
        state->GifLogicalScreenWidth = screen.width;
        state->GifLogicalScreenHeight = screen.height;
    }
    state->CurrentFrameIndex = state->FirstFrameIndex;
    state->FramesWritten = 0;
    return state;
}

void SetImageContainerMetadata(const ImageEncoding::CustomExportOptions& options,
                               const rt::com_ptr<IWICBitmapDecoder>& decoder,
                               const rt::com_ptr<IWICBitmapEncoder>& encoder, const ExportState& state) {
    const bool same = state->OutputContainerFormat == state->InputContainerFormat;
    bool copied = false;
    if (same &&
        (state->IsGifToGifWithAllFrames || options.PreserveMetadata() == CustomExportPreserveMetadata::AllBlocks)) {
        try {
            rt::com_ptr<IWICMetadataBlockReader> reader;
            rt::check_hresult(decoder->QueryInterface(IWICMetadataBlockReader::iid, reader.put_void()));
            rt::com_ptr<IWICMetadataBlockWriter> writer;
            rt::check_hresult(encoder->QueryInterface(IWICMetadataBlockWriter::iid, writer.put_void()));
            rt::check_hresult(writer->InitializeFromBlockReader(reader.get()));
            copied = true;
        } catch (const rt::hresult_error&) {
        }
    }
    if (!state->IsOutputGif || state->FrameCountToWrite <= 1) return;

    ImageInfoReadWriteCore::CustomContainerAnimationInfoRaw info;
    try {
        info = ImageInfoReadWriteCore::GetCustomContainerAnimationInfoRaw(decoder.get());
    } catch (const rt::hresult_error&) {
        info = {};
    }
    state->IsAnimatedGifOutput = true;
    if (copied) return;  // the copied blocks carry the input's loop block
    info.IsLoopCountPresent = true;
    // Frames from a container without a loop count play forever.
    if (!info.LoopCountExtensionFound && !same) {
        info.LoopCountExtensionFound = true;
        info.LoopCount = 0;
    }
    try {
        ImageInfoReadWriteCore::SetCustomContainerAnimationInfoRaw(encoder.get(), info);
    } catch (const rt::hresult_error&) {
    }
}

void SetImageContainerColorPalette(const ImageEncoding::CustomExportOptions& options,
                                   const rt::com_ptr<IWICImagingFactory>& factory,
                                   const rt::com_ptr<IWICBitmapDecoder>& decoder,
                                   const rt::com_ptr<IWICBitmapEncoder>& encoder, const ExportState& state) {
    bool addBackground = false;
    if (!state->ModifyMetadataOnly) {
        switch (options.OutputColorPalette()) {
            case CustomExportColorPalette::KeepInput: break;
            case CustomExportColorPalette::Automatic:
                if (state->HasEffectsWithAutomaticPalette || !state->IsInputGif || !state->IsOutputGif) return;
                break;
            default: return;
        }
        addBackground = true;
    }
    try {
        auto palette = ImageInfoReadWriteCore::GetContainerColorPalette(factory.get(), decoder.get());
        if (!palette) return;
        if (const auto background = options.BackgroundColor(); addBackground && background.A != 0) {
            if (auto withBackground = AddBackgroundColorToPalette(factory, palette, background))
                palette = std::move(withBackground);
        }
        rt::check_hresult(encoder->SetPalette(palette.get()));
        state->SharedPaletteColors = ImageInfoReadWriteCore::GetPaletteColors(palette.get());
        state->SharedPalette = std::move(palette);
    } catch (const rt::hresult_error&) {
    }
}

}  // namespace OrvinellComponent::ImageEncoding::implementation
