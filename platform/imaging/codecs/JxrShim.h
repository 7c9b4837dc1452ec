#pragma once
// The only code that includes jxrlib, whose headers define many global macros and types.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace imaging::codecs {

struct JxrHeader {
    std::uint32_t width = 0, height = 0;
    std::array<std::uint8_t, 16> pixelFormat{};  // GUID as stored
    float dpiX = 0, dpiY = 0;
    int orientation = 0;  // jxrlib's ORIENTATION value
    bool hasAlpha = false;
    std::uint64_t dataEnd = 0;  // where the coded image (and planar alpha) ends in the file
    // Where the container's directories and the EXIF and GPS directories they point to end: the
    // coded image's start, or the end of the last of those directories if it lies further.
    std::uint64_t directoriesEnd = 0;
    // The codestream's output colour format and bit depth are the pixel format's (as jxrlib
    // looks it up), and its internal colour format is one jxrlib decodes.
    bool outputMatchesPixelFormat = true;
    bool internalFormatKnown = true;
    std::vector<std::uint8_t> icc, xmp;
};

// jxrlib status codes; 0 is success.
inline constexpr int kJxrOutOfMemory = -101, kJxrFileIo = -102, kJxrBufferOverflow = -103, kJxrUnsupported = -106;

int jxrReadHeader(std::span<const std::uint8_t> file, JxrHeader& header);
// Decodes the whole image in its stored pixel format.
int jxrDecode(std::span<const std::uint8_t> file, std::uint8_t* dst, std::size_t stride);

}  // namespace imaging::codecs
