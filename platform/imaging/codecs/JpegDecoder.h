#pragma once
// JPEG through libjpeg-turbo: gray, YCbCr/RGB and CMYK/YCCK frames, with EXIF, XMP and ICC blocks.
#include <memory>
#include <span>

#include "platform/imaging/codecs/CachingDecoder.h"
#include "platform/imaging/codecs/ReducedFrame.h"
#include "platform/imaging/codecs/ScaledDecoding.h"

namespace imaging::codecs {

struct JpegSession;
class JpegPlanes;

class JpegDecoder final : public CachingDecoder, public ScaledDecoding {
public:
    static bool sniff(std::span<const std::uint8_t> head);
    static Result<std::unique_ptr<Decoder>> open(std::shared_ptr<ByteSource> source);

    // 1, 2, 4 and 8: the scalings whose inverse DCT skips the most work.
    std::span<const std::uint32_t> divisors(std::uint32_t frame) const override;
    Status copyScaledPixels(std::uint32_t frame, std::uint32_t divisor, PixelLayout target, const Rect* rect,
                            std::uint32_t stride, std::span<std::uint8_t> buffer) override;

protected:
    Status decodeNative(std::uint32_t frame, std::uint8_t* dst, std::size_t stride) override;
    bool decodesTo(std::uint32_t frame, PixelLayout target) const override;
    Status decodeConverted(std::uint32_t frame, PixelLayout target, std::uint8_t* dst, std::size_t stride) override;
    std::optional<Kept> keptAs(std::uint32_t frame, PixelLayout target) const override;
    Status decodeCompact(std::uint32_t frame, const CompactForm& form, std::uint8_t* dst) override;

private:
    using CachingDecoder::CachingDecoder;
    Status readHeader();
    void readMarkers(const JpegSession& session, FrameFacts& facts);
    // The frame at 1/divisor in target, which is the native layout or one decodesTo accepts.
    Status decode(PixelLayout target, std::uint32_t divisor, std::uint8_t* dst, std::size_t stride);

    bool m_invertInk = false;
    std::shared_ptr<const JpegPlanes> m_planes;  // when the colour frame is kept as its planes
    ReducedFrame m_reduced;
};

}  // namespace imaging::codecs
