#pragma once
// The codec layouts and the pixel-format catalogue's GUIDs, both ways.
#include <cstdint>
#include <optional>

#include "platform/imaging/PixelFormats.h"

namespace imaging::wic {

// The format of a layout; GUID_WICPixelFormatDontCare for one the catalogue lacks.
rt::guid formatOfLayout(codecs::PixelLayout layout);
// The codec layout of a format, when there is one.
std::optional<codecs::PixelLayout> layoutOfFormat(const rt::guid& format);
// 0 for a format outside the catalogue.
std::uint32_t bitsPerPixelOfFormat(const rt::guid& format);
bool isIndexedFormat(const rt::guid& format);

}  // namespace imaging::wic
