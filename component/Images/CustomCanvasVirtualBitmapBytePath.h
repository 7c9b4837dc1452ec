#pragma once
// Sizes of the byte paths that refill a caller's bitmap or pixel buffer. Products are taken in 64
// bits, so a huge image can never pass a size check by wrapping around.
#include <cstdint>
#include <optional>

#include "platform/graphics/Windows.Graphics.DirectX.g.h"
#include "platform/imaging/wicapi/IWICBitmapSource.h"

namespace OrvinellComponent::Images::implementation {

// Bytes per pixel of a WIC format decoded for a DXGI format; 0 when the pair has no byte path.
std::uint32_t BytePathBytesPerPixel(const WICPixelFormatGUID& wicFormat,
                                    ::Windows::Graphics::DirectX::DirectXPixelFormat dxgiFormat) noexcept;

struct TightPixelLayout {
    std::uint32_t stride = 0;
    std::uint32_t size = 0;
};

// Rows of bytesPerPixel x width bytes, none between them; nothing when the image is empty or
// either number exceeds what a CopyPixels call can be given.
std::optional<TightPixelLayout> TightLayout(std::uint32_t bytesPerPixel, std::uint32_t width, std::uint32_t height) noexcept;

// Whether a locked bitmap's rows and bytes hold a whole image of the given size.
bool LockedPixelsHoldImage(std::uint32_t bytesPerPixel, std::uint32_t width, std::uint32_t height, std::uint32_t stride,
                           std::uint32_t lockedSize) noexcept;

}  // namespace OrvinellComponent::Images::implementation
