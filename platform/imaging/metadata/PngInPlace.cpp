#include <zlib.h>

#include <array>
#include <cstring>
#include <string_view>

#include "platform/imaging/metadata/InPlaceLayouts.h"
#include "platform/imaging/metadata/PngChunks.h"
#include "platform/imaging/wicapi/WicTypes.h"
#include "platform/runtime/error.h"

namespace imaging::metadata {
namespace {

constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
constexpr std::size_t kMaxChunks = 1 << 16;
// Keyword, its NUL, the compression flag and method, and the empty language and translation.
constexpr std::size_t kXmpHeader = kPngXmpKeyword.size() + 5;

struct Chunk {
    std::array<char, 4> type;
    std::uint64_t offset;  // of its length field
    std::uint32_t length;  // of its data
    bool isMetadata() const {
        const std::string_view t(type.data(), 4);
        return t == "tEXt" || t == "zTXt" || t == "iTXt" || t == "tIME" || t == "eXIf";
    }
    std::uint64_t end() const { return offset + 12 + length; }
};

std::uint32_t be32(const std::uint8_t* b) { return std::uint32_t{b[0]} << 24 | b[1] << 16 | b[2] << 8 | b[3]; }

void putBe32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

bool sameChunks(const std::vector<PngChunk>& a, const std::vector<PngChunk>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].name != b[i].name || a[i].data != b[i].data) return false;
    return true;
}

std::size_t bytesOf(const std::vector<PngChunk>& chunks) {
    std::size_t n = 0;
    for (const PngChunk& c : chunks) n += 12 + c.data.size();
    return n;
}

class PngLayout final : public InPlaceLayout {
public:
    PngLayout(IStream* stream, std::vector<Chunk> chunks) : m_stream(stream), m_chunks(std::move(chunks)) {}

    std::vector<Patch> patches(const MetadataBlock& edited, const MetadataBlock& original) const override {
        if (sameChunks(pngMetadataChunks(edited), pngMetadataChunks(original))) return {};
        const Chunk* first = nullptr;
        const Chunk* last = nullptr;
        bool imageData = false;
        for (const Chunk& c : m_chunks) {
            const std::string_view type(c.type.data(), 4);
            if (type == "IDAT") imageData = true;
            if (!c.isMetadata()) continue;
            // Text after the image data cannot join the run before it without moving the image.
            if (imageData) rt::throw_hresult(WINCODEC_ERR_UNSUPPORTEDOPERATION);
            if (!first) first = &c;
            last = &c;
        }
        if (!first) rt::throw_hresult(WINCODEC_ERR_TOOMUCHMETADATA);
        Patch span{first->offset, {}};
        std::size_t kept = 0;
        for (const Chunk& c : m_chunks)
            if (c.offset >= first->offset && c.offset <= last->offset && !c.isMetadata()) {
                const auto bytes = readAt(m_stream, c.offset, 12 + std::size_t{c.length});
                span.bytes.insert(span.bytes.end(), bytes.begin(), bytes.end());
                kept += bytes.size();
            }
        const std::uint64_t length = last->end() - first->offset;
        // What the chunks other than the packet's take, and the packet the rest.
        const std::size_t others = kept + bytesOf(pngMetadataChunks(edited, 0));
        if (others + 12 + kXmpHeader > length) rt::throw_hresult(WINCODEC_ERR_TOOMUCHMETADATA);
        const auto chunks = pngMetadataChunks(edited, static_cast<std::size_t>(length - others - 12 - kXmpHeader));
        if (kept + bytesOf(chunks) != length) rt::throw_hresult(WINCODEC_ERR_TOOMUCHMETADATA);
        for (const PngChunk& c : chunks) {
            putBe32(span.bytes, static_cast<std::uint32_t>(c.data.size()));
            const std::size_t typeAt = span.bytes.size();
            span.bytes.insert(span.bytes.end(), c.name.begin(), c.name.begin() + 4);
            span.bytes.insert(span.bytes.end(), c.data.begin(), c.data.end());
            const uLong crc = crc32(0, span.bytes.data() + typeAt, static_cast<uInt>(4 + c.data.size()));
            putBe32(span.bytes, static_cast<std::uint32_t>(crc));
        }
        return {std::move(span)};
    }

private:
    IStream* m_stream;
    std::vector<Chunk> m_chunks;
};

std::vector<Chunk> scanPng(IStream* stream) {
    std::uint8_t signature[8];
    readAt(stream, 0, signature, 8);
    if (std::memcmp(signature, kSignature, 8) != 0) rt::throw_hresult(WINCODEC_ERR_BADHEADER);
    const std::uint64_t size = streamSize(stream);
    std::vector<Chunk> chunks;
    for (std::uint64_t at = 8; at + 12 <= size && chunks.size() < kMaxChunks;) {
        std::uint8_t head[8];
        readAt(stream, at, head, 8);
        Chunk c{{char(head[4]), char(head[5]), char(head[6]), char(head[7])}, at, be32(head)};
        if (c.length > 0x7FFFFFFF || c.end() > size) break;
        chunks.push_back(c);
        if (std::string_view(c.type.data(), 4) == "IEND") break;
        at = c.end();
    }
    return chunks;
}

}  // namespace

std::unique_ptr<InPlaceLayout> pngLayout(IStream* stream) {
    return std::make_unique<PngLayout>(stream, scanPng(stream));
}

}  // namespace imaging::metadata
