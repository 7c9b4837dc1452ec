#pragma once
// Row kernels of the converters. Every catalogue format is read into one of three intermediate
// rows (8-bit or 16-bit sRGB-encoded, or linear float, each RGBA) and targets are written from
// one; alpha is straight or premultiplied as the format has it.
#include <cstdint>
#include <span>
#include <vector>

#include "platform/imaging/PixelFormats.h"
#include "platform/runtime/api.h"

namespace imaging::transform {

enum class Depth : std::uint8_t { U8, U16, F32 };

template <typename T>
struct Px {
    T r, g, b, a;
};
using Px8 = Px<std::uint8_t>;
using Px16 = Px<std::uint16_t>;
using PxF = Px<float>;

inline constexpr std::uint32_t kDepthBytes[] = {sizeof(Px8), sizeof(Px16), sizeof(PxF)};

// Indexed sources read through a palette already turned into straight RGBA.
struct PaletteView {
    const Px8* colors = nullptr;
    std::uint32_t count = 0;
};

// 0xAARRGGBB colours as straight RGBA.
RT_API std::vector<Px8> PaletteToRgba(std::span<const WICColor> colors);

using UnpackRow = void (*)(const std::uint8_t* src, std::uint32_t count, void* out, const PaletteView& palette);
using PackRow = void (*)(const void* in, std::uint32_t count, std::uint8_t* dst);

struct RowFormat {
    Depth depth;
    bool premultiplied;
    bool hasAlpha;  // a target without alpha takes the colour channels as they come
    UnpackRow unpack;
    PackRow pack;  // null: not written by the converter
};

RT_API const RowFormat& RowFormatOf(PixelFormatId id) noexcept;

// In-place alpha changes of an intermediate row.
RT_API void Premultiply(Depth depth, void* row, std::uint32_t count) noexcept;
RT_API void Unpremultiply(Depth depth, void* row, std::uint32_t count) noexcept;

// Between intermediate depths; straight alpha when either side is float (the curve is applied
// to colour, not to colour times alpha).
RT_API void ConvertDepth(Depth from, const void* in, Depth to, void* out, std::uint32_t count) noexcept;

// The multiplicative naive CMYK to RGB without a profile: R = (1 - C)(1 - K), G and B likewise.
inline std::uint8_t NaiveInk8(std::uint32_t ink, std::uint32_t black) noexcept {
    const std::uint32_t t = (255 - ink) * (255 - black) + 128;
    return static_cast<std::uint8_t>((t + (t >> 8)) >> 8);
}
inline std::uint16_t NaiveInk16(std::uint32_t ink, std::uint32_t black) noexcept {
    return static_cast<std::uint16_t>((std::uint64_t{65535 - ink} * (65535 - black) + 32767) / 65535);
}

// Exact round(c * a / 255) and round(c * a / 65535).
inline std::uint8_t MulDiv255(std::uint32_t c, std::uint32_t a) noexcept {
    const std::uint32_t t = c * a + 128;
    return static_cast<std::uint8_t>((t + (t >> 8)) >> 8);
}
inline std::uint16_t MulDiv65535(std::uint32_t c, std::uint32_t a) noexcept {
    const std::uint64_t t = std::uint64_t{c} * a + 32768;
    return static_cast<std::uint16_t>((t + (t >> 16)) >> 16);
}

}  // namespace imaging::transform
