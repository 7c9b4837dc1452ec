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

// The frame and asset load settings of an ImageProcessingBufferPrecision: high precision unless
// it is 6; 64 bits a pixel for 1 or 4, 128 for 2 or 5, else 32.
bool AllowsHighPrecisionPixelFormat(CustomImageProcessingBufferPrecision precision) noexcept;
std::uint32_t PreferredMaxBitsPerPixelFor(CustomImageProcessingBufferPrecision precision) noexcept;

// requiredSize: the pixel count of the longest side the device must hold, 0 for none.
Win2DCore::DeviceWrapper EnsureCapableDevice(const Win2DCore::DeviceWrapper& device, std::uint32_t requiredSize);

// Sets the export state's Device and AssetLoader; does not move to another thread.
::Windows::Foundation::IAsyncAction EnsureDeviceAndAssetLoaderForImageFrameProcessing(
    ImageEncoding::CustomExportOptions options, Win2DCore::DeviceWrapper device, rt::com_ptr<IWICBitmapSource> source,
    ExportState state, FrameState frameState);

// The edit's assets on the export's Device, once per device: AssetLoader becomes the loaded root
// loader when the chain has effects, else empty.
::Windows::Foundation::IAsyncAction LoadExportEffectAssetsAsync(ImageEncoding::CustomExportEffectChainData chain,
                                                                Effects::EffectAssetCache cache, ExportState state);

// For a rendering writer's failed attempt: true when the failure is the loss of the export's
// device, which is then reported to Win2D and marks the frame for a retry (RetryWithSoftwareDevice).
bool NoteDeviceLossForRetry(const rt::hresult_error& failure, const ExportState& state, const FrameState& frameState);

// The rest of the export renders on the software export device, with the assets loaded again.
::Windows::Foundation::IAsyncAction MoveExportToSoftwareDeviceAsync(ImageEncoding::CustomExportEffectChainData chain,
                                                                    Effects::EffectAssetCache cache, ExportState state);

::Microsoft::Graphics::Canvas::ICanvasImage LoadVirtualBitmapForExport(
    const Win2DCore::DeviceWrapper& device, const rt::com_ptr<IWICImagingFactory>& factory,
    const rt::com_ptr<IWICBitmapFrameDecode>& inputFrame, const rt::com_ptr<IWICBitmapSource>& source,
    bool outputSupportsTransparency,
    const std::shared_ptr<ImageInfoReadWriteCore::PixelFormatInfoOnDemand>& outputPixelFormatInfo,
    ::Windows::Graphics::DirectX::DirectXPixelFormat outputDxgiFormat,
    const ImageEncoding::CustomExportOptions& options, const ImageEncoding::CustomExportFrameOptions& frameOptions,
    bool outputUsesSrgb, const Effects::RootEffectAssetLoader& assetLoader, bool forceBitmap, bool isThumbnail);

}  // namespace OrvinellComponent::ImageEncoding::implementation
