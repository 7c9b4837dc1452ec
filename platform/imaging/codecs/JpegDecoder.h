#pragma once
// JPEG through libjpeg-turbo: gray, YCbCr/RGB and CMYK/YCCK frames, with EXIF, XMP and ICC blocks.
#include <memory>
#include <span>

#include "platform/imaging/codecs/CachingDecoder.h"

namespace imaging::codecs {

struct JpegSession;

class JpegDecoder final : public CachingDecoder {
public:
    static bool sniff(std::span<const uint8_t> head);
    static Result<std::unique_ptr<Decoder>> open(std::shared_ptr<ByteSource> source);

protected:
    Status decodeNative(uint32_t frame, uint8_t* dst, size_t stride) override;
    bool decodesTo(uint32_t frame, PixelLayout target) const override;
    Status decodeConverted(uint32_t frame, PixelLayout target, uint8_t* dst, size_t stride) override;

private:
    using CachingDecoder::CachingDecoder;
    Status readHeader();
    void readMarkers(const JpegSession& session, FrameFacts& facts);
    Status decode(int outSpace, bool invert, uint8_t* dst, size_t stride);

    bool invertInk_ = false;
};

}  // namespace imaging::codecs
