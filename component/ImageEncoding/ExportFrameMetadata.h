#pragma once
// An output frame's metadata (whole blocks or the common named properties), GIF delay and
// placement, orientation, and its resolution.
#include "component/ImageEncoding/CustomExportFrameOptions.h"
#include "component/ImageEncoding/CustomExportOptions.h"
#include "component/ImageEncoding/ImageEncodingInternalState.h"
#include "platform/imaging/wicapi/IWICBitmapEncoder.h"
#include "platform/imaging/wicapi/IWICImagingFactory.h"

namespace OrvinellComponent::ImageEncoding::implementation {

// MetadataOrientationNotStored when the frame cannot carry the orientation asked for.
CustomWICTranscodeResult SetImageFrameMetadata(const ImageEncoding::CustomExportOptions& options,
                                               const ImageEncoding::CustomExportFrameOptions& frameOptions,
                                               const rt::com_ptr<IWICImagingFactory>& factory,
                                               const rt::com_ptr<IWICBitmapFrameDecode>& inputFrame,
                                               const rt::com_ptr<IWICBitmapFrameEncode>& outputFrame,
                                               const ExportState& state, const FrameState& frameState);

void SetImageFrameDpi(const ImageEncoding::CustomExportOptions& options,
                      const rt::com_ptr<IWICBitmapFrameDecode>& inputFrame,
                      const rt::com_ptr<IWICBitmapFrameEncode>& outputFrame, const ExportState& state,
                      const FrameState& frameState);

}  // namespace OrvinellComponent::ImageEncoding::implementation
