#pragma once
// The DXGI formats a bitmap can hold, and row conversion between them and working pixels.
#include <cstddef>
#include <cstdint>

#include "platform/graphics/render/Pixel.h"

#pragma GCC visibility push(default)  // the renderer is part of the platform library's interface

namespace gfx::render {

enum class DxgiFormat : std::uint32_t {
    Unknown = 0,
    R32G32B32A32Float = 2,
    R16G16B16A16Float = 10,
    R16G16B16A16UNorm = 11,
    R10G10B10A2UNorm = 24,
    R8G8B8A8UNorm = 28,
    B8G8R8A8UNorm = 87,
};

// Bytes per pixel, 0 for a format the renderer does not hold.
std::size_t bytesPerPixel(DxgiFormat format) noexcept;
inline bool isSupported(DxgiFormat format) noexcept { return bytesPerPixel(format) != 0; }

// Widens `count` stored pixels to working pixels.
void loadRow(DxgiFormat format, const std::uint8_t* src, Pixel* dst, int count) noexcept;

// Narrows working pixels to stored pixels: normalised formats clamp to [0, 1] and round to
// nearest, half floats round to nearest even, 32-bit floats are stored as they are.
void storeRow(DxgiFormat format, const Pixel* src, std::uint8_t* dst, int count) noexcept;

}  // namespace gfx::render

#pragma GCC visibility pop
