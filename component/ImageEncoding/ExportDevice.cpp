#include "component/ImageEncoding/ExportDevice.h"

#include "platform/runtime/error.h"

namespace OrvinellComponent::ImageEncoding::implementation {

Win2DCore::DeviceWrapper EnsureCapableDevice(const Win2DCore::DeviceWrapper& /*device*/,
                                             std::uint32_t /*requiredSize*/) {
    rt::throw_hresult(E_NOTIMPL);
}

::Windows::Foundation::IAsyncAction EnsureDeviceAndAssetLoaderForImageFrameProcessing(
    ImageEncoding::CustomExportOptions /*options*/, Win2DCore::DeviceWrapper /*device*/,
    rt::com_ptr<IWICBitmapSource> /*source*/, ExportState /*state*/, FrameState /*frameState*/) {
    rt::throw_hresult(E_NOTIMPL);
}

::Microsoft::Graphics::Canvas::ICanvasImage LoadVirtualBitmapForExport(
    const Win2DCore::DeviceWrapper& /*device*/, const rt::com_ptr<IWICImagingFactory>& /*factory*/,
    const rt::com_ptr<IWICBitmapFrameDecode>& /*inputFrame*/, const rt::com_ptr<IWICBitmapSource>& /*source*/,
    bool /*outputSupportsTransparency*/,
    const std::shared_ptr<ImageInfoReadWriteCore::PixelFormatInfoOnDemand>& /*outputPixelFormatInfo*/,
    ::Windows::Graphics::DirectX::DirectXPixelFormat /*outputDxgiFormat*/,
    const ImageEncoding::CustomExportOptions& /*options*/,
    const ImageEncoding::CustomExportFrameOptions& /*frameOptions*/, bool /*outputUsesSrgb*/,
    const Effects::RootEffectAssetLoader& /*assetLoader*/, bool /*forceBitmap*/, bool /*isThumbnail*/) {
    rt::throw_hresult(E_NOTIMPL);
}

}  // namespace OrvinellComponent::ImageEncoding::implementation
