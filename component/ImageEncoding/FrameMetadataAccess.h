#pragma once
// The input frame's query reader and the output frame's query writer, each asked of WIC the first
// time a step of the frame needs it and kept in the frame's state for the steps after it.
#include "component/ImageEncoding/ImageEncodingInternalState.h"
#include "platform/imaging/wicapi/IWICBitmapEncoder.h"
#include "platform/imaging/wicapi/IWICImagingFactory.h"

namespace OrvinellComponent::ImageEncoding::implementation {

// Raise WIC's failure (nothing is kept then, so a later step asks again).
rt::com_ptr<IWICMetadataQueryReader> GetFrameMetadataReader(IWICBitmapFrameDecode* inputFrame,
                                                            ImageFrameEncodingInternalState& frameState);
rt::com_ptr<IWICMetadataQueryWriter> GetFrameMetadataWriter(IWICBitmapFrameEncode* outputFrame,
                                                            ImageFrameEncodingInternalState& frameState);

}  // namespace OrvinellComponent::ImageEncoding::implementation
