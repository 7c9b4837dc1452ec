#include "platform/imaging/codecs/JpegDecoder.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/imaging/codecs/JpegPlanes.h"
#include "platform/imaging/codecs/JpegShim.h"
#include "platform/imaging/codecs/Limits.h"
#include "platform/imaging/codecs/TiffDirectory.h"

namespace imaging::codecs {
namespace {

constexpr std::size_t kReadBufferBytes = 64 * 1024;
constexpr std::string_view kExifId{"Exif\0\0", 6};

constexpr std::string_view kIccId{"ICC_PROFILE\0", 12};

// Owns what the shim must not: the libjpeg state's teardown and the read buffer.
class Session {
public:
    Session() : m_state(std::make_unique<JpegSession>()) {}
    ~Session() { jpegShimDestroy(*m_state); }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    Status start(ByteSource& source, HRESULT failure) {
        if (!source.seek(0)) return {WINCODEC_ERR_STREAMREAD, "cannot rewind the stream"};
        if (source.contiguous().empty()) m_buffer.resize(kReadBufferBytes);
        if (!jpegShimCreate(*m_state, source, m_buffer.data(), m_buffer.size()) || !jpegShimReadHeader(*m_state)) {
            return fail(failure);
        }
        return Status::ok();
    }

    // Truncation is told apart from corruption so callers can see a short stream as such.
    Status fail(HRESULT corrupt) const {
        const HRESULT code = m_state->hitEnd && !m_state->tooManyScans ? WINCODEC_ERR_STREAMREAD : corrupt;
        return {code,
                std::string("JPEG: ") + (m_state->errors.message[0] ? m_state->errors.message : "decoding failed")};
    }

