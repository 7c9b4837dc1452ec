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
    static bool sniff(std::span<const uint8_t> head);
    static Result<std::unique_ptr<Decoder>> open(std::shared_ptr<ByteSource> source);

    const DdsParameters& parameters() const { return std::get<DdsParameters>(m_container.details); }
    // The frame that holds (array element, mip level, depth slice), as the texture API addresses it;
    // E_INVALIDARG outside the texture.
    Result<uint32_t> frameIndex(uint32_t arrayIndex, uint32_t mipLevel, uint32_t sliceIndex) const;

protected:
    Status decodeNative(uint32_t frame, uint8_t* dst, size_t stride) override;

private:
    using CachingDecoder::CachingDecoder;
    Status readHeader();
    Status addFrames(PixelLayout layout, uint64_t dataStart);
};

}  // namespace imaging::codecs
