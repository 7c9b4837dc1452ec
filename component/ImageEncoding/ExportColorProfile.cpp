#include "component/ImageEncoding/ExportColorProfile.h"

#include "platform/runtime/error.h"

namespace OrvinellComponent::ImageEncoding::implementation {

void SetImageFrameColorProfile(const ImageEncoding::CustomExportOptions& /*options*/,
                               const rt::com_ptr<IWICImagingFactory>& /*factory*/,
                               const rt::com_ptr<IWICBitmapFrameDecode>& /*inputFrame*/,
                               const rt::com_ptr<IWICBitmapFrameEncode>& /*outputFrame*/, const ExportState& /*state*/,
                               const FrameState& /*frameState*/) {
    rt::throw_hresult(E_NOTIMPL);
}

}  // namespace OrvinellComponent::ImageEncoding::implementation
