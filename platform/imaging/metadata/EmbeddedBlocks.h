#pragma once
// The blocks that travel as opaque bytes inside another container's block (XMP packets, IPTC
// datasets, Photoshop image resources): read from those bytes into blocks, and written back.
#include <cstdint>
#include <span>
#include <vector>

#include "platform/imaging/metadata/MetadataBlock.h"

namespace imaging::metadata {

// The bytes of an XMP, IPTC or IRB block (by its format); empty for any other block.
std::vector<std::uint8_t> serializeEmbedded(const MetadataBlock& block);

}  // namespace imaging::metadata
