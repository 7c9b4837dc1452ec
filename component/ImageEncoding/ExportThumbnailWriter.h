#pragma once
// The embedded thumbnail written with the first output frame.
#include "component/ImageEncoding/CustomExportFrameOptions.h"
#include "component/ImageEncoding/CustomExportOptions.h"
#include "component/ImageEncoding/ImageEncodingInternalState.h"
#include "component/Win2DCore/DeviceWrapper.h"
#include "platform/imaging/wicapi/IWICBitmapEncoder.h"
#include "platform/imaging/wicapi/IWICImagingFactory.h"

namespace OrvinellComponent::ImageEncoding::implementation {

// sourceAlreadyProcessed: source already shows the frame with the export's effects and geometry.
::Windows::Foundation::IAsyncAction WriteImageFrameThumbnail(
    ImageEncoding::CustomExportOptions options, ImageEncoding::CustomExportFrameOptions frameOptions,
    Win2DCore::DeviceWrapper device, rt::com_ptr<IWICImagingFactory> factory, rt::com_ptr<IWICBitmapFrameDecode> frame,
    rt::com_ptr<IWICBitmapSource> source, rt::com_ptr<IWICBitmapFrameEncode> frameEncoder, ExportState exportState,
    FrameState frameState, bool sourceAlreadyProcessed);

}  // namespace OrvinellComponent::ImageEncoding::implementation
