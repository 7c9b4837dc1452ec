#include <algorithm>
#include <cstring>

#include "platform/imaging/codecs/TiffDirectory.h"
#include "platform/imaging/metadata/InPlaceLayouts.h"
#include "platform/imaging/metadata/TiffWriter.h"
#include "platform/imaging/wicapi/WicTypes.h"
#include "platform/runtime/error.h"

namespace imaging::metadata {
namespace {

constexpr std::uint32_t kMaxPages = 4096;
constexpr std::uint16_t kMaxEntries = 4096;
constexpr std::uint16_t kSubIfds = 330;  // directories we do not rebuild

struct Range {
    std::uint64_t start, end;
    bool overlaps(const Range& o) const { return start < o.end && o.start < end; }
};

std::uint32_t le16(const std::uint8_t* b) { return std::uint32_t{b[0]} | std::uint32_t{b[1]} << 8; }
std::uint32_t le32(const std::uint8_t* b) { return le16(b) | le16(b + 2) << 16; }

std::vector<std::uint8_t> le32Bytes(std::uint32_t v) {
    return {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)};
}

[[noreturn]] void unsupported() { rt::throw_hresult(WINCODEC_ERR_UNSUPPORTEDOPERATION); }

// What one page's directories occupy: the directories, their values out of line, and the image
// data the page points to, which a rewrite must not touch.
class PageScan {
public:
    PageScan(IStream* stream, std::uint64_t size) : m_stream(stream), m_size(size) {}

    void directory(std::uint32_t offset, int depth) {
        if (depth > 3 || offset < 8 || offset + 2 > m_size) unsupported();
        std::uint8_t head[2];
        readAt(m_stream, offset, head, 2);
        const std::uint32_t count = le16(head);
        if (count == 0 || count > kMaxEntries || offset + 2 + 12ull * count + 4 > m_size) unsupported();
        const auto entries = readAt(m_stream, offset + 2, 12 * std::size_t{count} + 4);
        pieces.push_back({offset, offset + 2 + 12ull * count + 4});
        if (depth == 0) next = le32(entries.data() + 12 * count);
        std::vector<std::uint64_t> offsets, counts;
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::uint8_t* e = entries.data() + 12 * i;
            const std::uint32_t tag = le16(e), type = le16(e + 2), n = le32(e + 4);
            const std::uint64_t bytes = std::uint64_t{codecs::tiffTypeSize(static_cast<std::uint16_t>(type))} * n;
            if (tag == kSubIfds) unsupported();
            if (bytes > 4) {
                const std::uint32_t at = le32(e + 8);
                if (at + bytes > m_size) unsupported();
                pieces.push_back({at, at + bytes});
            }
            if (tag == codecs::TiffDirectory::kExifIfdTag || tag == codecs::TiffDirectory::kGpsIfdTag ||
                tag == codecs::TiffDirectory::kInteropIfdTag)
                directory(le32(e + 8), depth + 1);
            if (tag == 273 || tag == 324) offsets = values(e, type, n);
            if (tag == 279 || tag == 325) counts = values(e, type, n);
        }
        for (std::size_t i = 0; i < offsets.size() && i < counts.size(); ++i)
            imageData.push_back({offsets[i], offsets[i] + counts[i]});
    }

    std::vector<Range> pieces;
    std::vector<Range> imageData;
    std::uint32_t next = 0;

private:
    // A SHORT or LONG array, inline or where it points.
    std::vector<std::uint64_t> values(const std::uint8_t* entry, std::uint32_t type, std::uint32_t n) {
        const std::uint32_t size = type == 3 ? 2 : 4;
        if ((type != 3 && type != 4) || n > (1u << 20)) unsupported();
        const auto bytes = std::uint64_t{size} * n <= 4 ? std::vector<std::uint8_t>(entry + 8, entry + 12)
                                                        : readAt(m_stream, le32(entry + 8), size * std::size_t{n});
        std::vector<std::uint64_t> out(n);
        for (std::uint32_t i = 0; i < n; ++i) out[i] = size == 2 ? le16(&bytes[2 * i]) : le32(&bytes[4 * i]);
        return out;
    }

