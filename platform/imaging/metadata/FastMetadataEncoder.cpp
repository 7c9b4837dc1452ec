#include "platform/imaging/metadata/FastMetadataEncoder.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "platform/imaging/codecs/JpegFacts.h"
#include "platform/imaging/metadata/EmbeddedBlocks.h"
#include "platform/imaging/metadata/MetadataFormats.h"
#include "platform/imaging/metadata/TiffWriter.h"
#include "platform/imaging/metadata/XmpPacket.h"
#include "platform/imaging/wicapi/WicTypes.h"

namespace imaging::metadata {
namespace {

constexpr std::string_view kExifId{"Exif\0\0", 6};
constexpr std::size_t kMaxSegments = 4096;  // before the scan; more is not a JPEG we edit

[[nodiscard]] HRESULT readAt(IStream* stream, std::uint64_t offset, void* buffer, std::size_t size) {
    LARGE_INTEGER at{};
    at.QuadPart = static_cast<std::int64_t>(offset);
    if (const HRESULT hr = stream->Seek(at, STREAM_SEEK_SET, nullptr); hr < 0) return hr;
    ULONG read = 0;
    if (const HRESULT hr = stream->Read(buffer, static_cast<ULONG>(size), &read); hr < 0) return hr;
    return read == size ? S_OK : WINCODEC_ERR_BADHEADER;
}

[[nodiscard]] HRESULT writeAt(IStream* stream, std::uint64_t offset, const std::vector<std::uint8_t>& bytes) {
    LARGE_INTEGER at{};
    at.QuadPart = static_cast<std::int64_t>(offset);
    if (const HRESULT hr = stream->Seek(at, STREAM_SEEK_SET, nullptr); hr < 0) return hr;
    ULONG written = 0;
    if (const HRESULT hr = stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written); hr < 0) return hr;
    return written == bytes.size() ? S_OK : STG_E_WRITEFAULT;
}

bool startsWith(const std::vector<std::uint8_t>& bytes, std::string_view id) {
    return bytes.size() >= id.size() && std::memcmp(bytes.data(), id.data(), id.size()) == 0;
}

// The metadata segments before the first scan, where they lie.
std::vector<FastMetadataEncoder::Segment> scanJpeg(IStream* stream) {
    using Kind = FastMetadataEncoder::Kind;
    std::vector<FastMetadataEncoder::Segment> segments;
    std::uint8_t head[2];
    if (readAt(stream, 0, head, 2) < 0 || head[0] != 0xFF || head[1] != 0xD8) rt::throw_hresult(WINCODEC_ERR_BADHEADER);
    std::uint64_t at = 2;
    bool exif = false, xmp = false, irb = false;
    std::uint32_t comments = 0;
    for (std::size_t n = 0; n < kMaxSegments; ++n) {
        std::uint8_t marker[4];
        if (readAt(stream, at, marker, 2) < 0 || marker[0] != 0xFF) break;
        if (marker[1] == 0xFF) {  // fill byte
            ++at;
            continue;
        }
        if (marker[1] == 0xDA || marker[1] == 0xD9) break;
        if (marker[1] == 0x01 || (marker[1] >= 0xD0 && marker[1] <= 0xD7)) {
            at += 2;
            continue;
        }
        if (readAt(stream, at + 2, marker + 2, 2) < 0) break;
        const std::size_t length = std::size_t{marker[2]} << 8 | marker[3];
        if (length < 2) break;
        const std::uint64_t payload = at + 4;
        at = payload + length - 2;
        const std::uint8_t m = marker[1];
        if (m != 0xE1 && m != 0xED && m != 0xFE) continue;
        std::vector<std::uint8_t> bytes(length - 2);
        if (readAt(stream, payload, bytes.data(), bytes.size()) < 0) break;
        // The first segment of each kind is the one the decoder read, and so the one edited.
        if (m == 0xE1 && !exif && startsWith(bytes, kExifId)) {
            segments.push_back({Kind::Exif, 0, payload, bytes.size()});
            exif = true;
        } else if (m == 0xE1 && !xmp && startsWith(bytes, codecs::kJpegXmpId)) {
            segments.push_back({Kind::Xmp, 0, payload, bytes.size()});
            xmp = true;
        } else if (m == 0xED && !irb && startsWith(bytes, codecs::kJpegPhotoshopId)) {
            segments.push_back({Kind::Irb, 0, payload, bytes.size()});
            irb = true;
        } else if (m == 0xFE) {
            segments.push_back({Kind::Comment, comments++, payload, bytes.size()});
        }
    }
    return segments;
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

std::vector<std::uint8_t> padded(std::string_view id, std::vector<std::uint8_t> body, std::size_t length) {
    std::vector<std::uint8_t> out(id.begin(), id.end());
    out.insert(out.end(), body.begin(), body.end());
    if (out.size() > length) return {};
    out.resize(length, 0);
    return out;
}

// A segment's payload as the tree would have it, exactly its length; empty when it cannot fit.
std::vector<std::uint8_t> payloadOf(const FastMetadataEncoder::Segment& s, const MetadataBlock& tree) {
    using Kind = FastMetadataEncoder::Kind;
    switch (s.kind) {
        case Kind::Exif: {
            const MetadataBlock* ifd = blockAt(tree, {u"app1", u"ifd"});
            std::vector<std::uint8_t> tiff = ifd ? buildTiff(*ifd) : std::vector<std::uint8_t>{};
            if (tiff.empty()) tiff = {'I', 'I', 42, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0};  // one empty IFD
            return padded(kExifId, std::move(tiff), s.length);
        }
        case Kind::Xmp: {
            const MetadataBlock* xmp = tree.findBlock(u"xmp", 0);
            const MetadataBlock empty(GUID_MetadataFormatXMP, u"xmp");
            if (s.length < codecs::kJpegXmpId.size()) return {};
            auto packet = serializeXmp(xmp ? *xmp : empty, s.length - codecs::kJpegXmpId.size());
            return packet.empty() ? packet : padded(codecs::kJpegXmpId, std::move(packet), s.length);
        }
        case Kind::Irb: {
            const MetadataBlock* irb = blockAt(tree, {u"app13", u"irb"});
            return padded(codecs::kJpegPhotoshopId, irb ? serializeIrb(*irb) : std::vector<std::uint8_t>{}, s.length);
        }
        case Kind::Comment: {
            const MetadataBlock* com = blockAt(tree, {u"com"}, s.index);
            const MetadataItem* text = com ? com->findItem(PropValue::wide(u"TextEntry")) : nullptr;
            std::string_view comment;
            if (text && text->value.type() == VT_LPSTR && text->value.get().pszVal) comment = text->value.get().pszVal;
            return padded({}, std::vector<std::uint8_t>(comment.begin(), comment.end()), s.length);
        }
    }
    return {};
}

// Whether the edited tree holds a block the file has no segment for.
bool addsBlocks(const MetadataBlock& edited, const MetadataBlock& original) {
    for (std::u16string_view name : {u"app1", u"xmp", u"app13"})
        if (edited.findBlock(name, 0) && !original.findBlock(name, 0)) return true;
    std::uint32_t comments = 0;
    while (edited.findBlock(u"com", comments)) ++comments;
    return comments > 0 && !original.findBlock(u"com", comments - 1);
}

}  // namespace

HRESULT FastMetadataEncoder::create(IStream* stream, const rt::guid& containerFormat,
                                    std::shared_ptr<const MetadataBlock> frameTree,
                                    IWICFastMetadataEncoder** encoder) noexcept {
    if (!stream || !encoder) return E_INVALIDARG;
    *encoder = nullptr;
    if (containerFormat != GUID_ContainerFormatJpeg || !frameTree) return WINCODEC_ERR_UNSUPPORTEDOPERATION;
    return rt::impl::boundary([&] {
        auto segments = scanJpeg(stream);
        auto writer = MetadataQueryWriter::makeRoot(containerFormat, WriterScope::Frame, frameTree->clone());
        *encoder = rt::make_self<FastMetadataEncoder>(rt::com_ptr<IStream>(stream), std::move(segments),
                                                      std::move(frameTree), std::move(writer))
                       .detach();
    });
}

HRESULT FastMetadataEncoder::GetMetadataQueryWriter(IWICMetadataQueryWriter** writer) noexcept {
    if (!writer) return E_INVALIDARG;
    *writer = rt::com_ptr<MetadataQueryWriter>(m_writer).detach();
    return S_OK;
}

HRESULT FastMetadataEncoder::Commit() noexcept {
    std::lock_guard lock(m_lock);
    if (m_committed) return WINCODEC_ERR_WRONGSTATE;
    return rt::impl::boundary([&] {
        const auto edited = m_writer->snapshot();
        if (addsBlocks(*edited, *m_original)) rt::throw_hresult(WINCODEC_ERR_TOOMUCHMETADATA);
        struct Patch {
            std::uint64_t offset;
            std::vector<std::uint8_t> bytes;
        };
        std::vector<Patch> patches;
        for (const Segment& s : m_segments) {
            auto now = payloadOf(s, *edited);
            // A block rebuilt the same from both trees was not changed, and its bytes stay as they are.
            if (now == payloadOf(s, *m_original)) continue;
            if (now.empty() && s.length > 0) rt::throw_hresult(WINCODEC_ERR_TOOMUCHMETADATA);
            patches.push_back({s.offset, std::move(now)});
        }
        if (!patches.empty()) {
            std::uint64_t first = patches.front().offset, end = 0;
            for (const Patch& p : patches) {
                first = std::min(first, p.offset);
                end = std::max<std::uint64_t>(end, p.offset + p.bytes.size());
            }
            std::vector<std::uint8_t> before(static_cast<std::size_t>(end - first));
            rt::check_hresult(readAt(m_stream.get(), first, before.data(), before.size()));
            std::vector<std::uint8_t> after = before;
            for (const Patch& p : patches)
                std::copy(p.bytes.begin(), p.bytes.end(), after.begin() + (p.offset - first));
            if (const HRESULT hr = writeAt(m_stream.get(), first, after); hr < 0) {
                (void)writeAt(m_stream.get(), first, before);  // undo what part of the write landed
                rt::throw_hresult(hr);
            }
            rt::check_hresult(m_stream->Commit(0));
        }
        (void)m_writer->seal();
        m_committed = true;
    });
}

}  // namespace imaging::metadata
