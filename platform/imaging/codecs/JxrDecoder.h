#pragma once
// JPEG XR through jxrlib: the image in its stored pixel format, half and float formats
// included, which are the way to high-precision and HDR bitmaps.
#include <memory>
#include <span>
#include <vector>

#include "platform/imaging/codecs/CachingDecoder.h"

namespace imaging::codecs {

class JxrDecoder final : public CachingDecoder {
public:
    static bool sniff(std::span<const std::uint8_t> head);
    static Result<std::unique_ptr<Decoder>> open(std::shared_ptr<ByteSource> source);

protected:
    Status decodeNative(std::uint32_t frame, std::uint8_t* dst, std::size_t stride) override;

private:
    using CachingDecoder::CachingDecoder;
    Status readHeader();

    std::vector<std::uint8_t> m_storage;
    std::span<const std::uint8_t> m_bytes;
};

}  // namespace imaging::codecs
