#pragma once
// Camera raw files and DNG through libraw: the developed image (camera white balance, sRGB,
// 16 bits per channel) as the one frame, as stored without the camera's rotation, which is
// reported as the orientation instead. The embedded image libraw exposes serves as the
// preview and as the thumbnails.
#include <memory>
#include <span>
#include <vector>

#include "platform/imaging/codecs/CachingDecoder.h"
#include "platform/imaging/codecs/EmbeddedImages.h"

namespace imaging::codecs {

class RawDecoder final : public CachingDecoder, public EmbeddedImages {
public:
    // Raw formats with a signature of their own; TIFF-structured ones (DNG and the like) are
    // recognised by the TIFF codec, which hands DNG files here.
    static bool sniff(std::span<const std::uint8_t> head);
    static Result<std::unique_ptr<Decoder>> open(std::shared_ptr<ByteSource> source);

    Result<std::unique_ptr<Decoder>> preview() override;
    Result<std::unique_ptr<Decoder>> thumbnail() override { return preview(); }
    Result<std::unique_ptr<Decoder>> frameThumbnail(std::uint32_t frame) override;

protected:
    Status decodeNative(std::uint32_t frame, std::uint8_t* dst, std::size_t stride) override;

private:
    using CachingDecoder::CachingDecoder;
    Status readHeader();

    std::vector<std::uint8_t> m_storage;
    std::span<const std::uint8_t> m_bytes;
};

}  // namespace imaging::codecs
