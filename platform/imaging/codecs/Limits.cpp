/*
 * Compares an image's claimed dimensions and pixel bytes with fixed caps, so a bad header fails
 * before memory is committed to it.
 */
#include "platform/imaging/codecs/Limits.h"

#include <string>

namespace imaging::codecs {

Status Limits::checkImageSize(std::uint32_t width, std::uint32_t height) {
    // The product is taken in 64 bits, so it cannot wrap: 131072x2048 is exactly maxPixels and
    // passes, 131072x2049 fails.
    if (width == 0 || height == 0 || width > maxDimension || height > maxDimension ||
        std::uint64_t{width} * height > maxPixels) {
        return {WINCODEC_ERR_IMAGESIZEOUTOFRANGE,
                "image size " + std::to_string(width) + "x" + std::to_string(height) + " is out of range"};
    }
    return Status::ok();
}

Status Limits::checkStoredSize(std::uint64_t decodedBytes, std::uint64_t minStoredBytes, std::uint64_t fileSize) {
    // Both conditions must hold, so an image of 16 MiB or less passes whatever the file size.
    if (decodedBytes > storedSizeFloorBytes && minStoredBytes > fileSize) {
        return {WINCODEC_ERR_IMAGESIZEOUTOFRANGE, "a " + std::to_string(fileSize) + "-byte file cannot hold " +
                                                      std::to_string(decodedBytes) + " bytes of pixels"};
    }
    return Status::ok();
}

}  // namespace imaging::codecs
