#include "component/ImageEncoding/ExportWicOnlyWriter.h"

#include "platform/runtime/error.h"

namespace OrvinellComponent::ImageEncoding::implementation {

::Windows::Foundation::IAsyncAction WriteImageFrameWithoutModifiedPixels(
    ImageEncoding::CustomExportOptions /*options*/, ImageEncoding::CustomExportFrameOptions /*frameOptions*/,
    Win2DCore::DeviceWrapper /*device*/, rt::com_ptr<IWICImagingFactory> /*factory*/,
    rt::com_ptr<IWICBitmapFrameDecode> /*inputFrame*/, rt::com_ptr<IWICBitmapFrameEncode> /*outputFrame*/,
    ExportState /*state*/, FrameState /*frameState*/) {
    rt::throw_hresult(E_NOTIMPL);
}

}  // namespace OrvinellComponent::ImageEncoding::implementation
