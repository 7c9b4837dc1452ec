#pragma once
// XMP packets: RDF/XML read into an "xmp" block (properties keyed "prefix:name" with their
// namespace as the item's schema; Bag, Seq and Alt arrays and structures as nested blocks) and
// written back. Properties we do not know travel through untouched, under their own namespaces.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/imaging/metadata/MetadataBlock.h"

namespace imaging::metadata {

// Null for a packet that is not well-formed RDF/XML, or that nests deeper or holds more than a
// reader takes. Expat checks the XML; entity declarations are refused outright.
BlockPtr parseXmp(std::span<const std::uint8_t> packet);
// UTF-8 RDF/XML inside an xpacket wrapper, with room to grow in place; with exactSize, padded to
// that many bytes instead (empty when the packet does not fit them), to rewrite a packet in place.
std::vector<std::uint8_t> serializeXmp(const MetadataBlock& xmp, std::optional<std::size_t> exactSize = std::nullopt);
// The namespace of a prefix the platform knows ("dc", "xmp", "exif", ...).
std::optional<std::u16string_view> knownXmpNamespace(std::u16string_view prefix);

}  // namespace imaging::metadata
