#pragma once
// Row kernels of the converters. Every catalogue format is read into one of three intermediate
// rows (8-bit or 16-bit sRGB-encoded, or linear float, each RGBA) and targets are written from
// one; alpha is straight or premultiplied as the format has it.
#include <cstdint>
#include <span>
#include <vector>

#include "platform/imaging/PixelFormats.h"
#include "platform/imaging/codecs/PixelMath.h"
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

using codecs::MulDiv255;
using codecs::MulDiv65535;
using codecs::NaiveInk16;
using codecs::NaiveInk8;

}  // namespace imaging::transform
