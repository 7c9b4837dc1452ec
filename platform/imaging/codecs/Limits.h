#pragma once
// Caps checked when a file is opened, before any pixel buffer exists.
#include <cstdint>

#include "platform/imaging/codecs/Status.h"

namespace imaging::codecs {

struct Limits {
    static constexpr std::uint32_t maxDimension = 1u << 17;
    static constexpr std::uint64_t maxPixels = std::uint64_t{1} << 28;
    // Below this decoded size the stored-size test is not applied.
    static constexpr std::uint64_t storedSizeFloorBytes = std::uint64_t{16} << 20;
    static constexpr std::uint64_t maxCacheBytes = std::uint64_t{1} << 30;

    // WINCODEC_ERR_IMAGESIZEOUTOFRANGE for zero or absurd dimensions.
    static Status checkImageSize(std::uint32_t width, std::uint32_t height);
    // For formats whose compression ratio has a ceiling: a large image whose file is smaller
    // than the fewest bytes that could encode it is refused, also as out of range.
    static Status checkStoredSize(std::uint64_t decodedBytes, std::uint64_t minStoredBytes, std::uint64_t fileSize);
};

}  // namespace imaging::codecs
