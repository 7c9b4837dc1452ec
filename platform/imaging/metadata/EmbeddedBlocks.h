#pragma once
// The blocks that travel as opaque bytes inside another container's block: XMP packets (see
// XmpPacket.h), IPTC-IIM datasets and Photoshop image resources (IRB), read into blocks and
// written back.
#include <cstdint>
#include <span>
#include <vector>

#include "platform/imaging/metadata/MetadataBlock.h"

namespace imaging::metadata {

// IPTC-IIM datasets: record 2 by WIC's names ("Caption", "Keywords", "Copyright Notice"), the
// repeatable ones as string vectors, others keyed {ushort=record*256+dataset}. Null when the bytes
// are not a dataset stream.
BlockPtr parseIptc(std::span<const std::uint8_t> bytes);
// Image resources: "8bimiptc" (resource 1028) holds the "iptc" block; the rest are blobs keyed
// {ushort=id}. Null when the bytes are not a resource list.
BlockPtr parseIrb(std::span<const std::uint8_t> bytes);
std::vector<std::uint8_t> serializeIptc(const MetadataBlock& iptc);
std::vector<std::uint8_t> serializeIrb(const MetadataBlock& irb);

// The bytes of an XMP, IPTC or IRB block (by its format); empty for any other block.
std::vector<std::uint8_t> serializeEmbedded(const MetadataBlock& block);

}  // namespace imaging::metadata
