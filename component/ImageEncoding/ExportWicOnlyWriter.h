#pragma once
// Frames that need no rendering, streamed from the decoder to the encoder by WIC with quarter
// turns, mirror and crop.
#include "component/ImageEncoding/CustomExportFrameOptions.h"
#include "component/ImageEncoding/CustomExportOptions.h"
#include "component/ImageEncoding/ImageEncodingInternalState.h"
#include "component/Win2DCore/DeviceWrapper.h"
#include "platform/imaging/wicapi/IWICBitmapEncoder.h"
#include "platform/imaging/wicapi/IWICImagingFactory.h"

namespace OrvinellComponent::ImageEncoding::implementation {

// Writes the embedded thumbnail first; does not move to another thread itself.
::Windows::Foundation::IAsyncAction WriteImageFrameWithoutModifiedPixels(
    ImageEncoding::CustomExportOptions options, ImageEncoding::CustomExportFrameOptions frameOptions,
    Win2DCore::DeviceWrapper device, rt::com_ptr<IWICImagingFactory> factory,
    rt::com_ptr<IWICBitmapFrameDecode> inputFrame, rt::com_ptr<IWICBitmapFrameEncode> outputFrame, ExportState state,
    FrameState frameState);

// The writer's steps after the thumbnail: the turn, mirror and crop, a turned GIF frame's
// placement, and WriteSource. Raises the pixel path's failures.
void WriteFramePixelsThroughWic(const ImageEncoding::CustomExportFrameOptions& frameOptions,
                                IWICImagingFactory* factory, IWICBitmapFrameDecode* inputFrame,
                                IWICBitmapFrameEncode* outputFrame, const ExportState& state,
                                const FrameState& frameState);

}  // namespace OrvinellComponent::ImageEncoding::implementation
