#pragma once
// Everything known about one frame once its container is open, before any pixel is decoded.
#include <cstdint>
#include <vector>

#include "platform/imaging/codecs/ContainerKinds.h"
#include "platform/imaging/codecs/PaletteEntry.h"
#include "platform/imaging/codecs/PixelLayout.h"

namespace imaging::codecs {

struct Rect {
    std::int32_t x = 0, y = 0, width = 0, height = 0;
};

struct MetadataBlocks {
    std::vector<std::uint8_t> exif;  // the TIFF structure, without the "Exif\0\0" prefix
    std::vector<std::uint8_t> icc;
    std::vector<std::uint8_t> xmp;
    std::vector<std::uint8_t> irb;  // Photoshop image resources (JPEG APP13), holding IPTC
};

struct FrameFacts {
    std::uint32_t width = 0, height = 0;
    PixelLayout layout = PixelLayout::Unknown;
    std::vector<PaletteEntry> palette;  // indexed layouts; alpha 0 marks the transparent entries
    double dpiX = 96.0, dpiY = 96.0;
    MetadataBlocks metadata;
    FrameDetails details;
};

}  // namespace imaging::codecs
