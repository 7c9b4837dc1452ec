#pragma once
// Which GPU pixel format an image is held in, and the Win2D buffer precision that goes with it.
#include <cstdint>

#include "component/Win2DCore/DeviceWrapper.h"
#include "platform/graphics/Microsoft.Graphics.Canvas.g.h"
#include "platform/imaging/wicapi/IWICImagingFactory.h"

namespace OrvinellComponent::ImageDecodingCore {

using ::Microsoft::Graphics::Canvas::CanvasBufferPrecision;
using ::Windows::Graphics::DirectX::DirectXPixelFormat;

// maxBitsPerPixel 0 sets no budget for float formats.
DirectXPixelFormat ChooseDxgiFormatForWicPixelFormat(IWICImagingFactory* factory, const WICPixelFormatGUID& format,
                                                     bool allowHighPrecision, std::uint32_t maxBitsPerPixel);
// The widest format the device supports for the WIC format. Raises a failing support query.
DirectXPixelFormat ChooseSupportedDxgiFormat(Win2DCore::implementation::DeviceWrapper& device, IWICImagingFactory* factory,
                                             const WICPixelFormatGUID& format);
// Raises a failing support query.
CanvasBufferPrecision ChooseBufferPrecisionForDxgiFormat(Win2DCore::implementation::DeviceWrapper& device,
                                                         DirectXPixelFormat dxgiFormat);
DirectXPixelFormat WicPixelFormatToDxgiFormat(const WICPixelFormatGUID& format) noexcept;

}  // namespace OrvinellComponent::ImageDecodingCore
