#include "component/ImageEncoding/ExportThumbnailWriter.h"

#include "platform/runtime/error.h"

namespace OrvinellComponent::ImageEncoding::implementation {

::Windows::Foundation::IAsyncAction WriteImageFrameThumbnail(
    ImageEncoding::CustomExportOptions /*options*/, ImageEncoding::CustomExportFrameOptions /*frameOptions*/,
    Win2DCore::DeviceWrapper /*device*/, rt::com_ptr<IWICImagingFactory> /*factory*/,
    rt::com_ptr<IWICBitmapFrameDecode> /*frame*/, rt::com_ptr<IWICBitmapSource> /*source*/,
    rt::com_ptr<IWICBitmapFrameEncode> /*frameEncoder*/, ExportState /*exportState*/, FrameState /*frameState*/,
    bool /*sourceAlreadyProcessed*/) {
    rt::throw_hresult(E_NOTIMPL);
}

}  // namespace OrvinellComponent::ImageEncoding::implementation