    JpegSession& state() { return *m_state; }

private:
    std::unique_ptr<JpegSession> m_state;
    std::vector<std::uint8_t> m_buffer;
};

bool startsWith(const jpeg_marker_struct& m, std::string_view id) {
    return m.data_length >= id.size() && std::memcmp(m.data, id.data(), id.size()) == 0;
}

struct IccChunk {
    std::uint8_t sequence;
    const std::uint8_t* data;
    std::size_t size;
};

J_COLOR_SPACE outSpaceFor(PixelLayout layout) {
    switch (layout) {
        case PixelLayout::Gray8: return JCS_GRAYSCALE;
        case PixelLayout::BGR24: return JCS_EXT_BGR;
        case PixelLayout::RGB24: return JCS_EXT_RGB;
        case PixelLayout::BGR32: return JCS_EXT_BGRX;
        case PixelLayout::BGRA32:
        case PixelLayout::PBGRA32: return JCS_EXT_BGRA;
        case PixelLayout::RGBA32: return JCS_EXT_RGBA;
        case PixelLayout::CMYK32: return JCS_CMYK;
        default: return JCS_UNKNOWN;
    }
}

// A Huffman-coded scan spends at least one bit on every block's DC coefficient (the shortest code
// has one bit; a progressive file's first DC scan too), and flat images from libjpeg and
// ImageMagick at quality 1 take two bits a block. Half a bit a block is required, so only files far
// too small for their size are refused. Arithmetic coding has no such floor (a flat 16384x16384
// image takes 189 bytes); a short one of those is caught when its data runs out.
Status checkStoredSize(const jpeg_decompress_struct& c, std::uint64_t fileSize) {
    if (c.arith_code) return Status::ok();
    std::uint64_t blocks = 0;
    for (int i = 0; i < c.num_components; ++i) {
        blocks += std::uint64_t{c.comp_info[i].width_in_blocks} * c.comp_info[i].height_in_blocks;
    }
    const std::uint64_t decoded = std::uint64_t{c.image_width} * c.image_height * std::uint64_t(c.num_components);
    return Limits::checkStoredSize(decoded, blocks / 16, fileSize);
}

}  // namespace

bool JpegDecoder::sniff(std::span<const std::uint8_t> head) {
    return head.size() >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF;
}

Result<std::unique_ptr<Decoder>> JpegDecoder::open(std::shared_ptr<ByteSource> source) {
    std::unique_ptr<JpegDecoder> decoder(new JpegDecoder(std::move(source)));
    CODEC_RETURN_IF_FAILED(decoder->readHeader());
    return std::unique_ptr<Decoder>(std::move(decoder));
}

Status JpegDecoder::readHeader() {
    Session session;
    CODEC_RETURN_IF_FAILED(session.start(source(), WINCODEC_ERR_BADHEADER));
    const jpeg_decompress_struct& c = session.state().cinfo;
    CODEC_RETURN_IF_FAILED(Limits::checkImageSize(c.image_width, c.image_height));
    CODEC_RETURN_IF_FAILED(checkStoredSize(c, source().size()));

    FrameFacts facts;
    facts.width = c.image_width;
    facts.height = c.image_height;
    switch (c.num_components) {
        case 1: facts.layout = PixelLayout::Gray8; break;
        case 3: facts.layout = PixelLayout::BGR24; break;
        case 4: facts.layout = PixelLayout::CMYK32; break;
        default:
            return {WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT,
                    "JPEG with " + std::to_string(c.num_components) + " components"};
    }
    // Adobe's writers store CMYK inverted; undoing it gives the platform's 0 = no ink.
    m_invertInk = c.num_components == 4 && c.saw_Adobe_marker;
    m_planes = JpegPlanes::of(c);

    JpegFacts jpeg;
    jpeg.components = static_cast<std::uint8_t>(c.num_components);
    jpeg.progressive = c.progressive_mode;
    jpeg.jfif = c.saw_JFIF_marker;
    jpeg.jfifMajor = c.JFIF_major_version;
    jpeg.jfifMinor = c.JFIF_minor_version;
    jpeg.densityUnit = c.density_unit;
    jpeg.xDensity = c.X_density;
    jpeg.yDensity = c.Y_density;
    jpeg.adobe = c.saw_Adobe_marker;
    jpeg.adobeTransform = c.Adobe_transform;
    facts.details = std::move(jpeg);
    readMarkers(session.state(), facts);

    m_container.codec = CodecKind::Jpeg;
    m_container.frameCount = 1;
    m_frames.push_back(std::move(facts));
    return Status::ok();
}

void JpegDecoder::readMarkers(const JpegSession& session, FrameFacts& facts) {
    std::vector<IccChunk> icc;
    JpegFacts& jpeg = std::get<JpegFacts>(facts.details);
    for (jpeg_saved_marker_ptr m = session.cinfo.marker_list; m; m = m->next) {
        if (m->marker == JPEG_COM) jpeg.comments.emplace_back(m->data, m->data + m->data_length);
        // Photoshop may split its resources over several APP13 segments; they join in order.
        if (m->marker == JPEG_APP0 + 13 && startsWith(*m, kJpegPhotoshopId))
            facts.metadata.irb.insert(facts.metadata.irb.end(), m->data + kJpegPhotoshopId.size(),
                                      m->data + m->data_length);
        if (m->marker == JPEG_APP0 + 1 && facts.metadata.exif.empty() && startsWith(*m, kExifId)) {
            facts.metadata.exif.assign(m->data + kExifId.size(), m->data + m->data_length);
        } else if (m->marker == JPEG_APP0 + 1 && facts.metadata.xmp.empty() && startsWith(*m, kJpegXmpId)) {
            facts.metadata.xmp.assign(m->data + kJpegXmpId.size(), m->data + m->data_length);
        } else if (m->marker == JPEG_APP0 + 2 && startsWith(*m, kIccId) && m->data_length >= kIccId.size() + 2) {
            const std::size_t header = kIccId.size() + 2;  // then sequence number and chunk count
            icc.push_back({m->data[kIccId.size()], m->data + header, m->data_length - header});
        }
    }
    // Chunk counts are often wrong; the sequence numbers alone decide the order.
    std::stable_sort(icc.begin(), icc.end(),
                     [](const IccChunk& a, const IccChunk& b) { return a.sequence < b.sequence; });
    for (const IccChunk& chunk : icc)
        facts.metadata.icc.insert(facts.metadata.icc.end(), chunk.data, chunk.data + chunk.size);

    if (jpeg.jfif && (jpeg.densityUnit == 1 || jpeg.densityUnit == 2) && jpeg.xDensity && jpeg.yDensity) {
        const double scale = jpeg.densityUnit == 2 ? 2.54 : 1.0;
        facts.dpiX = jpeg.xDensity * scale;
        facts.dpiY = jpeg.yDensity * scale;
    }
    if (facts.metadata.exif.empty()) return;
    auto tiff = TiffDirectory::parse(facts.metadata.exif);
    if (!tiff.isOk()) return;
    if (const auto* e = tiff->find(IfdKind::Exif, 0xA001)) {
        if (auto v = e->unsignedAt(0)) jpeg.exifColorSpace = static_cast<std::uint16_t>(*v);
    }
    if (const auto* e = tiff->find(IfdKind::Ifd0, 0x0112)) {
        if (auto v = e->unsignedAt(0)) jpeg.orientation = static_cast<std::uint16_t>(*v);
    }
    if (auto thumb = tiff->thumbnail(facts.metadata.exif); thumb && sniff(*thumb)) {
        jpeg.thumbnail.assign(thumb->begin(), thumb->end());
    }
    if (!jpeg.jfif || jpeg.densityUnit == 0) {
        const auto* xr = tiff->find(IfdKind::Ifd0, 0x011A);
        const auto* yr = tiff->find(IfdKind::Ifd0, 0x011B);
        const auto* unit = tiff->find(IfdKind::Ifd0, 0x0128);
        const std::uint64_t u = unit && unit->unsignedAt(0) ? *unit->unsignedAt(0) : 2;
        if (xr && yr && (u == 2 || u == 3) && xr->realAt(0).value_or(0) > 0 && yr->realAt(0).value_or(0) > 0) {
            const double scale = u == 3 ? 2.54 : 1.0;
            facts.dpiX = *xr->realAt(0) * scale;
            facts.dpiY = *yr->realAt(0) * scale;
        }
    }
}

Status JpegDecoder::decode(PixelLayout target, std::uint32_t divisor, std::uint8_t* dst, std::size_t stride) {
    const bool invert = target == PixelLayout::CMYK32 && m_invertInk;
    Session session;
    CODEC_RETURN_IF_FAILED(session.start(source(), WINCODEC_ERR_BADHEADER));
    JpegSession& s = session.state();
    if (!jpegShimStart(s, outSpaceFor(target), divisor)) return session.fail(WINCODEC_ERR_BADSTREAMDATA);
    // The caller's rows were sized from the header read at open; never write past them.
    const FrameFacts& facts = m_frames.front();
    if (s.cinfo.output_width != scaledExtent(facts.width, divisor) ||
        s.cinfo.output_height != scaledExtent(facts.height, divisor)) {
        return {WINCODEC_ERR_BADSTREAMDATA, "JPEG: the decoded size differs from the header's"};
    }
    if (!jpegShimReadRows(s, dst, stride)) return session.fail(WINCODEC_ERR_BADSTREAMDATA);
    if (s.hitEnd) return session.fail(WINCODEC_ERR_BADSTREAMDATA);
    if (invert) {
        const std::size_t row = std::size_t(s.cinfo.output_width) * 4;
        for (JDIMENSION y = 0; y < s.cinfo.output_height; ++y) {
            std::uint8_t* p = dst + std::size_t(y) * stride;
            for (std::size_t i = 0; i < row; ++i) p[i] = static_cast<std::uint8_t>(~p[i]);
        }
    }
    return Status::ok();
}

Status JpegDecoder::decodeNative(std::uint32_t frame, std::uint8_t* dst, std::size_t stride) {
    return decode(m_frames[frame].layout, 1, dst, stride);
}

bool JpegDecoder::decodesTo(std::uint32_t frame, PixelLayout target) const {
    // libjpeg-turbo converts gray and colour frames to any of its RGB orders itself.
    return m_frames[frame].layout != PixelLayout::CMYK32 && target != PixelLayout::CMYK32 &&
           outSpaceFor(target) != JCS_UNKNOWN;
}

Status JpegDecoder::decodeConverted(std::uint32_t frame, PixelLayout target, std::uint8_t* dst, std::size_t stride) {
    if (!decodesTo(frame, target)) return CachingDecoder::decodeConverted(frame, target, dst, stride);
    return decode(target, 1, dst, stride);
}

std::optional<CachingDecoder::Kept> JpegDecoder::keptAs(std::uint32_t frame, PixelLayout target) const {
    // Subsampled colour frames are kept as their planes for all of libjpeg-turbo's RGB orders.
    if (m_planes && JpegPlanes::serves(target)) return Kept{.compact = m_planes};
    // Gray and other colour frames are kept as decoded (one or three bytes a pixel) for 32-bit
    // tiles: libjpeg-turbo's 32-bit output is the same colours with 255 for the fourth byte.
    if (target != PixelLayout::BGRA32 && target != PixelLayout::PBGRA32) return std::nullopt;
    const PixelLayout layout = m_frames[frame].layout;
    if (layout != PixelLayout::BGR24 && layout != PixelLayout::Gray8) return std::nullopt;
    const FastRow expand = FindFastRow(layout == PixelLayout::BGR24 ? PixelFormatId::BGR24 : PixelFormatId::Gray8,
                                       target == PixelLayout::BGRA32 ? PixelFormatId::BGRA32 : PixelFormatId::PBGRA32);
    return expand ? std::optional<Kept>(Kept{layout, expand, nullptr}) : std::nullopt;
}

Status JpegDecoder::decodeCompact(std::uint32_t frame, const CompactForm& form, std::uint8_t* dst) {
    if (&form != m_planes.get()) return CachingDecoder::decodeCompact(frame, form, dst);
    Session session;
    CODEC_RETURN_IF_FAILED(session.start(source(), WINCODEC_ERR_BADHEADER));
    JpegSession& s = session.state();
    if (!jpegShimStartRaw(s)) return session.fail(WINCODEC_ERR_BADSTREAMDATA);
    // The planes were sized from the header read at open; never write past them.
    if (!m_planes->matches(s.cinfo))
        return {WINCODEC_ERR_BADSTREAMDATA, "JPEG: the decoded size differs from the header's"};
    std::uint8_t* const planes[3] = {dst + m_planes->offset(0), dst + m_planes->offset(1), dst + m_planes->offset(2)};
    const std::size_t strides[3] = {m_planes->stride(0), m_planes->stride(1), m_planes->stride(2)};
    if (!jpegShimReadRaw(s, planes, strides) || s.hitEnd) return session.fail(WINCODEC_ERR_BADSTREAMDATA);
    return Status::ok();
}

std::span<const std::uint32_t> JpegDecoder::divisors(std::uint32_t frame) const {
    static constexpr std::uint32_t kDivisors[] = {1, 2, 4, 8};
    if (frame >= m_frames.size()) return {};
    return kDivisors;
}

Status JpegDecoder::copyScaledPixels(std::uint32_t frame, std::uint32_t divisor, PixelLayout target, const Rect* rect,
                                     std::uint32_t stride, std::span<std::uint8_t> buffer) {
    return m_reduced.copy(*this, divisors(frame), frame, divisor, target, rect, stride, buffer,
                          [this](std::uint32_t d, PixelLayout layout, std::uint8_t* dst, std::size_t rowStride) {
                              return decode(layout, d, dst, rowStride);
                          });
}

}  // namespace imaging::codecs
