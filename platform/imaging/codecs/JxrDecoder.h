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
    static bool sniff(std::span<const uint8_t> head);
    static Result<std::unique_ptr<Decoder>> open(std::shared_ptr<ByteSource> source);

protected:
    Status decodeNative(uint32_t frame, uint8_t* dst, size_t stride) override;

private:
    using CachingDecoder::CachingDecoder;
    Status readHeader();

    std::vector<uint8_t> m_storage;
    std::span<const uint8_t> m_bytes;
};

}  // namespace imaging::codecs
