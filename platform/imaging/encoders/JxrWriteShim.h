#pragma once
// The only encoder code that includes jxrlib, whose headers define many global macros and types.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace imaging::encoders {

struct JxrEncodeSettings {
    std::uint32_t width = 0, height = 0;
    std::array<std::uint8_t, 16> pixelFormat{};  // GUID as stored; jxrlib's GUIDs are the platform's
    float dpiX = 96, dpiY = 96;
    bool gray = false, cmyk = false, alpha = false;
    bool float32 = false;           // 32-bit float samples
    std::uint8_t quantization = 1;  // 1 is lossless, up to 255
    std::uint8_t overlap = 1;       // 0, 1 or 2 levels of the overlap filter
    std::span<const std::uint8_t> icc, xmp;
    // The EXIF and GPS directories, each laid out from offset 0 of its own bytes.
    std::span<const std::uint8_t> exif, gps;
};

// Encodes the whole image (rows stride bytes apart, in the settings' pixel format) as one JPEG XR
// file into out. 0 on success, else jxrlib's error code.
int jxrEncode(const JxrEncodeSettings& settings, const std::uint8_t* pixels, std::size_t stride,
              std::vector<std::uint8_t>& out);

}  // namespace imaging::encoders
