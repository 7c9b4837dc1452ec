#include "component/ImageEncoding/ExportThumbnailWriter.h"

#include <optional>

#include "component/Core/CompleteOnAnyAwaiter.h"
#include "component/ImageEncoding/CustomExportFrameOptions.h"
#include "component/ImageEncoding/ExportDevice.h"
#include "component/ImageEncoding/ExportFrameWriter.h"

namespace OrvinellComponent::ImageEncoding::implementation {

using Core::implementation::WinrtHelpersImpl::complete_on_any_awaiter;
using ImageInfoReadWriteCore::PixelFormatInfoOnDemand;

::Windows::Foundation::IAsyncAction WriteImageFrameThumbnail(
    ImageEncoding::CustomExportOptions options, ImageEncoding::CustomExportFrameOptions frameOptions,
    Win2DCore::DeviceWrapper device, rt::com_ptr<IWICImagingFactory> factory, rt::com_ptr<IWICBitmapFrameDecode> frame,
    rt::com_ptr<IWICBitmapSource> source, rt::com_ptr<IWICBitmapFrameEncode> frameEncoder, ExportState exportState,
    FrameState frameState, bool sourceAlreadyProcessed) {
    const std::uint32_t maxSize = options.EmbeddedThumbnailMaxSize();
    if (maxSize == 0 || exportState->FramesWritten != 0) co_return;
    const auto chain = options.EffectChainData();
    const auto cache = options.EffectAssetCache();
    // A source that already shows the rendered frame gets nothing applied a second time.
    ImageEncoding::CustomExportOptions thumbnailOptions = options;
    ImageEncoding::CustomExportFrameOptions thumbnailFrameOptions = frameOptions;
    if (sourceAlreadyProcessed) {
        thumbnailOptions = rt::make<CustomExportOptions>();
        thumbnailOptions.EmbeddedThumbnailMaxSize(maxSize);
        thumbnailFrameOptions = rt::make<CustomExportFrameOptions>();
    }
    if (!exportState->Device)
        co_await complete_on_any_awaiter(
            EnsureDeviceAndAssetLoaderForImageFrameProcessing(options, device, source, exportState, frameState));

    // A thumbnail is optional: any failure of a write leaves the frame without one.
    const auto attempt = [&]() -> std::optional<rt::hresult_error> {
        try {
            if (!frameState->OutputPixelFormatInfo) {
                frameState->OutputPixelFormatInfo = PixelFormatInfoOnDemand::MakeBgra32PixelFormatInfo();
                frameState->HasOutputPixelFormatInfo = true;
            }
            WriteFrameImageOrThumbnailUsingD2D(exportState->Device, factory, frame, source, frameEncoder,
                                               frameState->OutputPixelFormatInfo, thumbnailOptions,
                                               thumbnailFrameOptions, frameState->OutputUsesSrgb,
                                               exportState->AssetLoader, frameState->UseHighPrecisionScaling, true);
            return std::nullopt;
        } catch (const rt::hresult_error& failure) {
            return failure;
        }
    };
    if (const auto failure = attempt()) (void)NoteDeviceLossForRetry(*failure, exportState, frameState);
    if (frameState->RetryWithSoftwareDevice) {
        co_await complete_on_any_awaiter(MoveExportToSoftwareDeviceAsync(chain, cache, exportState));
        (void)attempt();
    }
    frameState->RetryWithSoftwareDevice = false;
}

}  // namespace OrvinellComponent::ImageEncoding::implementation
