#include "component/ImageEncoding/ExportWicOnlyWriter.h"

#include "component/Core/CompleteOnAnyAwaiter.h"
#include "component/ImageEncoding/ExportGeometry.h"
#include "component/ImageEncoding/ExportThumbnailWriter.h"
#include "component/ImageEncoding/IndexedFramePixels.h"
#include "component/ImageInfoReadWriteCore/WicValues.h"
#include "platform/imaging/wicapi/IWICBitmapClipper.h"
#include "platform/imaging/wicapi/IWICBitmapFlipRotator.h"
#include "platform/runtime/error.h"

namespace OrvinellComponent::ImageEncoding::implementation {
namespace {

using ImageInfoReadWriteCore::SucceedsOrFailsWithHresult;

WICBitmapTransformOptions FlipOption(ImageEncoding::CustomExportFlip flip) noexcept {
    switch (flip) {
        case ImageEncoding::CustomExportFlip::Horizontal: return WICBitmapTransformFlipHorizontal;
        case ImageEncoding::CustomExportFlip::Vertical: return WICBitmapTransformFlipVertical;
        default: return WICBitmapTransformRotate0;
    }
}

void SetUInt16(IWICMetadataQueryWriter* writer, const char16_t* name, std::uint16_t value) {
    PROPVARIANT v{};
    v.vt = VT_UI2;
    v.uiVal = value;
    rt::check_hresult(writer->SetMetadataByName(name, &v));
}

// The frame's placement moves with the picture, so the turned frame lands where the turned
// screen shows it. Best-effort throughout.
void MoveGifFramePlacement(const ImageEncoding::CustomExportFrameOptions& frameOptions,
                           IWICBitmapFrameDecode* inputFrame, IWICBitmapFrameEncode* outputFrame,
                           const ExportState& state, const FrameState& frameState) {
    if (!frameState->HasGifFrameProperties) {
        frameState->HasGifFrameProperties = true;
        frameState->GifFrameProperties = ImageDecodingCore::GetGifComposableFrameProperties(inputFrame);
    }
    const auto& properties = frameState->GifFrameProperties;
    const auto left = static_cast<std::int16_t>(properties.left), top = static_cast<std::int16_t>(properties.top);
    if (left == 0 && top == 0 && state->GifLogicalScreenWidth <= frameState->FrameWidth &&
        state->GifLogicalScreenHeight <= frameState->FrameHeight)
        return;
    // The frame set-up sends only frames without a scale here, so the export transform is the
    // mirror and turn alone.
    const GifFramePlacement placement = TurnGifFramePlacement(
        BuildExportTransformMatrix(frameOptions), state->GifLogicalScreenWidth, state->GifLogicalScreenHeight, left,
        top, frameState->FrameWidth, frameState->FrameHeight);
    if (!frameState->FrameMetadataWriter && !SucceedsOrFailsWithHresult([&] {
            rt::check_hresult(outputFrame->GetMetadataQueryWriter(frameState->FrameMetadataWriter.put()));
            rt::check_pointer(frameState->FrameMetadataWriter.get());
        }))
        return;
    IWICMetadataQueryWriter* writer = frameState->FrameMetadataWriter.get();
    (void)SucceedsOrFailsWithHresult([&] { SetUInt16(writer, u"/imgdesc/Left", placement.Left); });
    (void)SucceedsOrFailsWithHresult([&] { SetUInt16(writer, u"/imgdesc/Top", placement.Top); });
}

}  // namespace

::Windows::Foundation::IAsyncAction WriteImageFrameWithoutModifiedPixels(
    ImageEncoding::CustomExportOptions options, ImageEncoding::CustomExportFrameOptions frameOptions,
    Win2DCore::DeviceWrapper device, rt::com_ptr<IWICImagingFactory> factory,
    rt::com_ptr<IWICBitmapFrameDecode> inputFrame, rt::com_ptr<IWICBitmapFrameEncode> outputFrame, ExportState state,
    FrameState frameState) {
    const rt::com_ptr<IWICBitmapSource> thumbnailSource(inputFrame.get());
    co_await Core::implementation::WinrtHelpersImpl::complete_on_any_awaiter(WriteImageFrameThumbnail(
        options, frameOptions, device, factory, inputFrame, thumbnailSource, outputFrame, state, frameState, false));
    WriteFramePixelsThroughWic(frameOptions, factory.get(), inputFrame.get(), outputFrame.get(), state, frameState);
}

void WriteFramePixelsThroughWic(const ImageEncoding::CustomExportFrameOptions& frameOptions,
                                IWICImagingFactory* factory, IWICBitmapFrameDecode* inputFrame,
                                IWICBitmapFrameEncode* outputFrame, const ExportState& state,
                                const FrameState& frameState) {
    rt::check_pointer(factory);
    rt::check_pointer(inputFrame);
    rt::check_pointer(outputFrame);
    rt::com_ptr<IWICBitmapSource> source(inputFrame);
    if (!state->ModifyMetadataOnly) {
        const std::int32_t turns = RotationDegreesToQuarterTurns(frameOptions.Rotation());
        const WICBitmapTransformOptions flip = FlipOption(frameOptions.Flip());
        if (turns != 0 || flip != WICBitmapTransformRotate0) {
            rt::com_ptr<IWICBitmap> bitmap;
            rt::check_hresult(factory->CreateBitmapFromSource(source.get(), WICBitmapCacheOnDemand, bitmap.put()));
            rt::com_ptr<IWICBitmapFlipRotator> rotator;
            rt::check_hresult(factory->CreateBitmapFlipRotator(rotator.put()));
            rt::check_hresult(rotator->Initialize(bitmap.get(), static_cast<WICBitmapTransformOptions>(turns | flip)));
            source = rt::com_ptr<IWICBitmapSource>(rotator.get());
            if (state->IsInputGif && state->IsOutputGif && !state->KeepRawGifFrames)
                MoveGifFramePlacement(frameOptions, inputFrame, outputFrame, state, frameState);
        }
        // The crop is taken in the turned picture. A crop with one side of 0 or less is left
        // out, as the frame set-up leaves it out of the output size.
        const ::Windows::Foundation::Rect crop = frameOptions.CropRect();
        if (crop.Width > 0 && crop.Height > 0) {
            const WICRect clip = ClipRectFromCropRect(crop);
            rt::com_ptr<IWICBitmapClipper> clipper;
            rt::check_hresult(factory->CreateBitmapClipper(clipper.put()));
            rt::check_hresult(clipper->Initialize(source.get(), &clip));
            source = rt::com_ptr<IWICBitmapSource>(clipper.get());
        }
    }
    rt::check_hresult(outputFrame->WriteSource(source.get(), nullptr));
}

}  // namespace OrvinellComponent::ImageEncoding::implementation
