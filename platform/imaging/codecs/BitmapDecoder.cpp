#include "platform/imaging/codecs/BitmapDecoder.h"

#include <cstring>

namespace imaging::codecs {

std::unique_ptr<Decoder> BitmapDecoder::make(CodecKind kind, FrameFacts facts, std::vector<uint8_t> pixels,
                                             size_t stride) {
    std::unique_ptr<BitmapDecoder> d(new BitmapDecoder());
    d->container_.codec = kind;
    d->container_.frameCount = 1;
    d->frames_.push_back(std::move(facts));
    d->pixels_ = std::move(pixels);
    d->stride_ = stride;
    return d;
}

Status BitmapDecoder::decodeNative(uint32_t, uint8_t* dst, size_t stride) {
    const FrameFacts& f = frames_[0];
    const size_t row = static_cast<size_t>(rowBytes(f.layout, f.width));
    for (uint32_t y = 0; y < f.height; ++y) std::memcpy(dst + y * stride, pixels_.data() + y * stride_, row);
    return Status::ok();
}

}  // namespace imaging::codecs
