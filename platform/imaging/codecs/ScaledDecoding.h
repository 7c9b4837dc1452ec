#pragma once
// Codecs that can decode a frame at a fraction of its size, for much less than the whole decode
// costs (JPEG's scaled inverse DCT), also derive from this; callers reach it with dynamic_cast,
// as they do EmbeddedImages.
#include <cstdint>
#include <span>

#include "platform/imaging/codecs/Decoder.h"

namespace imaging::codecs {

class ScaledDecoding {
public:
    virtual ~ScaledDecoding() = default;

    // The divisors the frame decodes at, 1 first; empty when it cannot be scaled.
    virtual std::span<const std::uint32_t> divisors(std::uint32_t frame) const = 0;
    // Rows of rect (null: all of it) of the frame decoded at 1/divisor of its size, each side as
    // scaledExtent gives it, in target (a layout canDecodeTo accepts), rows stride bytes apart.
    // Rectangles come from the reduced frame decoded once and kept; the whole of it goes
    // straight into the caller's rows. E_INVALIDARG for a divisor not offered.
    virtual Status copyScaledPixels(std::uint32_t frame, std::uint32_t divisor, PixelLayout target, const Rect* rect,
                                    std::uint32_t stride, std::span<std::uint8_t> buffer) = 0;
};

// A side of extent pixels decoded at 1/divisor, rounded up as libjpeg rounds it.
constexpr std::uint32_t scaledExtent(std::uint32_t extent, std::uint32_t divisor) {
    return static_cast<std::uint32_t>((std::uint64_t{extent} + divisor - 1) / divisor);
}

}  // namespace imaging::codecs
