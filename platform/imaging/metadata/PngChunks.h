#pragma once
// The PNG chunks a frame's metadata tree stands for, as the PNG encoder writes them between the
// header and the image data: tEXt and iTXt text, tIME, eXIf from "/ifd" and the XMP packet of
// "/xmp" as its iTXt chunk.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/imaging/metadata/MetadataBlock.h"

namespace imaging::metadata {

struct PngChunk {
    std::array<char, 5> name;  // with a terminating NUL, for libpng
    std::vector<std::uint8_t> data;
};

// With xmpPacketSize, the XMP packet is padded to exactly that many bytes (its chunk is left out
// when the packet cannot fit them).
std::vector<PngChunk> pngMetadataChunks(const MetadataBlock& tree, std::optional<std::size_t> xmpPacketSize = {});
// The colour chunks a tree copied from a PNG frame holds (gAMA, cHRM, sRGB). libpng writes them
// itself, before the palette, so they stand apart from the chunks above.
struct PngColourChunks {
    std::optional<std::uint32_t> gamma;                          // gAMA, times 100000
    std::optional<std::array<std::uint32_t, 8>> chromaticities;  // cHRM, white then red, green, blue
    std::optional<std::uint8_t> srgbIntent;                      // sRGB rendering intent
};
PngColourChunks pngColourChunks(const MetadataBlock& tree);

// The keyword of the iTXt chunk that carries the XMP packet.
inline constexpr std::string_view kPngXmpKeyword = "XML:com.adobe.xmp";

}  // namespace imaging::metadata
