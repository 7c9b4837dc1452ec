#pragma once
// Win2D resources of a device made from WIC objects and raw pixels, through a Direct2D device
// context borrowed from the device's pool and given back on every path.
#include <cstdint>
#include <span>

#include "component/Win2DCore/DeviceWrapper.h"
#include "platform/graphics/Microsoft.Graphics.Canvas.Effects.g.h"
#include "platform/graphics/Microsoft.Graphics.Canvas.g.h"
#include "platform/imaging/wicapi/IWICImagingFactory.h"

namespace OrvinellComponent::ImageDecodingCore {

using ::Microsoft::Graphics::Canvas::CanvasBitmap;
using ::Microsoft::Graphics::Canvas::CanvasVirtualBitmap;
using ::Microsoft::Graphics::Canvas::Effects::ColorManagementProfile;
using ::Windows::Graphics::DirectX::DirectXPixelFormat;
using Win2DCore::implementation::DeviceWrapper;

// Orientation 2-8 is applied by a transformed image source; others wrap the source as it is.
CanvasVirtualBitmap CreateCanvasVirtualBitmapFromWicBitmapSource(DeviceWrapper& device, IWICBitmapSource* source,
                                                                 std::uint16_t orientation);
CanvasBitmap CreateCanvasBitmapFromWicBitmapSource(DeviceWrapper& device, IWICBitmapSource* source);
ColorManagementProfile CreateColorManagementProfileFromWicColorProfile(DeviceWrapper& device, IWICColorContext* context);
// E_INVALIDARG "Input buffer or stride too small or pixel format not supported." before any
// context is borrowed.
CanvasBitmap CreateCanvasBitmapFromBytes(DeviceWrapper& device, std::span<const std::uint8_t> bytes, std::uint32_t stride,
                                         std::uint32_t width, std::uint32_t height, DirectXPixelFormat dxgiFormat);

}  // namespace OrvinellComponent::ImageDecodingCore
