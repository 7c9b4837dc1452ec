#pragma once
// What a JPEG's markers say beyond the pixels.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace imaging::codecs {

// What leads the APP1 segment of an XMP packet and the APP13 segment of Photoshop's resources.
inline constexpr std::string_view kJpegXmpId{"http://ns.adobe.com/xap/1.0/\0", 29};
inline constexpr std::string_view kJpegPhotoshopId{"Photoshop 3.0\0", 14};

struct JpegFacts {
    std::uint8_t components = 0;
    bool progressive = false;
    bool jfif = false;
    std::uint8_t jfifMajor = 0, jfifMinor = 0;
    std::uint8_t densityUnit = 0;  // 0 aspect only, 1 per inch, 2 per cm
    std::uint16_t xDensity = 0, yDensity = 0;
    bool adobe = false;
    std::uint8_t adobeTransform = 0;              // 0 none (RGB/CMYK), 1 YCbCr, 2 YCCK
    std::optional<std::uint16_t> exifColorSpace;  // EXIF tag 0xA001: 1 sRGB, 0xFFFF uncalibrated
    std::optional<std::uint16_t> orientation;     // EXIF tag 0x0112
    std::vector<std::uint8_t> thumbnail;          // EXIF IFD1 JPEG, openable with the JPEG decoder
    std::vector<std::string> comments;            // COM segments
};

}  // namespace imaging::codecs
