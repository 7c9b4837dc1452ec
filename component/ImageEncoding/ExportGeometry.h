#pragma once
// A frame's mirror, turn and scale as one transform about the origin, the test that tells a
// quarter turn from any other angle, and the source a rendering writer loads (GIF frames
// composed over what came before them).
#include <cstdint>

#include "component/ImageEncoding/CustomExportFrameOptions.h"
#include "component/ImageEncoding/ImageEncodingInternalState.h"
#include "platform/imaging/wicapi/IWICBitmapEncoder.h"
#include "platform/imaging/wicapi/IWICImagingFactory.h"

namespace OrvinellComponent::ImageEncoding::implementation {

::Windows::Foundation::Numerics::Matrix3x2 BuildExportTransformMatrix(
    const ImageEncoding::CustomExportFrameOptions& frameOptions);

// 1, 2 or 3 for a turn within 0.00001 degree of 90, 180 or 270 (modulo 360), else 0.
std::int32_t RotationDegreesToQuarterTurns(double degrees);

rt::com_ptr<IWICBitmapSource> PrepareImageFrameBitmapSourceForProcessing(
    const rt::com_ptr<IWICImagingFactory>& factory, const rt::com_ptr<IWICBitmapDecoder>& decoder,
    const rt::com_ptr<IWICBitmapFrameDecode>& inputFrame, const rt::com_ptr<IWICBitmapFrameEncode>& outputFrame,
    const ExportState& state, const FrameState& frameState);

}  // namespace OrvinellComponent::ImageEncoding::implementation
