#include "component/ImageEncoding/FrameEncodingSetup.h"

#include "platform/runtime/error.h"

namespace OrvinellComponent::ImageEncoding::implementation {

::Windows::Foundation::IAsyncOperation<CustomWICTranscodeResult> WriteImageFrame(
    ImageEncoding::CustomExportOptions /*options*/, Win2DCore::DeviceWrapper /*device*/,
    std::uint32_t /*inputFrameIndex*/, rt::com_ptr<IWICImagingFactory> /*factory*/,
    rt::com_ptr<IWICBitmapDecoder> /*decoder*/, rt::com_ptr<IWICBitmapEncoder> /*encoder*/, ExportState /*state*/) {
    rt::throw_hresult(E_NOTIMPL);
}

::Windows::Foundation::Collections::IMap<rt::hstring, rt::IInspectable> GetCorrectedEncoderOptions(
    const ImageEncoding::CustomExportOptions& /*options*/, const rt::com_ptr<IWICImagingFactory>& /*factory*/,
    const rt::com_ptr<IWICBitmapFrameDecode>& /*inputFrame*/, const ExportState& /*state*/) {
    rt::throw_hresult(E_NOTIMPL);
}

FrameState CreateInitialImageFrameEncodingStateAndSetOutputPixelFormat(
    const ImageEncoding::CustomExportOptions& /*options*/,
    const ImageEncoding::CustomExportFrameOptions& /*frameOptions*/, const rt::com_ptr<IWICImagingFactory>& /*factory*/,
    const rt::com_ptr<IWICBitmapFrameDecode>& /*inputFrame*/, const rt::com_ptr<IWICBitmapFrameEncode>& /*outputFrame*/,
    const ExportState& /*state*/) {
    rt::throw_hresult(E_NOTIMPL);
}

}  // namespace OrvinellComponent::ImageEncoding::implementation
