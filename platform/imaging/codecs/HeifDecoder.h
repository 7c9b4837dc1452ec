#pragma once
// HEIF and AVIF through libheif: the primary image as frame 0, further top-level images after
// it, and the primary image's first thumbnail. Pixels come out with the container's rotation,
// mirror and crop applied, so every frame reports orientation 1. Eight-bit images decode to
// 24bppRGB / 32bppRGBA; deeper ones to 48bppRGB / 64bppRGBA, or 32bppR10G10B10A2HDR10 when
// their nclx box says PQ transfer with BT.2020 primaries.
#include <memory>
#include <span>
#include <vector>

#include "platform/imaging/codecs/CachingDecoder.h"
#include "platform/imaging/codecs/EmbeddedImages.h"
#include "platform/imaging/codecs/HeifItemSizes.h"

struct heif_context;

namespace imaging::codecs {

class HeifDecoder final : public CachingDecoder, public EmbeddedImages {
public:
    static bool sniff(std::span<const std::uint8_t> head);
    static Result<std::unique_ptr<Decoder>> open(std::shared_ptr<ByteSource> source);
    ~HeifDecoder() override;

    Result<std::unique_ptr<Decoder>> preview() override;
    Result<std::unique_ptr<Decoder>> thumbnail() override;
    Result<std::unique_ptr<Decoder>> frameThumbnail(std::uint32_t frame) override;

protected:
    Status decodeNative(std::uint32_t frame, std::uint8_t* dst, std::size_t stride) override;
    // Eight-bit frames go from libheif's rows straight into 32bppBGRA or 32bppPBGRA rows.
    bool decodesTo(std::uint32_t frame, PixelLayout target) const override;
    Status decodeConverted(std::uint32_t frame, PixelLayout target, std::uint8_t* dst, std::size_t stride) override;
    std::optional<Kept> keptAs(std::uint32_t frame, PixelLayout target) const override;

private:
    using CachingDecoder::CachingDecoder;
    Status readHeader();
    Status addFrame(std::uint32_t itemId);

    std::vector<std::uint8_t> m_storage;
    HeifItemSizes m_itemSizes;
    heif_context* m_context = nullptr;
    std::vector<std::uint32_t> m_items;  // the image item of each frame
};

}  // namespace imaging::codecs
