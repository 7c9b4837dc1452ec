#pragma once
// A camera raw file's identity and orientation; the frame is the developed image.
#include <cstdint>
#include <string>

namespace imaging::codecs {

struct RawFacts {
    bool dng = false;
    std::string make, model;
    std::uint32_t sensorWidth = 0, sensorHeight = 0;
    std::uint16_t orientation = 1;  // EXIF value 1-8; pixels are delivered as stored
    float isoSpeed = 0;
    bool hasPreview = false, hasThumbnail = false;
};

}  // namespace imaging::codecs
