#pragma once
// The TIFF structure of an IFD block and the directories nested in it (EXIF, GPS, interop, and
// the XMP, IPTC and IRB blobs an IFD carries), as a JPEG's APP1 segment, a PNG's eXIf chunk or
// the fast metadata encoder write it. Values are typed as the readers type them: rationals as
// 64-bit numbers with the numerator in the low half, undefined bytes as blobs.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/imaging/metadata/MetadataBlock.h"

namespace imaging::metadata {

// Little-endian TIFF bytes with ifd as IFD0, and a JPEG thumbnail, when given, behind IFD1 (its
// compression 6, offset and length, where EXIF readers look for it). Empty when there is nothing.
std::vector<std::uint8_t> buildTiff(const MetadataBlock& ifd, std::span<const std::uint8_t> jpegThumbnail = {});

// The directory of ifd and everything it points to, laid out to start at offset base of a
// little-endian file, with next as its link to the following page; the XMP packet padded to
// xmpSize bytes when given (WINCODEC_ERR_TOOMUCHMETADATA when it cannot fit them).
std::vector<std::uint8_t> buildIfdAt(const MetadataBlock& ifd, std::uint32_t base, std::uint32_t next,
                                     std::optional<std::size_t> xmpSize = std::nullopt);
// The bytes of the XMP packet an IFD carries as tag 700, at its natural size; 0 for none.
std::size_t xmpFieldSize(const MetadataBlock& ifd);

}  // namespace imaging::metadata
