#pragma once
// Builds the metadata tree of a container or a frame from what its codec read. The root block
// holds the top-level blocks; a tree with no blocks means the object has no metadata reader.
#include <memory>

#include "platform/imaging/codecs/ContainerFacts.h"
#include "platform/imaging/codecs/FrameFacts.h"
#include "platform/imaging/metadata/MetadataBlock.h"

namespace imaging::codecs {
class TiffDirectory;
}

namespace imaging::metadata {

BlockPtr containerTree(const codecs::ContainerFacts& container);
BlockPtr frameTree(const codecs::ContainerFacts& container, const codecs::FrameFacts& frame);

// Per container kind; each adds its blocks under root.
void addGifContainerBlocks(MetadataBlock& root, const codecs::GifContainerFacts& gif);
void addGifFrameBlocks(MetadataBlock& root, const codecs::GifFrameFacts& gif);
void addJpegBlocks(MetadataBlock& root, const codecs::FrameFacts& frame, const codecs::JpegFacts& jpeg);
void addPngTextBlocks(MetadataBlock& root, const codecs::PngFacts& png);
void addXmpBlock(MetadataBlock& parent, std::span<const std::uint8_t> packet, PropValue id = {});
void addPngFrameBlocks(MetadataBlock& root, const codecs::FrameFacts& frame, const codecs::PngFacts& png);
void addWebpContainerBlocks(MetadataBlock& root, const codecs::WebpContainerFacts& webp);
void addWebpFrameBlocks(MetadataBlock& root, const codecs::WebpFrameFacts& webp);
// The IFD tree of a TIFF-structured block ("ifd" with "exif", "gps", "interop" below it, and
// "thumb" for IFD1 beside it); nothing for an unreadable block.
void addTiffBlocks(MetadataBlock& parent, std::span<const std::uint8_t> tiff, bool withThumbnail);
void addTiffBlocks(MetadataBlock& parent, const codecs::TiffDirectory& directory, bool withThumbnail);

}  // namespace imaging::metadata
