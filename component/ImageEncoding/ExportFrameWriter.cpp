#include "component/ImageEncoding/ExportFrameWriter.h"

#include "platform/runtime/error.h"

namespace OrvinellComponent::ImageEncoding::implementation {

::Windows::Foundation::IAsyncAction WriteImageFrameWithModifiedPixels(
    ImageEncoding::CustomExportOptions /*options*/, ImageEncoding::CustomExportFrameOptions /*frameOptions*/,
    Win2DCore::DeviceWrapper /*device*/, rt::com_ptr<IWICImagingFactory> /*factory*/,
    rt::com_ptr<IWICBitmapFrameDecode> /*frame*/, rt::com_ptr<IWICBitmapSource> /*source*/,
    rt::com_ptr<IWICBitmapFrameEncode> /*frameEncoder*/, ExportState /*exportState*/, FrameState /*frameState*/) {
    rt::throw_hresult(E_NOTIMPL);
}

void WriteFrameImageOrThumbnailUsingD2D(
    const Win2DCore::DeviceWrapper& /*device*/, const rt::com_ptr<IWICImagingFactory>& /*factory*/,
    const rt::com_ptr<IWICBitmapFrameDecode>& /*frame*/, const rt::com_ptr<IWICBitmapSource>& /*source*/,
    const rt::com_ptr<IWICBitmapFrameEncode>& /*frameEncoder*/,
    const std::shared_ptr<ImageInfoReadWriteCore::PixelFormatInfoOnDemand>& /*outputPixelFormatInfo*/,
    const ImageEncoding::CustomExportOptions& /*options*/,
    const ImageEncoding::CustomExportFrameOptions& /*frameOptions*/, bool /*outputUsesSrgb*/,
    const Effects::RootEffectAssetLoader& /*assetLoader*/, bool /*useHighPrecisionScaling*/, bool /*isThumbnail*/) {
    rt::throw_hresult(E_NOTIMPL);
}

}  // namespace OrvinellComponent::ImageEncoding::implementation
