#pragma once
// DDS textures: uncompressed formats and BC1-BC3, every array element, face, mip level and
// depth slice a frame of its own, with the texture parameters as the container's details.
#include <memory>
#include <span>

#include "platform/imaging/codecs/CachingDecoder.h"
#include "platform/imaging/codecs/DdsFacts.h"

namespace imaging::codecs {

class DdsDecoder final : public CachingDecoder {
public:
    static bool sniff(std::span<const std::uint8_t> head);
    static Result<std::unique_ptr<Decoder>> open(std::shared_ptr<ByteSource> source);

    const DdsParameters& parameters() const { return std::get<DdsParameters>(m_container.details); }
    // The frame that holds (array element, mip level, depth slice), as the texture API addresses it;
    // E_INVALIDARG outside the texture.
    Result<std::uint32_t> frameIndex(std::uint32_t arrayIndex, std::uint32_t mipLevel, std::uint32_t sliceIndex) const;

protected:
    Status decodeNative(std::uint32_t frame, std::uint8_t* dst, std::size_t stride) override;

private:
    using CachingDecoder::CachingDecoder;
    Status readHeader();
    Status addFrames(PixelLayout layout, std::uint64_t dataStart);
};

}  // namespace imaging::codecs
