#pragma once
// Frames whose pixels are rendered: loaded on a capable device, run through the export graph and
// written through WIC's Direct2D image encoder, once more on the software device after a device
// loss.
#include <memory>

#include "component/Effects/RootEffectAssetLoader.h"
#include "component/ImageEncoding/CustomExportFrameOptions.h"
#include "component/ImageEncoding/CustomExportOptions.h"
#include "component/ImageEncoding/ImageEncodingInternalState.h"
#include "component/Win2DCore/DeviceWrapper.h"
#include "platform/imaging/wicapi/IWICBitmapEncoder.h"
#include "platform/imaging/wicapi/IWICImagingFactory.h"

namespace OrvinellComponent::ImageEncoding::implementation {

// Runs on the awaiting thread; writes the embedded thumbnail first.
::Windows::Foundation::IAsyncAction WriteImageFrameWithModifiedPixels(
    ImageEncoding::CustomExportOptions options, ImageEncoding::CustomExportFrameOptions frameOptions,
    Win2DCore::DeviceWrapper device, rt::com_ptr<IWICImagingFactory> factory, rt::com_ptr<IWICBitmapFrameDecode> frame,
    rt::com_ptr<IWICBitmapSource> source, rt::com_ptr<IWICBitmapFrameEncode> frameEncoder, ExportState exportState,
    FrameState frameState);

void WriteFrameImageOrThumbnailUsingD2D(
    const Win2DCore::DeviceWrapper& device, const rt::com_ptr<IWICImagingFactory>& factory,
    const rt::com_ptr<IWICBitmapFrameDecode>& frame, const rt::com_ptr<IWICBitmapSource>& source,
    const rt::com_ptr<IWICBitmapFrameEncode>& frameEncoder,
    const std::shared_ptr<ImageInfoReadWriteCore::PixelFormatInfoOnDemand>& outputPixelFormatInfo,
    const ImageEncoding::CustomExportOptions& options, const ImageEncoding::CustomExportFrameOptions& frameOptions,
    bool outputUsesSrgb, const Effects::RootEffectAssetLoader& assetLoader, bool useHighPrecisionScaling,
    bool isThumbnail);

}  // namespace OrvinellComponent::ImageEncoding::implementation
