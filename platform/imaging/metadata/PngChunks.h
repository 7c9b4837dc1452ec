#pragma once
// The PNG chunks a frame's metadata tree stands for, as the PNG encoder writes them between the
// header and the image data: tEXt and iTXt text, tIME, eXIf from "/ifd" and the XMP packet of
// "/xmp" as its iTXt chunk.
#include <array>
#include <cstdint>
#include <vector>

#include "platform/imaging/metadata/MetadataBlock.h"

namespace imaging::metadata {

struct PngChunk {
    std::array<char, 5> name;  // with a terminating NUL, for libpng
    std::vector<std::uint8_t> data;
};

std::vector<PngChunk> pngMetadataChunks(const MetadataBlock& tree);

}  // namespace imaging::metadata
