#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>

#include "platform/imaging/codecs/JpegFacts.h"
#include "platform/imaging/metadata/EmbeddedBlocks.h"
#include "platform/imaging/metadata/InPlaceLayouts.h"
#include "platform/imaging/metadata/MetadataFormats.h"
#include "platform/imaging/metadata/TiffWriter.h"
#include "platform/imaging/metadata/XmpPacket.h"
#include "platform/imaging/wicapi/WicTypes.h"
#include "platform/runtime/error.h"

namespace imaging::metadata {
namespace {

constexpr std::string_view kExifId{"Exif\0\0", 6};
constexpr std::size_t kMaxSegments = 4096;  // before the scan; more is not a JPEG we edit
constexpr std::size_t kMaxPayload = 0xFFFF - 2;

enum class Kind : std::uint8_t { Other, Exif, Xmp, Irb, Comment };

struct Segment {
    Kind kind;
    std::uint8_t marker;
    std::uint32_t index;   // the n-th comment
    std::uint64_t offset;  // of the payload, after the marker and length
    std::size_t length;    // of the payload
};

bool startsWith(const std::vector<std::uint8_t>& bytes, std::string_view id) {
    return bytes.size() >= id.size() && std::memcmp(bytes.data(), id.data(), id.size()) == 0;
}

const MetadataBlock* blockAt(const MetadataBlock& tree, std::initializer_list<std::u16string_view> path,
                             std::uint32_t index = 0) {
    const MetadataBlock* at = &tree;
    for (std::u16string_view name : path) {
        if (!at) return nullptr;
        at = at->findBlock(name, name == *(path.end() - 1) ? index : 0);
    }
    return at;
}

std::vector<std::uint8_t> joined(std::string_view id, const std::vector<std::uint8_t>& body) {
    std::vector<std::uint8_t> out(id.begin(), id.end());
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// A metadata segment's payload as the tree has it, at its natural size; XMP with exactly
// xmpLength bytes when given (empty when it cannot fit them).
std::vector<std::uint8_t> naturalPayload(const Segment& s, const MetadataBlock& tree,
                                         std::optional<std::size_t> xmpLength = std::nullopt) {
    switch (s.kind) {
        case Kind::Exif: {
            const MetadataBlock* ifd = blockAt(tree, {u"app1", u"ifd"});
            std::vector<std::uint8_t> tiff = ifd ? buildTiff(*ifd) : std::vector<std::uint8_t>{};
            if (tiff.empty()) tiff = {'I', 'I', 42, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0};  // one empty IFD
            return joined(kExifId, tiff);
        }
        case Kind::Xmp: {
            const MetadataBlock* xmp = tree.findBlock(u"xmp", 0);
            const MetadataBlock empty(GUID_MetadataFormatXMP, u"xmp");
            if (xmpLength && *xmpLength < codecs::kJpegXmpId.size()) return {};
            auto packet = serializeXmp(
                xmp ? *xmp : empty, xmpLength ? std::optional(*xmpLength - codecs::kJpegXmpId.size()) : std::nullopt);
            return packet.empty() ? packet : joined(codecs::kJpegXmpId, packet);
        }
        case Kind::Irb: {
            const MetadataBlock* irb = blockAt(tree, {u"app13", u"irb"});
            return joined(codecs::kJpegPhotoshopId, irb ? serializeIrb(*irb) : std::vector<std::uint8_t>{});
        }
        case Kind::Comment: {
            const MetadataBlock* com = blockAt(tree, {u"com"}, s.index);
            const MetadataItem* text = com ? com->findItem(PropValue::wide(u"TextEntry")) : nullptr;
            std::string_view comment;
            if (text && text->value.type() == VT_LPSTR && text->value.get().pszVal) comment = text->value.get().pszVal;
            return {comment.begin(), comment.end()};
        }
        case Kind::Other: break;
    }
    return {};
}

// The payload inside its own segment, padded to its length; empty when it cannot fit.
std::vector<std::uint8_t> payloadOf(const Segment& s, const MetadataBlock& tree) {
    auto bytes = naturalPayload(s, tree, s.length);
    if (bytes.size() > s.length || (bytes.empty() && s.kind == Kind::Xmp)) return {};
    bytes.resize(s.length, 0);
    return bytes;
}

// Whether the edited tree holds a block the file has no segment for.
bool addsBlocks(const MetadataBlock& edited, const MetadataBlock& original) {
    for (std::u16string_view name : {u"app1", u"xmp", u"app13"})
        if (edited.findBlock(name, 0) && !original.findBlock(name, 0)) return true;
    std::uint32_t comments = 0;
    while (edited.findBlock(u"com", comments)) ++comments;
    return comments > 0 && !original.findBlock(u"com", comments - 1);
}

void putSegment(std::vector<std::uint8_t>& out, std::uint8_t marker, const std::vector<std::uint8_t>& payload) {
    const std::size_t length = payload.size() + 2;
    out.insert(out.end(), {0xFF, marker, std::uint8_t(length >> 8), std::uint8_t(length)});
    out.insert(out.end(), payload.begin(), payload.end());
}

class JpegLayout final : public InPlaceLayout {
public:
    JpegLayout(IStream* stream, std::vector<Segment> segments) : m_stream(stream), m_segments(std::move(segments)) {}

    std::vector<Patch> patches(const MetadataBlock& edited, const MetadataBlock& original) const override {
        if (addsBlocks(edited, original)) rt::throw_hresult(WINCODEC_ERR_TOOMUCHMETADATA);
        std::vector<Patch> patches;
        bool fits = true;
        for (const Segment& s : m_segments) {
            if (s.kind == Kind::Other) continue;
            // A block rebuilt the same from both trees was not changed, and its bytes stay as they are.
            // Compared at their natural sizes: two that both outgrow the segment are not the same.
            if (naturalPayload(s, edited) == naturalPayload(s, original)) continue;
            auto now = payloadOf(s, edited);
            if (now.empty() && s.length > 0) fits = false;
            patches.push_back({s.offset, std::move(now)});
        }
        if (fits) return merged(std::move(patches));
        return {respan(edited, original)};
    }

private:
    // One write over the changed segments, the bytes between them as they are.
    std::vector<Patch> merged(std::vector<Patch> patches) const {
        if (patches.empty()) return {};
        std::uint64_t first = patches.front().offset, end = 0;
        for (const Patch& p : patches) {
            first = std::min(first, p.offset);
            end = std::max<std::uint64_t>(end, p.offset + p.bytes.size());
        }
        Patch span{first, readAt(m_stream, first, static_cast<std::size_t>(end - first))};
        for (const Patch& p : patches)
            std::copy(p.bytes.begin(), p.bytes.end(), span.bytes.begin() + (p.offset - first));
        return {std::move(span)};
    }

    // The run from the first metadata segment to the last laid out again: other segments as they
    // are, metadata at its natural size, and the XMP packet padded to what is left.
    Patch respan(const MetadataBlock& edited, const MetadataBlock& original) const {
        const Segment* firstMeta = nullptr;
        const Segment* lastMeta = nullptr;
        const Segment* xmp = nullptr;
        for (const Segment& s : m_segments) {
            if (s.kind == Kind::Other) continue;
            if (!firstMeta) firstMeta = &s;
            lastMeta = &s;
            if (s.kind == Kind::Xmp) xmp = &s;
        }
        if (!xmp) rt::throw_hresult(WINCODEC_ERR_TOOMUCHMETADATA);
        const std::uint64_t start = firstMeta->offset - 4, end = lastMeta->offset + lastMeta->length;
        std::size_t others = 0;
        std::vector<std::vector<std::uint8_t>> payloads;
        for (const Segment& s : m_segments) {
            if (s.offset < firstMeta->offset || s.offset > lastMeta->offset) continue;
            // Segments the edit left alone keep their bytes (an unchanged EXIF its byte order and
            // thumbnail).
            std::vector<std::uint8_t> payload;
            if (s.kind != Kind::Xmp) payload = naturalPayload(s, edited);
            if (s.kind == Kind::Other || (s.kind != Kind::Xmp && payload == naturalPayload(s, original)))
                payload = readAt(m_stream, s.offset, s.length);
            payloads.push_back(std::move(payload));
            if (payloads.back().size() > kMaxPayload) rt::throw_hresult(WINCODEC_ERR_TOOMUCHMETADATA);
            others += 4 + payloads.back().size();
        }
        const std::uint64_t spanLength = end - start;
        if (others >= spanLength || spanLength - others > kMaxPayload) rt::throw_hresult(WINCODEC_ERR_TOOMUCHMETADATA);
        const auto packet = naturalPayload(*xmp, edited, static_cast<std::size_t>(spanLength - others));
        if (packet.empty()) rt::throw_hresult(WINCODEC_ERR_TOOMUCHMETADATA);
        Patch span{start, {}};
        std::size_t i = 0;
        for (const Segment& s : m_segments) {
            if (s.offset < firstMeta->offset || s.offset > lastMeta->offset) continue;
            putSegment(span.bytes, s.marker, s.kind == Kind::Xmp ? packet : payloads[i]);
            ++i;
        }
        return span;
    }

    IStream* m_stream;
    std::vector<Segment> m_segments;
};

// Every segment before the first scan, and which of them hold the metadata the decoder read.
std::vector<Segment> scanJpeg(IStream* stream) {
    std::vector<Segment> segments;
    std::uint8_t head[2];
    readAt(stream, 0, head, 2);
    if (head[0] != 0xFF || head[1] != 0xD8) rt::throw_hresult(WINCODEC_ERR_BADHEADER);
    const std::uint64_t size = streamSize(stream);
    std::uint64_t at = 2;
    bool exif = false, xmp = false, irb = false;
    std::uint32_t comments = 0;
    for (std::size_t n = 0; n < kMaxSegments && at + 4 <= size; ++n) {
        std::uint8_t marker[4];
        readAt(stream, at, marker, 2);
        if (marker[0] != 0xFF) break;
        if (marker[1] == 0xFF) {  // fill byte
            ++at;
            continue;
        }
        if (marker[1] == 0xDA || marker[1] == 0xD9) break;
        if (marker[1] == 0x01 || (marker[1] >= 0xD0 && marker[1] <= 0xD7)) {
            at += 2;
            continue;
        }
        readAt(stream, at + 2, marker + 2, 2);
        const std::size_t length = std::size_t{marker[2]} << 8 | marker[3];
        const std::uint64_t payload = at + 4;
        if (length < 2 || payload + length - 2 > size) break;
        at = payload + length - 2;
        const std::uint8_t m = marker[1];
        Segment segment{Kind::Other, m, 0, payload, length - 2};
        if (m == 0xE1 || m == 0xED || m == 0xFE) {
            const auto bytes = readAt(stream, payload, length - 2);
            // The first segment of each kind is the one the decoder read, and so the one edited.
            if (m == 0xE1 && !exif && startsWith(bytes, kExifId)) {
                segment.kind = Kind::Exif;
                exif = true;
            } else if (m == 0xE1 && !xmp && startsWith(bytes, codecs::kJpegXmpId)) {
                segment.kind = Kind::Xmp;
                xmp = true;
            } else if (m == 0xED && !irb && startsWith(bytes, codecs::kJpegPhotoshopId)) {
                segment.kind = Kind::Irb;
                irb = true;
            } else if (m == 0xFE) {
                segment.kind = Kind::Comment;
                segment.index = comments++;
            }
        }
        segments.push_back(segment);
    }
    return segments;
}

}  // namespace

std::unique_ptr<InPlaceLayout> jpegLayout(IStream* stream) {
    return std::make_unique<JpegLayout>(stream, scanJpeg(stream));
}

}  // namespace imaging::metadata
