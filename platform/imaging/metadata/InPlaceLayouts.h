#pragma once
// Where a container keeps its metadata and how an edited tree is written back over the same
// bytes: each layout turns the edited and the original tree into the writes that make the file
// hold the edit, without changing the file's length or any byte of the image data. A layout that
// cannot place the edit raises WINCODEC_ERR_TOOMUCHMETADATA; one that finds nothing changed gives
// no writes.
//
// The room an edit grows into is the XMP packet's padding: JPEG rewrites a segment in place when
// it fits, else the run of metadata segments together, the packet taking what the others leave;
// PNG rewrites its run of text chunks before the image data the same way; TIFF rewrites the page's
// directories into the span their entries and values held, the packet shrinking when needed.
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/imaging/metadata/MetadataBlock.h"
#include "platform/storage/IStream.h"

namespace imaging::metadata {

struct Patch {
    std::uint64_t offset;
    std::vector<std::uint8_t> bytes;
};

class InPlaceLayout {
public:
    virtual ~InPlaceLayout() = default;
    virtual std::vector<Patch> patches(const MetadataBlock& edited, const MetadataBlock& original) const = 0;
};

// What the file holds where; these raise for a file they cannot lay out.
std::unique_ptr<InPlaceLayout> jpegLayout(IStream* stream);
std::unique_ptr<InPlaceLayout> pngLayout(IStream* stream);
std::unique_ptr<InPlaceLayout> tiffLayout(IStream* stream, std::uint32_t page);

// Exactly size bytes at offset; WINCODEC_ERR_BADHEADER for a short read.
void readAt(IStream* stream, std::uint64_t offset, void* buffer, std::size_t size);
std::vector<std::uint8_t> readAt(IStream* stream, std::uint64_t offset, std::size_t size);
std::uint64_t streamSize(IStream* stream);

}  // namespace imaging::metadata
