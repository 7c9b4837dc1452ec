#include "component/ImageEncoding/IndexedImageEncodingHelper.h"

#include "platform/runtime/error.h"

namespace OrvinellComponent::ImageEncoding::implementation {

::Windows::Foundation::IAsyncAction WriteImageFrameWithModifiedPixelsAndPostProcessing(
    ImageEncoding::CustomExportOptions /*options*/, ImageEncoding::CustomExportFrameOptions /*frameOptions*/,
    Win2DCore::DeviceWrapper /*device*/, rt::com_ptr<IWICImagingFactory> /*factory*/,
    rt::com_ptr<IWICBitmapDecoder> /*decoder*/, rt::com_ptr<IWICBitmapEncoder> /*encoder*/,
    rt::com_ptr<IWICBitmapFrameDecode> /*frameDecoder*/, rt::com_ptr<IWICBitmapSource> /*frameSource*/,
    rt::com_ptr<IWICBitmapFrameEncode> /*frameEncoder*/, ExportState /*state*/, FrameState /*frameState*/) {
    rt::throw_hresult(E_NOTIMPL);
}

::Microsoft::Graphics::Canvas::CanvasRenderTarget RenderImageToRenderTarget(
    const Win2DCore::DeviceWrapper& /*device*/, const rt::com_ptr<IWICImagingFactory>& /*factory*/,
    const rt::com_ptr<IWICBitmapFrameDecode>& /*frameDecoder*/, const rt::com_ptr<IWICBitmapSource>& /*frameSource*/,
    const std::shared_ptr<ImageInfoReadWriteCore::PixelFormatInfoOnDemand>& /*outputPixelFormatInfo*/,
    ::Windows::Graphics::DirectX::DirectXPixelFormat /*dxgiFormat*/,
    const ImageEncoding::CustomExportOptions& /*options*/,
    const ImageEncoding::CustomExportFrameOptions& /*frameOptions*/, bool /*outputUsesSrgb*/,
    const Effects::RootEffectAssetLoader& /*assetLoader*/, bool /*useHighPrecisionScaling*/) {
    rt::throw_hresult(E_NOTIMPL);
}

rt::com_ptr<IWICBitmap> CreateWicBitmapFromRenderTarget(
    const rt::com_ptr<IWICImagingFactory>& /*factory*/,
    const ::Microsoft::Graphics::Canvas::CanvasRenderTarget& /*renderTarget*/) {
    rt::throw_hresult(E_NOTIMPL);
}

IndexedPostProcessingResult PostProcessOutputForIndexedPixelFormat(
    const rt::com_ptr<IWICImagingFactory>& /*factory*/, bool /*isFirstFrame*/,
    const rt::com_ptr<IWICBitmapDecoder>& /*decoder*/, const rt::com_ptr<IWICBitmapFrameDecode>& /*frameDecoder*/,
    const rt::com_ptr<IWICBitmap>& /*renderedFrame*/, const rt::com_ptr<IWICBitmapEncoder>& /*encoder*/,
    const rt::com_ptr<IWICBitmapFrameEncode>& /*frameEncoder*/, const WICPixelFormatGUID& /*outputPixelFormat*/,
    const rt::com_ptr<IWICPalette>& /*sharedPalette*/, const std::vector<WICColor>& /*sharedPaletteColors*/,
    bool /*sharedPaletteComputed*/, ::Windows::UI::Color /*background*/, std::int32_t /*paletteOption*/,
    const rt::com_ptr<IWICBitmapSource>& /*previousOutputFrame*/) {
    rt::throw_hresult(E_NOTIMPL);
}

rt::com_ptr<IWICPalette> AddBackgroundColorToPalette(const rt::com_ptr<IWICImagingFactory>& /*factory*/,
                                                     const rt::com_ptr<IWICPalette>& /*palette*/,
                                                     ::Windows::UI::Color /*background*/) noexcept {
    return nullptr;
}

}  // namespace OrvinellComponent::ImageEncoding::implementation
