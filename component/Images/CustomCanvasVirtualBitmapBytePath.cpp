/*
 * Does the size arithmetic for copying decoded pixels as raw bytes: whether a format pair can be
 * copied unchanged, how large the tight rows are, and whether a locked bitmap is big enough.
 */
#include "component/Images/CustomCanvasVirtualBitmapBytePath.h"

#include <limits>

#include "platform/imaging/PixelFormats.h"

namespace OrvinellComponent::Images::implementation {

using ::Windows::Graphics::DirectX::DirectXPixelFormat;

// The listed pairs share channel order and width, so bytes need no conversion; the WIC side is
// premultiplied in each.
std::uint32_t BytePathBytesPerPixel(const WICPixelFormatGUID& wicFormat, DirectXPixelFormat dxgiFormat) noexcept {
    if (wicFormat == GUID_WICPixelFormat32bppPBGRA && dxgiFormat == DirectXPixelFormat::B8G8R8A8UIntNormalized) return 4;
    if (wicFormat == GUID_WICPixelFormat64bppPRGBA && dxgiFormat == DirectXPixelFormat::R16G16B16A16UIntNormalized) return 8;
    if (wicFormat == GUID_WICPixelFormat64bppPRGBAHalf && dxgiFormat == DirectXPixelFormat::R16G16B16A16Float) return 8;
    if (wicFormat == GUID_WICPixelFormat128bppPRGBAFloat && dxgiFormat == DirectXPixelFormat::R32G32B32A32Float) return 16;
    return 0;
}

std::optional<TightPixelLayout> TightLayout(std::uint32_t bytesPerPixel, std::uint32_t width, std::uint32_t height) noexcept {
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint32_t>::max();
    const std::uint64_t stride = std::uint64_t{bytesPerPixel} * width;
    if (stride == 0 || height == 0 || stride > kMax) return std::nullopt;
    // The stride already fits 32 bits, so this product cannot overflow 64. At 16 bytes per pixel,
    // 20000 x 20000 gives 6,400,000,000 bytes and is refused.
    const std::uint64_t size = stride * height;
    if (size > kMax) return std::nullopt;
    return TightPixelLayout{static_cast<std::uint32_t>(stride), static_cast<std::uint32_t>(size)};
}

bool LockedPixelsHoldImage(std::uint32_t bytesPerPixel, std::uint32_t width, std::uint32_t height, std::uint32_t stride,
                           std::uint32_t lockedSize) noexcept {
    // Padding counts for the last row too: stride 16 and height 2 need 32 bytes.
    return std::uint64_t{bytesPerPixel} * width <= stride && std::uint64_t{stride} * height <= lockedSize;
}

}  // namespace OrvinellComponent::Images::implementation
