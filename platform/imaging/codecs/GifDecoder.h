#pragma once
// GIF through giflib: each image is its own 8bppIndexed frame at its stored position and size,
// with every block kept for the metadata readers. Frames are not composed here.
#include <memory>
#include <span>

#include "platform/imaging/codecs/CachingDecoder.h"

namespace imaging::codecs {

class GifDecoder final : public CachingDecoder {
public:
    static bool sniff(std::span<const std::uint8_t> head);
    static Result<std::unique_ptr<Decoder>> open(std::shared_ptr<ByteSource> source);

protected:
    Status decodeNative(std::uint32_t frame, std::uint8_t* dst, std::size_t stride) override;

private:
    using CachingDecoder::CachingDecoder;
    Status scan();

    std::uint64_t m_prefixBytes = 0;  // signature, screen descriptor and global colour table
};

}  // namespace imaging::codecs
