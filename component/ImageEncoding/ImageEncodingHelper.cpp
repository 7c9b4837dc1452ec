#include "component/ImageEncoding/ImageEncodingHelper.h"

#include "platform/runtime/error.h"

namespace OrvinellComponent::ImageEncoding::implementation {

::Windows::Foundation::IAsyncOperation<CustomWICTranscodeResult> ImageEncodingHelper::TranscodeImageWithOptionsAsync(
    const ::Windows::Storage::Streams::IRandomAccessStream& /*input*/,
    const ::Windows::Storage::Streams::IRandomAccessStream& /*output*/,
    const ImageEncoding::CustomExportOptions& /*options*/, const Win2DCore::DeviceWrapper& /*device*/) {
    rt::throw_hresult(E_NOTIMPL);
}

ExportState CreateInitialImageEncodingState(const ImageEncoding::CustomExportOptions& /*options*/,
                                            const rt::com_ptr<IWICBitmapDecoder>& /*decoder*/) {
    rt::throw_hresult(E_NOTIMPL);
}

void SetImageContainerMetadata(const ImageEncoding::CustomExportOptions& /*options*/,
                               const rt::com_ptr<IWICBitmapDecoder>& /*decoder*/,
                               const rt::com_ptr<IWICBitmapEncoder>& /*encoder*/, const ExportState& /*state*/) {
    rt::throw_hresult(E_NOTIMPL);
}

void SetImageContainerColorPalette(const ImageEncoding::CustomExportOptions& /*options*/,
                                   const rt::com_ptr<IWICImagingFactory>& /*factory*/,
                                   const rt::com_ptr<IWICBitmapDecoder>& /*decoder*/,
                                   const rt::com_ptr<IWICBitmapEncoder>& /*encoder*/, const ExportState& /*state*/) {
    rt::throw_hresult(E_NOTIMPL);
}

}  // namespace OrvinellComponent::ImageEncoding::implementation
