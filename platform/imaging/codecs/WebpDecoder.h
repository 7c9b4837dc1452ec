#pragma once
// WebP through libwebp and its demux library: a still image or every frame of an animation,
// each delivered whole (composed on the canvas) as 32bppBGRA, or straight into 32bppPBGRA.
#include <memory>
#include <span>
#include <vector>

#include "platform/imaging/codecs/CachingDecoder.h"

struct WebPDemuxer;
struct WebPAnimDecoder;

namespace imaging::codecs {

class WebpDecoder final : public CachingDecoder {
public:
    static bool sniff(std::span<const std::uint8_t> head);
    static Result<std::unique_ptr<Decoder>> open(std::shared_ptr<ByteSource> source);
    ~WebpDecoder() override;

protected:
    Status decodeNative(std::uint32_t frame, std::uint8_t* dst, std::size_t stride) override;
    bool decodesTo(std::uint32_t frame, PixelLayout target) const override;
    Status decodeConverted(std::uint32_t frame, PixelLayout target, std::uint8_t* dst, std::size_t stride) override;

private:
    using CachingDecoder::CachingDecoder;
    Status readHeader();
    Status decode(std::uint32_t frame, bool premultiply, std::uint8_t* dst, std::size_t stride);
    Status decodeStill(bool premultiply, std::uint8_t* dst, std::size_t stride);
    Status decodeAnimated(std::uint32_t frame, bool premultiply, std::uint8_t* dst, std::size_t stride);

    std::vector<std::uint8_t> m_storage;
    std::span<const std::uint8_t> m_bytes;
    WebPDemuxer* m_demux = nullptr;
    WebPAnimDecoder* m_anim = nullptr;
    std::uint32_t m_nextFrame = 0;  // the frame the animation decoder produces next
};

}  // namespace imaging::codecs
