#include "component/ImageEncoding/ExportFrameMetadata.h"

#include "platform/runtime/error.h"

namespace OrvinellComponent::ImageEncoding::implementation {

CustomWICTranscodeResult SetImageFrameMetadata(const ImageEncoding::CustomExportOptions& /*options*/,
                                               const ImageEncoding::CustomExportFrameOptions& /*frameOptions*/,
                                               const rt::com_ptr<IWICImagingFactory>& /*factory*/,
                                               const rt::com_ptr<IWICBitmapFrameDecode>& /*inputFrame*/,
                                               const rt::com_ptr<IWICBitmapFrameEncode>& /*outputFrame*/,
                                               const ExportState& /*state*/, const FrameState& /*frameState*/) {
    rt::throw_hresult(E_NOTIMPL);
}

void SetImageFrameDpi(const ImageEncoding::CustomExportOptions& /*options*/,
                      const rt::com_ptr<IWICBitmapFrameDecode>& /*inputFrame*/,
                      const rt::com_ptr<IWICBitmapFrameEncode>& /*outputFrame*/, const ExportState& /*state*/,
                      const FrameState& /*frameState*/) {
    rt::throw_hresult(E_NOTIMPL);
}

}  // namespace OrvinellComponent::ImageEncoding::implementation
