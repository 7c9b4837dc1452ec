#include "platform/imaging/metadata/EmbeddedBlocks.h"

namespace imaging::metadata {

std::vector<std::uint8_t> serializeEmbedded(const MetadataBlock&) { return {}; }

}  // namespace imaging::metadata
