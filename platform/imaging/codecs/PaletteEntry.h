#pragma once
// One colour of a palette or colour table.
#include <cstdint>

namespace imaging::codecs {

// Memory order B, G, R, A: the platform's 0xAARRGGBB colour on a little-endian machine.
struct PaletteEntry {
    std::uint8_t b = 0, g = 0, r = 0, a = 0xFF;
    bool operator==(const PaletteEntry&) const = default;
};

}  // namespace imaging::codecs
