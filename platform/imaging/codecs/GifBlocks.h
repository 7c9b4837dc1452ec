#pragma once
// GIF blocks as stored, for the metadata readers above; composing frames happens there too.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/imaging/codecs/PaletteEntry.h"

namespace imaging::codecs {

struct GifLogicalScreen {
    std::uint16_t width = 0, height = 0;
    bool globalColorTableFlag = false;
    std::uint8_t colorResolution = 0;
    bool sortFlag = false;
    std::uint8_t globalColorTableSize = 0;  // packed field: table holds 2^(n+1) entries
    std::uint8_t backgroundIndex = 0;
    std::uint8_t pixelAspectRatio = 0;
};

struct GifApplicationExtension {
    std::string identifier;  // e.g. "NETSCAPE2.0", "ANIMEXTS1.0": 8 id + 3 auth bytes
    std::vector<std::vector<std::uint8_t>> subBlocks;
};

struct GifContainerFacts {
    std::string version;  // "87a" or "89a"
    GifLogicalScreen screen;
    std::vector<PaletteEntry> globalColorTable;  // empty without one; every entry opaque
    std::vector<GifApplicationExtension> applications;
    std::vector<std::string> trailingComments;  // comments after the last image
    std::optional<std::uint16_t> loopCount;     // NETSCAPE2.0 / ANIMEXTS1.0 sub-block 1
};

struct GifImageDescriptor {
    std::uint16_t left = 0, top = 0, width = 0, height = 0;
    bool localColorTableFlag = false;
    bool interlace = false;
    bool sortFlag = false;
    std::uint8_t localColorTableSize = 0;
};

struct GifGraphicControl {
    std::uint8_t disposal = 0;  // 0 unspecified, 1 keep, 2 background, 3 previous; 4-7 kept as stored
    bool userInput = false;
    bool transparencyFlag = false;
    std::uint16_t delay = 0;  // hundredths of a second
    std::uint8_t transparentIndex = 0;
};

struct GifFrameFacts {
    GifImageDescriptor descriptor;
    std::optional<GifGraphicControl> graphicControl;
    std::vector<std::string> comments;   // comment extensions before this image
    std::uint64_t descriptorOffset = 0;  // position of the ',' introducer
};

}  // namespace imaging::codecs
