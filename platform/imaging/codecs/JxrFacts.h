#pragma once
// A JPEG XR image's stored pixel format and container orientation.
#include <array>
#include <cstdint>

namespace imaging::codecs {

struct JxrFacts {
    std::array<std::uint8_t, 16> pixelFormat{};  // the stored format GUID, in the file's byte order
    bool hasAlpha = false;
    std::uint16_t orientation = 1;  // the container's orientation as an EXIF value 1-8
};

}  // namespace imaging::codecs