    IStream* m_stream;
    std::uint64_t m_size;
};

class TiffLayout final : public InPlaceLayout {
public:
    TiffLayout(std::uint64_t pointerAt, std::uint32_t ifd, std::uint32_t next, Range region)
        : m_pointerAt(pointerAt), m_ifd(ifd), m_next(next), m_region(region) {}

    std::vector<Patch> patches(const MetadataBlock& edited, const MetadataBlock& original) const override {
        const MetadataBlock* now = edited.findBlock(u"ifd", 0);
        const MetadataBlock* before = original.findBlock(u"ifd", 0);
        if (!now || !before) rt::throw_hresult(WINCODEC_ERR_TOOMUCHMETADATA);
        const auto base = static_cast<std::uint32_t>((m_region.start + 1) & ~std::uint64_t{1});  // word aligned
        if (buildIfdAt(*now, base, m_next) == buildIfdAt(*before, base, m_next)) return {};
        auto bytes = buildIfdAt(*now, base, m_next);
        if (base + bytes.size() > m_region.end) {
            // The packet gives up padding for what the rest outgrew, and a word for alignment.
            const std::size_t overflow = base + bytes.size() - m_region.end + 2, packet = xmpFieldSize(*now);
            if (packet <= overflow) rt::throw_hresult(WINCODEC_ERR_TOOMUCHMETADATA);
            bytes = buildIfdAt(*now, base, m_next, packet - overflow);
            if (base + bytes.size() > m_region.end) rt::throw_hresult(WINCODEC_ERR_TOOMUCHMETADATA);
        }
        Patch region{m_region.start, std::vector<std::uint8_t>(base - m_region.start, 0)};
        region.bytes.insert(region.bytes.end(), bytes.begin(), bytes.end());
        region.bytes.resize(static_cast<std::size_t>(m_region.end - m_region.start), 0);
        std::vector<Patch> patches{std::move(region)};
        if (base != m_ifd) patches.push_back({m_pointerAt, le32Bytes(base)});
        return patches;
    }

private:
    std::uint64_t m_pointerAt;
    std::uint32_t m_ifd;
    std::uint32_t m_next;
    Range m_region;
};

}  // namespace

std::unique_ptr<InPlaceLayout> tiffLayout(IStream* stream, std::uint32_t page) {
    std::uint8_t header[8];
    readAt(stream, 0, header, 8);
    // Only classic little-endian files: the directories are rebuilt in that byte order.
    if (header[0] != 'I' || header[1] != 'I' || le16(header + 2) != 42) unsupported();
    const std::uint64_t size = streamSize(stream);
    std::uint64_t pointerAt = 4;
    std::uint32_t ifd = le32(header + 4);
    std::vector<std::uint32_t> chain;
    for (std::uint32_t at = ifd; at != 0 && chain.size() < kMaxPages;) {
        if (std::find(chain.begin(), chain.end(), at) != chain.end() || at + 2 > size) break;
        chain.push_back(at);
        std::uint8_t count[2];
        readAt(stream, at, count, 2);
        const std::uint64_t nextAt = at + 2 + 12ull * le16(count);
        if (nextAt + 4 > size) break;
        std::uint8_t next[4];
        readAt(stream, nextAt, next, 4);
        if (chain.size() == page) pointerAt = nextAt;
        at = le32(next);
    }
    if (page >= chain.size()) unsupported();
    ifd = chain[page];
    PageScan scan(stream, size);
    scan.directory(ifd, 0);
    Range region{scan.pieces.front().start, scan.pieces.front().end};
    for (const Range& r : scan.pieces) region = {std::min(region.start, r.start), std::max(region.end, r.end)};
    for (const Range& data : scan.imageData)
        if (data.overlaps(region)) unsupported();
    for (std::uint32_t other : chain)
        if (other != ifd && other >= region.start && other < region.end) unsupported();
    if (region.start < 8 || (pointerAt >= region.start && pointerAt < region.end && pointerAt != 4)) unsupported();
    return std::make_unique<TiffLayout>(pointerAt, ifd, scan.next, region);
}

}  // namespace imaging::metadata
