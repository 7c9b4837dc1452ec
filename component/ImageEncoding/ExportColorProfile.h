#pragma once
// The colour contexts of an output frame, chosen by the export's colour-profile option; also
// says whether the frame's pixels are to be rendered in sRGB.
#include "component/ImageEncoding/CustomExportOptions.h"
#include "component/ImageEncoding/ImageEncodingInternalState.h"
#include "platform/imaging/wicapi/IWICBitmapEncoder.h"
#include "platform/imaging/wicapi/IWICImagingFactory.h"

namespace OrvinellComponent::ImageEncoding::implementation {

void SetImageFrameColorProfile(const ImageEncoding::CustomExportOptions& options,
                               const rt::com_ptr<IWICImagingFactory>& factory,
                               const rt::com_ptr<IWICBitmapFrameDecode>& inputFrame,
                               const rt::com_ptr<IWICBitmapFrameEncode>& outputFrame, const ExportState& state,
                               const FrameState& frameState);

}  // namespace OrvinellComponent::ImageEncoding::implementation
