#pragma once
// A HEIF or AVIF primary image's coding facts and colour description.
#include <cstdint>
#include <optional>

namespace imaging::codecs {

// ISO/IEC 23091-2 code points of an nclx colour box.
struct HeifNclx {
    std::uint16_t colourPrimaries = 2;
    std::uint16_t transferCharacteristics = 2;
    std::uint16_t matrixCoefficients = 2;
    bool fullRange = false;

    bool isHdr10() const { return colourPrimaries == 9 && transferCharacteristics == 16; }
};

struct HeifFacts {
    bool avif = false;
    std::uint8_t lumaBits = 8;
    bool hasAlpha = false;
    std::optional<HeifNclx> nclx;
    // Pixels come out with the container's rotation, mirror and crop applied, so the frame's
    // orientation is always 1; the EXIF block's own tag is kept only as stored.
    std::uint16_t orientation = 1;
    std::optional<std::uint16_t> exifOrientation;
    std::uint32_t thumbnailCount = 0;
};

}  // namespace imaging::codecs
