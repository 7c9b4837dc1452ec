#pragma once
// PNG through libpng: every colour type and bit depth in the platform's matching layout.
#include <memory>
#include <span>

#include "platform/imaging/codecs/CachingDecoder.h"

namespace imaging::codecs {

class PngDecoder final : public CachingDecoder {
public:
    static bool sniff(std::span<const std::uint8_t> head);
    static Result<std::unique_ptr<Decoder>> open(std::shared_ptr<ByteSource> source);
    // Icons deliver every entry as 32bppBGRA, so their PNG entries use that as native layout.
    static Result<std::unique_ptr<Decoder>> openAsBgra(std::shared_ptr<ByteSource> source);

protected:
    Status decodeNative(std::uint32_t frame, std::uint8_t* dst, std::size_t stride) override;
    bool decodesTo(std::uint32_t frame, PixelLayout target) const override;
    Status decodeConverted(std::uint32_t frame, PixelLayout target, std::uint8_t* dst, std::size_t stride) override;

private:
    using CachingDecoder::CachingDecoder;
    static Result<std::unique_ptr<Decoder>> open(std::shared_ptr<ByteSource> source, bool bgra);
    Status readHeader(bool bgra);
    Status decode(PixelLayout target, std::uint8_t* dst, std::size_t stride);
};

}  // namespace imaging::codecs
