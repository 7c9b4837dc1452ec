#pragma once
// Icons and cursors: one 32bppBGRA frame per directory entry, each a bitmap or a PNG.
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "platform/imaging/codecs/CachingDecoder.h"
#include "platform/imaging/codecs/DibImage.h"

namespace imaging::codecs {

class IcoDecoder final : public CachingDecoder {
public:
    static bool sniff(std::span<const std::uint8_t> head);
    static Result<std::unique_ptr<Decoder>> open(std::shared_ptr<ByteSource> source);

protected:
    Status decodeNative(std::uint32_t frame, std::uint8_t* dst, std::size_t stride) override;

private:
    using CachingDecoder::CachingDecoder;
    Status readEntries();

    struct Entry {
        std::shared_ptr<ByteSource> bytes;  // the entry's own bytes
        std::unique_ptr<Decoder> png;       // set for PNG entries
        std::optional<DibImage> dib;        // else a bitmap
    };
    std::vector<Entry> m_entries;
};

}  // namespace imaging::codecs
