#pragma once
// The pixel-format catalogue's identifiers: here, below the catalogue, so that codecs can name
// the formats their fused rows write.
#include <cstdint>

namespace imaging {

// One entry per catalogue format, in catalogue order.
enum class PixelFormatId : std::uint8_t {
    Indexed1, Indexed2, Indexed4, Indexed8,
    BlackWhite, Gray2, Gray4, Gray8, Gray16, GrayHalf16, GrayFixed16, GrayFloat32, GrayFixed32,
    BGR555, BGR565, BGRA5551,
    BGR24, RGB24, BGR32, BGRA32, PBGRA32, RGB32, RGBA32, PRGBA32,
    RGB48, BGR48, RGBA64, BGRA64, PRGBA64, PBGRA64,
    RGB48Half, RGB64Half, RGBA64Half, PRGBA64Half,
    RGB96Float, RGB128Float, RGBA128Float, PRGBA128Float,
    RGB48Fixed, RGB64Fixed, RGBA64Fixed, RGB96Fixed, RGB128Fixed, RGBA128Fixed,
    RGBE32,
    BGR101010, RGBA1010102, RGBA1010102XR, R10G10B10A2, R10G10B10A2HDR10,
    CMYK32, CMYK64, CMYKA40, CMYKA80,
    Count,
};

}  // namespace imaging
