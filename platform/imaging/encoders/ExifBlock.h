#pragma once
// EXIF values written through a frame's query writer, and the TIFF structure that carries them
// in a JPEG's APP1 segment. Values are typed as the readers type them: rationals as 64-bit
// numbers with the numerator in the low half, undefined bytes as blobs.
#include <cstdint>
#include <span>
#include <vector>

#include "platform/imaging/metadata/PropValue.h"

namespace imaging::encoders {

enum class ExifDirectory : std::uint8_t { Ifd0, Exif, Gps };

struct ExifEntry {
    ExifDirectory directory;
    std::uint16_t tag;
    metadata::PropValue value;
};

// Whether a TIFF field type holds values of this variant type.
bool IsExifValueType(VARTYPE type) noexcept;

// Little-endian TIFF bytes: IFD0 with pointers to the EXIF and GPS directories that have
// entries. Empty for no entries.
std::vector<std::uint8_t> BuildExifTiff(std::span<const ExifEntry> entries);

}  // namespace imaging::encoders
