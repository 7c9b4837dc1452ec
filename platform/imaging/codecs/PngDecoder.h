#pragma once
// PNG through libpng: every colour type and bit depth in the platform's matching layout.
#include <memory>
#include <span>

#include "platform/imaging/codecs/CachingDecoder.h"

namespace imaging::codecs {

class PngDecoder final : public CachingDecoder {
public:
    static bool sniff(std::span<const uint8_t> head);
    static Result<std::unique_ptr<Decoder>> open(std::shared_ptr<ByteSource> source);
    // Icons deliver every entry as 32bppBGRA, so their PNG entries use that as native layout.
    static Result<std::unique_ptr<Decoder>> openAsBgra(std::shared_ptr<ByteSource> source);

protected:
    Status decodeNative(uint32_t frame, uint8_t* dst, size_t stride) override;
    bool decodesTo(uint32_t frame, PixelLayout target) const override;
    Status decodeConverted(uint32_t frame, PixelLayout target, uint8_t* dst, size_t stride) override;

private:
    using CachingDecoder::CachingDecoder;
    static Result<std::unique_ptr<Decoder>> open(std::shared_ptr<ByteSource> source, bool bgra);
    Status readHeader(bool bgra);
    Status decode(PixelLayout target, uint8_t* dst, size_t stride);
};

}  // namespace imaging::codecs
