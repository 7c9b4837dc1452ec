#pragma once
// A PNG's header and colour chunks as stored.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace imaging::codecs {

struct PngFacts {
    std::uint8_t bitDepth = 0;
    std::uint8_t colorType = 0;
    bool interlaced = false;
    bool hasTransparency = false;                                // tRNS present
    std::optional<std::uint32_t> gamma;                          // gAMA, times 100000
    std::optional<std::array<std::uint32_t, 8>> chromaticities;  // cHRM white x,y, red x,y, green x,y, blue x,y
    std::optional<std::uint8_t> srgbIntent;                      // sRGB
    std::string iccName;  // iCCP profile name; bytes are in the frame's icc block
    // tEXt, zTXt and iTXt chunks in file order (the XMP packet's iTXt among them).
    struct Text {
        char chunk;  // 't' tEXt, 'z' zTXt, 'i' iTXt
        std::string keyword, text, language, translatedKeyword;
    };
    std::vector<Text> texts;
    std::optional<std::array<std::uint16_t, 6>> time;  // tIME: year, month, day, hour, minute, second
};

}  // namespace imaging::codecs
