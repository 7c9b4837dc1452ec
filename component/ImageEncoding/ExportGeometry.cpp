#include "component/ImageEncoding/ExportGeometry.h"

#include "platform/runtime/error.h"

namespace OrvinellComponent::ImageEncoding::implementation {

::Windows::Foundation::Numerics::Matrix3x2 BuildExportTransformMatrix(
    const ImageEncoding::CustomExportFrameOptions& /*frameOptions*/) {
    rt::throw_hresult(E_NOTIMPL);
}

std::int32_t RotationDegreesToQuarterTurns(double /*degrees*/) { rt::throw_hresult(E_NOTIMPL); }

rt::com_ptr<IWICBitmapSource> PrepareImageFrameBitmapSourceForProcessing(
    const rt::com_ptr<IWICImagingFactory>& /*factory*/, const rt::com_ptr<IWICBitmapDecoder>& /*decoder*/,
    const rt::com_ptr<IWICBitmapFrameDecode>& /*inputFrame*/, const rt::com_ptr<IWICBitmapFrameEncode>& /*outputFrame*/,
    const ExportState& /*state*/, const FrameState& /*frameState*/) {
    rt::throw_hresult(E_NOTIMPL);
}

}  // namespace OrvinellComponent::ImageEncoding::implementation
