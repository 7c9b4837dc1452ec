#pragma once
// A device able to render the frame, the edit's assets loaded on it, and the frame loaded as a
// Win2D image with its export graph.
#include <cstdint>
#include <memory>

#include "component/Effects/RootEffectAssetLoader.h"
#include "component/ImageEncoding/CustomExportFrameOptions.h"
#include "component/ImageEncoding/CustomExportOptions.h"
#include "component/ImageEncoding/ImageEncodingInternalState.h"
#include "component/Win2DCore/DeviceWrapper.h"
#include "platform/imaging/wicapi/IWICImagingFactory.h"

namespace OrvinellComponent::ImageEncoding::implementation {

// requiredSize: the pixel count of the longest side the device must hold, 0 for none.
Win2DCore::DeviceWrapper EnsureCapableDevice(const Win2DCore::DeviceWrapper& device, std::uint32_t requiredSize);

// Sets the export state's Device and AssetLoader; does not move to another thread.
::Windows::Foundation::IAsyncAction EnsureDeviceAndAssetLoaderForImageFrameProcessing(
    ImageEncoding::CustomExportOptions options, Win2DCore::DeviceWrapper device, rt::com_ptr<IWICBitmapSource> source,
    ExportState state, FrameState frameState);

::Microsoft::Graphics::Canvas::ICanvasImage LoadVirtualBitmapForExport(
    const Win2DCore::DeviceWrapper& device, const rt::com_ptr<IWICImagingFactory>& factory,
    const rt::com_ptr<IWICBitmapFrameDecode>& inputFrame, const rt::com_ptr<IWICBitmapSource>& source,
    bool outputSupportsTransparency,
    const std::shared_ptr<ImageInfoReadWriteCore::PixelFormatInfoOnDemand>& outputPixelFormatInfo,
    ::Windows::Graphics::DirectX::DirectXPixelFormat outputDxgiFormat,
    const ImageEncoding::CustomExportOptions& options, const ImageEncoding::CustomExportFrameOptions& frameOptions,
    bool outputUsesSrgb, const Effects::RootEffectAssetLoader& assetLoader, bool forceBitmap, bool isThumbnail);

}  // namespace OrvinellComponent::ImageEncoding::implementation
