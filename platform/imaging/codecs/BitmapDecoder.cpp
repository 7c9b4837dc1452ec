/*
 * Presents pixels that are already decoded as a one-frame Decoder: make stores them with their
 * facts and stride, and decodeNative copies the rows out on request.
 */
#include "platform/imaging/codecs/BitmapDecoder.h"

#include <cstring>

namespace imaging::codecs {

std::unique_ptr<Decoder> BitmapDecoder::make(CodecKind kind, FrameFacts facts, std::vector<std::uint8_t> pixels,
                                             std::size_t stride) {
    std::unique_ptr<BitmapDecoder> d(new BitmapDecoder());
    d->m_container.codec = kind;
    d->m_container.frameCount = 1;
    d->m_frames.push_back(std::move(facts));
    d->m_pixels = std::move(pixels);
    d->m_stride = stride;
    return d;
}

Status BitmapDecoder::decodeNative(std::uint32_t, std::uint8_t* dst, std::size_t stride) {
    const FrameFacts& f = m_frames[0];
    const std::size_t row = static_cast<std::size_t>(rowBytes(f.layout, f.width));
    // Copies row by row because the two strides may differ; padding after each row in dst is left
    // untouched.
    for (std::uint32_t y = 0; y < f.height; ++y) std::memcpy(dst + y * stride, m_pixels.data() + y * m_stride, row);
    return Status::ok();
}

}  // namespace imaging::codecs
