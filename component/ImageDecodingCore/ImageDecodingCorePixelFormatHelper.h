#pragma once
// Which GPU pixel format an image is held in, and the Win2D buffer precision that goes with it.
// Formats are DXGI format numbers, precisions CanvasBufferPrecision values.
#include <cstdint>

#include "component/Win2DCore/DeviceWrapper.h"
#include "platform/imaging/wic/IWICImagingFactory.h"

namespace OrvinellComponent::ImageDecodingCore {

namespace DxgiFormat {
inline constexpr std::int32_t R32G32B32A32Float = 2;
inline constexpr std::int32_t R16G16B16A16Float = 10;
inline constexpr std::int32_t R16G16B16A16UNorm = 11;
inline constexpr std::int32_t R10G10B10A2UNorm = 24;
inline constexpr std::int32_t B8G8R8A8UNorm = 87;
}  // namespace DxgiFormat

namespace BufferPrecision {
inline constexpr std::int32_t Precision8UIntNormalized = 0;
inline constexpr std::int32_t Precision16UIntNormalized = 2;
inline constexpr std::int32_t Precision16Float = 3;
inline constexpr std::int32_t Precision32Float = 4;
}  // namespace BufferPrecision

// maxBitsPerPixel 0 sets no budget for float formats.
std::int32_t ChooseDxgiFormatForWicPixelFormat(IWICImagingFactory* factory, const WICPixelFormatGUID& format,
                                               bool allowHighPrecision, std::uint32_t maxBitsPerPixel);
// The widest format the device supports for the WIC format. Raises a failing support query.
std::int32_t ChooseSupportedDxgiFormat(Win2DCore::implementation::DeviceWrapper& device, IWICImagingFactory* factory,
                                       const WICPixelFormatGUID& format);
// Raises a failing support query.
std::int32_t ChooseBufferPrecisionForDxgiFormat(Win2DCore::implementation::DeviceWrapper& device, std::int32_t dxgiFormat);
std::int32_t WicPixelFormatToDxgiFormat(const WICPixelFormatGUID& format) noexcept;

}  // namespace OrvinellComponent::ImageDecodingCore
