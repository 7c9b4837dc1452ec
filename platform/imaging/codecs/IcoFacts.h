#pragma once
// One icon directory entry, and which image kind it holds.
#include <cstdint>

namespace imaging::codecs {

struct IcoFacts {
    bool cursor = false;
    std::uint8_t entryWidth = 0, entryHeight = 0;  // 0 stands for 256
    std::uint8_t colorCount = 0;
    std::uint16_t planesOrHotspotX = 0, bitCountOrHotspotY = 0;
    std::uint32_t bytes = 0, offset = 0;
    bool png = false;
};

}  // namespace imaging::codecs
