#pragma once
// How one TIFF page's stored samples become a platform layout, and the row conversion itself.
#include <cstddef>
#include <cstdint>

#include "platform/imaging/codecs/PixelLayout.h"

namespace imaging::codecs {

struct TiffPlan {
    PixelLayout layout = PixelLayout::Unknown;
    bool viaRgba = false;    // only libtiff's RGBA reader understands the page (YCbCr, Lab, LogLuv...)
    bool ycbcrJpeg = false;  // JPEG-compressed YCbCr, converted to RGB by the JPEG codec
    bool exact = false;      // stored rows already are the layout's rows
    bool invert = false;     // min-is-white
    bool separate = false;   // one plane per sample
    std::uint16_t bits = 0, samples = 0, sampleFormat = 1;
    std::uint8_t outChannels = 0;
    std::uint8_t outBits = 8;  // 8, 16 or 32 bits per output sample
    bool outFloat = false;     // IEEE samples kept as such (half or single)
    std::uint8_t map[5] = {};  // stored sample feeding each output channel
};

struct TiffPage {
    std::uint16_t photometric = 1, bits = 1, samples = 1, sampleFormat = 1, planar = 1, compression = 1;
    std::uint16_t extraCount = 0, extraKind = 0;
    std::uint16_t inkSet = 1;
    bool rgbaReadable = false;
};

// Unknown layout when the page cannot be delivered.
TiffPlan planTiffPage(const TiffPage& page);

// Converts one row of width pixels. planes[i] is the stored row of plane i (only [0] when the
// samples are contiguous).
void convertTiffRow(const TiffPlan& plan, const std::uint8_t* const* planes, std::uint32_t width, std::uint8_t* dst);

}  // namespace imaging::codecs
