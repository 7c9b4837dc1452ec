#pragma once
// WebP through libwebp and its demux library: a still image or every frame of an animation,
// each delivered whole (composed on the canvas) as 32bppBGRA, or straight into 32bppPBGRA; a
// still image also at 1/2, 1/4 and 1/8 of its size.
#include <memory>
#include <span>
#include <vector>

#include "platform/imaging/codecs/CachingDecoder.h"
#include "platform/imaging/codecs/ReducedFrame.h"
#include "platform/imaging/codecs/ScaledDecoding.h"

struct WebPDemuxer;
struct WebPAnimDecoder;

namespace imaging::codecs {

class WebpDecoder final : public CachingDecoder, public ScaledDecoding {
public:
    static bool sniff(std::span<const std::uint8_t> head);
    static Result<std::unique_ptr<Decoder>> open(std::shared_ptr<ByteSource> source);
    ~WebpDecoder() override;

    // 1, 2, 4 and 8 for a still image (libwebp scales each row as it emits it), none for an animation.
    std::span<const std::uint32_t> divisors(std::uint32_t frame) const override;
    Status copyScaledPixels(std::uint32_t frame, std::uint32_t divisor, PixelLayout target, const Rect* rect,
                            std::uint32_t stride, std::span<std::uint8_t> buffer) override;

protected:
    Status decodeNative(std::uint32_t frame, std::uint8_t* dst, std::size_t stride) override;
    bool decodesTo(std::uint32_t frame, PixelLayout target) const override;
    Status decodeConverted(std::uint32_t frame, PixelLayout target, std::uint8_t* dst, std::size_t stride) override;

private:
    using CachingDecoder::CachingDecoder;
    Status readHeader();
    Status decode(std::uint32_t frame, bool premultiply, std::uint8_t* dst, std::size_t stride);
    Status decodeStill(std::uint32_t divisor, bool premultiply, std::uint8_t* dst, std::size_t stride);
    Status decodeAnimated(std::uint32_t frame, bool premultiply, std::uint8_t* dst, std::size_t stride);

    std::vector<std::uint8_t> m_storage;
    std::span<const std::uint8_t> m_bytes;
    WebPDemuxer* m_demux = nullptr;
    WebPAnimDecoder* m_anim = nullptr;
    std::uint32_t m_nextFrame = 0;  // the frame the animation decoder produces next
    ReducedFrame m_reduced;
};

}  // namespace imaging::codecs
