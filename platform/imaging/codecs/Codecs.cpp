/*
 * Picks a decoder by signature: openDecoder reads the first bytes, sniffCodec tries the catalogue
 * rows in order, and the first match opens the source.
 */
#include "platform/imaging/codecs/Codecs.h"

#include <algorithm>

namespace imaging::codecs {

std::span<const CodecEntry> codecTable() {
    // Rows without a decoder come last in the catalogue.
    static const auto decoders =
        std::ranges::count_if(kContainers, [](const ContainerRow& row) { return row.sniff != nullptr; });
    // Counted once, on the first call. Taking a prefix works only while rows with a null sniff
    // stay at the end of the catalogue.
    return kContainers.first(static_cast<std::size_t>(decoders));
}

const CodecEntry* findCodec(CodecKind kind) {
    const ContainerRow* row = containerOf(kind);
    return row && row->sniff ? row : nullptr;
}

const CodecEntry* sniffCodec(std::span<const std::uint8_t> head) {
    for (const CodecEntry& c : codecTable()) {
        if (c.sniff(head)) return &c;
    }
    return nullptr;
}

Result<std::unique_ptr<Decoder>> openDecoder(std::shared_ptr<ByteSource> source) {
    if (!source) return Status{E_POINTER, "no source"};
    std::uint8_t head[kSniffBytes] = {};
    const std::uint64_t start = source->position();
    const std::size_t n = source->read(head, sizeof head);
    source->seek(start);
    // Only the n bytes really read are passed on, so a short file is not matched against the zero
    // padding.
    const CodecEntry* codec = sniffCodec({head, n});
    if (!codec) return Status{WINCODEC_ERR_COMPONENTNOTFOUND, "no codec recognises the data"};
    return codec->open(std::move(source));
}

}  // namespace imaging::codecs
