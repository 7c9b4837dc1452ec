#pragma once
// The half of ScaledDecoding::copyScaledPixels that every codec with a reduced decode shares:
// argument checks, the whole reduced frame decoded straight into the caller's rows, and the last
// reduced frame a rectangle was asked of kept, so that its other rectangles are copies.
#include <cstdint>
#include <functional>
#include <span>

#include "platform/imaging/codecs/CachingDecoder.h"
#include "platform/imaging/codecs/ScaledDecoding.h"
#include "platform/runtime/large_buffer.h"

namespace imaging::codecs {

class ReducedFrame {
public:
    // Writes the frame at 1/divisor in a layout canDecodeTo accepts, rows stride bytes apart.
    using Decode =
        std::function<Status(std::uint32_t divisor, PixelLayout target, std::uint8_t* dst, std::size_t stride)>;

    // What copyScaledPixels answers for decoder's frame at 1/divisor, divisor one of offered.
    Status copy(CachingDecoder& decoder, std::span<const std::uint32_t> offered, std::uint32_t frame,
                std::uint32_t divisor, PixelLayout target, const Rect* rect, std::uint32_t stride,
                std::span<std::uint8_t> buffer, const Decode& decode);

private:
    std::uint32_t m_frame = 0;
    std::uint32_t m_divisor = 0;
    PixelLayout m_layout{};
    std::size_t m_stride = 0;
    rt::large_buffer m_pixels;
};

}  // namespace imaging::codecs
