#pragma once
// Everything known about one frame once its container is open, before any pixel is decoded.
#include <cstdint>
#include <variant>
#include <vector>

#include "platform/imaging/codecs/BmpFacts.h"
#include "platform/imaging/codecs/DdsFacts.h"
#include "platform/imaging/codecs/GifBlocks.h"
#include "platform/imaging/codecs/HeifFacts.h"
#include "platform/imaging/codecs/IcoFacts.h"
#include "platform/imaging/codecs/JpegFacts.h"
#include "platform/imaging/codecs/JxrFacts.h"
#include "platform/imaging/codecs/PaletteEntry.h"
#include "platform/imaging/codecs/PixelLayout.h"
#include "platform/imaging/codecs/PngFacts.h"
#include "platform/imaging/codecs/RawFacts.h"
#include "platform/imaging/codecs/TiffFacts.h"
#include "platform/imaging/codecs/WebpFacts.h"

namespace imaging::codecs {

struct Rect {
    int32_t x = 0, y = 0, width = 0, height = 0;
};

struct MetadataBlocks {
    std::vector<uint8_t> exif;  // the TIFF structure, without the "Exif\0\0" prefix
    std::vector<uint8_t> icc;
    std::vector<uint8_t> xmp;
};

struct FrameFacts {
    uint32_t width = 0, height = 0;
    PixelLayout layout = PixelLayout::Unknown;
    std::vector<PaletteEntry> palette;  // indexed layouts; alpha 0 marks the transparent entries
    double dpiX = 96.0, dpiY = 96.0;
    MetadataBlocks metadata;
    std::variant<std::monostate, JpegFacts, PngFacts, GifFrameFacts, BmpFacts, IcoFacts, TiffFacts, WebpFrameFacts,
                 HeifFacts, JxrFacts, DdsFrameFacts, RawFacts>
        details;
};

}  // namespace imaging::codecs
