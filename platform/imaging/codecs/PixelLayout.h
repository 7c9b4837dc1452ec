#pragma once
// Pixel layouts a frame can be delivered in, named after the imaging platform's pixel formats.
#include <cstdint>
#include <string_view>

namespace imaging::codecs {

enum class PixelLayout : std::uint8_t {
    Unknown,
    BlackWhite,  // 1bpp gray, 0 = black
    Gray2,
    Gray4,
    Gray8,
    Gray16,  // little-endian
    Indexed1,
    Indexed2,
    Indexed4,
    Indexed8,
    BGR555,
    BGR565,
    BGR24,
    RGB24,
    BGR32,  // fourth byte unused
    BGRA32,
    PBGRA32,
    RGBA32,
    RGB48,  // 16-bit channels, little-endian
    RGBA64,
    CMYK32,  // 0 = no ink
    // Wide, half, float and fixed-point layouts; multi-byte samples are little-endian.
    RGB32,  // R, G, B, unused byte
    PRGBA32,
    PRGBA64,
    RGB48Half,
    RGB64Half,  // fourth sample unused
    RGBA64Half,
    RGB96Float,
    RGB128Float,  // fourth sample unused
    RGBA128Float,
    PRGBA128Float,
    RGB48Fixed,  // s2.13 fixed point
    RGB64Fixed,
    RGBA64Fixed,
    RGB96Fixed,  // s7.24 fixed point
    RGB128Fixed,
    RGBA128Fixed,
    RGBE32,
    GrayHalf16,
    GrayFloat32,
    GrayFixed16,
    GrayFixed32,
    BGR101010,         // 10-bit channels from the low bits: B, G, R; top 2 bits unused
    R10G10B10A2,       // 10-bit channels from the low bits: R, G, B, then 2-bit alpha
    R10G10B10A2HDR10,  // as R10G10B10A2, PQ transfer and BT.2020 primaries
    CMYK64,
    CMYKA40,
    CMYKA80,
};

std::uint32_t bitsPerPixel(PixelLayout layout);
bool isIndexed(PixelLayout layout);
// The platform's own name, e.g. "32bppBGRA", which the imaging layer maps to its format GUIDs.
std::string_view wicName(PixelLayout layout);

inline std::uint64_t rowBytes(PixelLayout layout, std::uint32_t width) {
    return (std::uint64_t{width} * bitsPerPixel(layout) + 7) / 8;
}

}  // namespace imaging::codecs
