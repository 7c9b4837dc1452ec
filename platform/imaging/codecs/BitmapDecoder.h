#pragma once
// A single frame already decoded into memory, served through the codec contract: what a
// container's embedded previews and thumbnails become once a library has decoded them.
#include <memory>
#include <vector>

#include "platform/imaging/codecs/CachingDecoder.h"

namespace imaging::codecs {

class BitmapDecoder final : public CachingDecoder {
public:
    // pixels holds facts.height rows of stride bytes in facts.layout.
    static std::unique_ptr<Decoder> make(CodecKind kind, FrameFacts facts, std::vector<std::uint8_t> pixels,
                                         std::size_t stride);

protected:
    Status decodeNative(std::uint32_t frame, std::uint8_t* dst, std::size_t stride) override;

private:
    BitmapDecoder() : CachingDecoder(nullptr) {}
    std::vector<std::uint8_t> m_pixels;
    std::size_t m_stride = 0;
};

}  // namespace imaging::codecs
