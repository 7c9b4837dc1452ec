#pragma once
// The DIB header fields a BMP frame (or an icon's bitmap) was read with.
#include <cstdint>

namespace imaging::codecs {

struct BmpFacts {
    std::uint32_t headerSize = 0;  // 12 core, 40 info, 52/56 info + masks, 108 V4, 124 V5
    std::uint16_t bitCount = 0;
    std::uint32_t compression = 0;  // 0 RGB, 1 RLE8, 2 RLE4, 3 bitfields, 6 alpha bitfields
    bool topDown = false;
    std::uint32_t redMask = 0, greenMask = 0, blueMask = 0, alphaMask = 0;
};

}  // namespace imaging::codecs
