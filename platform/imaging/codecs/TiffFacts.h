#pragma once
// One TIFF page's layout tags as stored, and its whole directory for the metadata tree.
#include <cstdint>
#include <memory>
#include <optional>

namespace imaging::codecs {

class TiffDirectory;

struct TiffFacts {
    std::uint64_t ifdOffset = 0;  // where the page's directory lies
    // Every entry of that directory and of its EXIF and GPS directories; null when unreadable.
    std::shared_ptr<const TiffDirectory> directory;
    std::uint16_t photometric = 0;
    std::uint16_t compression = 1;
    std::uint16_t planarConfig = 1;  // 1 contiguous, 2 separate planes
    std::uint16_t sampleFormat = 1;  // 1 unsigned, 2 signed, 3 IEEE float
    std::uint16_t bitsPerSample = 0;
    std::uint16_t samplesPerPixel = 0;
    std::uint16_t extraSample = 0;  // first ExtraSamples value: 0 none, 1 associated alpha, 2 unassociated
    bool tiled = false;
    std::optional<std::uint16_t> orientation;  // tag 274, 1-8 as stored
};

}  // namespace imaging::codecs
