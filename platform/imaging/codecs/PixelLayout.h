#pragma once
// Pixel layouts a frame can be delivered in, named after the imaging platform's pixel formats.
#include <cstdint>
#include <string_view>

namespace imaging::codecs {

enum class PixelLayout : uint8_t {
    Unknown,
    BlackWhite,  // 1bpp gray, 0 = black
    Gray2,
    Gray4,
    Gray8,
    Gray16,      // little-endian
    Indexed1,
    Indexed2,
    Indexed4,
    Indexed8,
    BGR555,
    BGR565,
    BGR24,
    RGB24,
    BGR32,       // fourth byte unused
    BGRA32,
    PBGRA32,
    RGBA32,
    RGB48,       // 16-bit channels, little-endian
    RGBA64,
    CMYK32,      // 0 = no ink
};

uint32_t bitsPerPixel(PixelLayout layout);
bool isIndexed(PixelLayout layout);
// The platform's own name, e.g. "32bppBGRA", which the imaging layer maps to its format GUIDs.
std::string_view wicName(PixelLayout layout);

inline uint64_t rowBytes(PixelLayout layout, uint32_t width) {
    return (uint64_t{width} * bitsPerPixel(layout) + 7) / 8;
}

}  // namespace imaging::codecs
