#pragma once
// Caps checked when a file is opened, before any pixel buffer exists.
#include <cstdint>

#include "platform/imaging/codecs/Status.h"

namespace imaging::codecs {

struct Limits {
    static constexpr uint32_t maxDimension = 1u << 17;
    static constexpr uint64_t maxPixels = uint64_t{1} << 28;
    // Below this decoded size the stored-size test is not applied.
    static constexpr uint64_t storedSizeFloorBytes = uint64_t{16} << 20;
    static constexpr uint64_t maxCacheBytes = uint64_t{1} << 30;

    // WINCODEC_ERR_IMAGESIZEOUTOFRANGE for zero or absurd dimensions.
    static Status checkImageSize(uint32_t width, uint32_t height);
    // For formats whose compression ratio has a ceiling: a large image whose file is smaller
    // than the fewest bytes that could encode it is refused, also as out of range.
    static Status checkStoredSize(uint64_t decodedBytes, uint64_t minStoredBytes, uint64_t fileSize);
};

}  // namespace imaging::codecs
