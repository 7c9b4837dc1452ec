#pragma once
// Windows bitmaps: core, info, V4 and V5 headers; indexed, RLE, 16/24/32-bit and bit-field rows.
#include <memory>
#include <optional>
#include <span>

#include "platform/imaging/codecs/CachingDecoder.h"
#include "platform/imaging/codecs/DibImage.h"

namespace imaging::codecs {

class BmpDecoder final : public CachingDecoder {
public:
    static bool sniff(std::span<const std::uint8_t> head);
    static Result<std::unique_ptr<Decoder>> open(std::shared_ptr<ByteSource> source);

protected:
    Status decodeNative(std::uint32_t frame, std::uint8_t* dst, std::size_t stride) override;

private:
    using CachingDecoder::CachingDecoder;
    std::optional<DibImage> m_dib;
};

}  // namespace imaging::codecs
