/*
 * Reads a PNG in two separate libpng passes over the same source. Opening walks the chunk lengths,
 * lets libpng parse the header, checks the size limits and copies the facts and metadata into the
 * single frame. Each later decode starts a new session from byte 0, picks transforms for the
 * wanted layout and writes rows straight into the caller's buffer. Targets that libpng cannot
 * produce directly go to the CachingDecoder base. The layout chosen at opening and the transforms
 * chosen at decoding must agree, or the row size test refuses the image.
 */
#include "platform/imaging/codecs/PngDecoder.h"

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "platform/imaging/codecs/Bytes.h"
#include "platform/imaging/codecs/Limits.h"
#include "platform/imaging/codecs/PngShim.h"

namespace imaging::codecs {
namespace {

// deflate cannot expand a stored byte to more than about 1032 bytes.
constexpr std::uint64_t kMaxDeflateRatio = 1032;

// Owns the libpng state for one pass and destroys it on every return path, including a failed
// start. Pointers libpng hands out die with it, so what must last is copied first.
class Session {
public:
    Session() : m_state(std::make_unique<PngSession>()) {}
    ~Session() { pngShimDestroy(*m_state); }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    Status start(ByteSource& source) {
        if (!source.seek(0)) return {WINCODEC_ERR_STREAMREAD, "cannot rewind the stream"};
        if (!pngShimCreate(*m_state, source)) return {E_OUTOFMEMORY, "cannot create the PNG reader"};
        if (!pngShimReadInfo(*m_state)) return fail(WINCODEC_ERR_BADHEADER);
        return Status::ok();
    }

    // A source that ended early is reported as a read error whatever code the caller passes, which
    // separates truncated files from corrupt ones. Call it while the session lives, since the
    // message is kept in its state.
    Status fail(HRESULT corrupt) const {
        const HRESULT code = m_state->hitEnd ? WINCODEC_ERR_STREAMREAD : corrupt;
        return {code,
                std::string("PNG: ") + (m_state->errors.message[0] ? m_state->errors.message : "decoding failed")};
    }

    png_structp png() const { return m_state->png; }
    png_infop info() const { return m_state->info; }
    PngSession& state() { return *m_state; }

private:
    std::unique_ptr<PngSession> m_state;
};

// Picks the layout closest to the stored samples. A tRNS chunk on gray or RGB forces an alpha
// layout, so 8-bit gray with tRNS becomes BGRA32 and 16-bit RGB with tRNS becomes RGBA64. Palette
// images stay indexed, because their transparency goes into the palette entries.
PixelLayout nativeLayout(int colorType, int depth, bool trns) {
    const bool wide = depth == 16;
    switch (colorType) {
        case PNG_COLOR_TYPE_GRAY:
            if (trns) return wide ? PixelLayout::RGBA64 : PixelLayout::BGRA32;
            switch (depth) {
                case 1: return PixelLayout::BlackWhite;
                case 2: return PixelLayout::Gray2;
                case 4: return PixelLayout::Gray4;
                case 8: return PixelLayout::Gray8;
                default: return PixelLayout::Gray16;
            }
        case PNG_COLOR_TYPE_PALETTE:
            switch (depth) {
                case 1: return PixelLayout::Indexed1;
                case 2: return PixelLayout::Indexed2;
                case 4: return PixelLayout::Indexed4;
                default: return PixelLayout::Indexed8;
            }
        case PNG_COLOR_TYPE_RGB:
            if (trns) return wide ? PixelLayout::RGBA64 : PixelLayout::BGRA32;
            return wide ? PixelLayout::RGB48 : PixelLayout::BGR24;
        default:  // gray + alpha, RGBA
            return wide ? PixelLayout::RGBA64 : PixelLayout::BGRA32;
    }
}

// Turns a layout into libpng switches; layouts not named here take the samples as stored. 16-bit
// gray to BGRA32, for example, sets expand, addAlpha, bgr, scale16 and grayToRgb.
PngTransforms transformsFor(PixelLayout layout, int colorType, int depth) {
    PngTransforms t{};
    const bool gray = (colorType & PNG_COLOR_MASK_COLOR) == 0;
    switch (layout) {
        case PixelLayout::BGRA32:
        // Shares the straight-alpha setup because decodesTo lets this target through only for
        // opaque images; nothing here multiplies by alpha.
        case PixelLayout::PBGRA32:
            t.expand = t.addAlpha = t.bgr = true;
            t.scale16 = depth == 16;
            t.grayToRgb = gray;
            break;
        case PixelLayout::RGBA64:
            // PNG stores 16-bit samples big-endian and the layouts are little-endian, hence
            // swap16. addAlpha is not needed, as nativeLayout picks RGBA64 only when there is an
            // alpha channel or a tRNS chunk to expand.
            t.expand = t.swap16 = true;
            t.grayToRgb = gray;
            break;
        case PixelLayout::BGR24: t.bgr = true; break;
        case PixelLayout::RGB48:
        case PixelLayout::Gray16: t.swap16 = true; break;
        default: break;
    }
    return t;
}

// libpng allocates a chunk's declared length before reading it, so a hostile length in a small
// file costs gigabytes; chunks up to the first IDAT are walked here first and must fit the file.
Status checkChunkLengths(ByteSource& source) {
    // The first chunk follows the 8-byte signature.
    std::uint64_t at = 8;
    for (;;) {
        std::uint8_t header[8];
        if (!source.readAt(at, header, sizeof header))
            return {WINCODEC_ERR_STREAMREAD, "PNG: chunk header is truncated"};
        const std::uint64_t length = be32(header);
        // The 12 bytes are length, type and CRC. Sums are 64-bit, so a length near 4 GiB cannot
        // wrap. An IHDR of 13 bytes at offset 8 ends at 33, where the next header is read.
        if (at + 12 + length > source.size())
            return {WINCODEC_ERR_STREAMREAD, "PNG: chunk runs past the end of the file"};
        // Tested after the length check, so the first IDAT must fit the file as well.
        if (std::memcmp(header + 4, "IDAT", 4) == 0 || std::memcmp(header + 4, "IEND", 4) == 0) return Status::ok();
        at += 12 + length;
    }
}

}  // namespace

bool PngDecoder::sniff(std::span<const std::uint8_t> head) {
    static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    return head.size() >= 8 && std::memcmp(head.data(), kSignature, 8) == 0;
}

Result<std::unique_ptr<Decoder>> PngDecoder::open(std::shared_ptr<ByteSource> source) {
    return open(std::move(source), false);
}

Result<std::unique_ptr<Decoder>> PngDecoder::openAsBgra(std::shared_ptr<ByteSource> source) {
    return open(std::move(source), true);
}

// The decoder is handed out only after its header has been read; on failure it is destroyed and
// the status returned.
Result<std::unique_ptr<Decoder>> PngDecoder::open(std::shared_ptr<ByteSource> source, bool bgra) {
    std::unique_ptr<PngDecoder> decoder(new PngDecoder(std::move(source)));
    CODEC_RETURN_IF_FAILED(decoder->readHeader(bgra));
    return std::unique_ptr<Decoder>(std::move(decoder));
}

Status PngDecoder::readHeader(bool bgra) {
    std::uint8_t head[8] = {};
    if (!source().readAt(0, head, sizeof head) || !sniff(head)) return {WINCODEC_ERR_BADHEADER, "not a PNG file"};
    // Must come before the session starts, since starting it makes libpng read and allocate those
    // chunks.
    CODEC_RETURN_IF_FAILED(checkChunkLengths(source()));
    Session session;
    CODEC_RETURN_IF_FAILED(session.start(source()));
    png_structp png = session.png();
    png_infop info = session.info();

    FrameFacts facts;
    facts.width = png_get_image_width(png, info);
    facts.height = png_get_image_height(png, info);
    CODEC_RETURN_IF_FAILED(Limits::checkImageSize(facts.width, facts.height));
    PngFacts p;
    p.bitDepth = png_get_bit_depth(png, info);
    p.colorType = png_get_color_type(png, info);
    p.interlaced = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;
    p.hasTransparency = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    facts.layout = bgra ? PixelLayout::BGRA32 : nativeLayout(p.colorType, p.bitDepth, p.hasTransparency);
    // Each stored row has one filter byte before its samples. An 8000x8000 RGB image at 8 bits
    // needs 24001 * 8000 bytes inflated, so a file under 192008000 / 1032 = 186054 bytes is
    // refused.
    const std::uint64_t storedRow = png_get_rowbytes(png, info) + 1;
    CODEC_RETURN_IF_FAILED(Limits::checkStoredSize(rowBytes(facts.layout, facts.width) * facts.height,
                                                   storedRow * facts.height / kMaxDeflateRatio, source().size()));

    png_colorp plte = nullptr;
    int plteCount = 0;
    // With bgra set, the colours are expanded into the pixels and the frame carries no palette.
    if (p.colorType == PNG_COLOR_TYPE_PALETTE && !bgra && png_get_PLTE(png, info, &plte, &plteCount)) {
        png_bytep alpha = nullptr;
        int alphaCount = 0;
        png_color_16p key = nullptr;
        png_get_tRNS(png, info, &alpha, &alphaCount, &key);
        for (int i = 0; i < plteCount; ++i) {
            // tRNS may be shorter than PLTE, and the remaining entries are opaque: with 4 alphas
            // for 16 colours, entries 4 to 15 get 0xFF.
            const std::uint8_t a = alpha && i < alphaCount ? alpha[i] : 0xFF;
            facts.palette.push_back({plte[i].blue, plte[i].green, plte[i].red, a});
        }
    }
    // libpng's fixed-point values are scaled by 100000, so a gamma of 0.45455 is kept as 45455.
    // The chromaticities below use the same scale.
    if (png_fixed_point g; png_get_gAMA_fixed(png, info, &g)) p.gamma = static_cast<std::uint32_t>(g);
    if (int intent; png_get_sRGB(png, info, &intent)) p.srgbIntent = static_cast<std::uint8_t>(intent);
    png_fixed_point c[8];
    if (png_get_cHRM_fixed(png, info, &c[0], &c[1], &c[2], &c[3], &c[4], &c[5], &c[6], &c[7])) {
        std::array<std::uint32_t, 8> values{};
        for (int i = 0; i < 8; ++i) values[std::size_t(i)] = static_cast<std::uint32_t>(c[i]);
        p.chromaticities = values;
    }
    png_charp iccName = nullptr;
    png_bytep icc = nullptr;
    png_uint_32 iccSize = 0;
    int compression = 0;
    if (png_get_iCCP(png, info, &iccName, &compression, &icc, &iccSize)) {
        p.iccName = iccName ? iccName : "";
        facts.metadata.icc.assign(icc, icc + iccSize);
    }
    png_bytep exif = nullptr;
    png_uint_32 exifSize = 0;
    if (png_get_eXIf_1(png, info, &exifSize, &exif) && exif) {
        // Some writers keep the JPEG-style prefix inside the chunk.
        const bool prefixed = exifSize >= 6 && std::memcmp(exif, "Exif\0\0", 6) == 0;
        facts.metadata.exif.assign(exif + (prefixed ? 6 : 0), exif + exifSize);
    }
    png_textp text = nullptr;
    int textCount = 0;
    png_get_text(png, info, &text, &textCount);
    for (int i = 0; i < textCount; ++i) {
        const png_text& t = text[i];
        // libpng puts the length of iTXt text in itxt_length and of the other kinds in
        // text_length, leaving the unused one 0.
        const std::size_t n = t.text ? (t.itxt_length ? t.itxt_length : t.text_length) : 0;
        // The XMP packet is copied to the metadata and also stays in the list of texts.
        if (t.key && std::strcmp(t.key, "XML:com.adobe.xmp") == 0 && t.text)
            facts.metadata.xmp.assign(t.text, t.text + n);
        // The constants ascend from tEXt (-1) through zTXt (0) to iTXt (1 and 2), so zTXt is
        // tested first and any higher value is iTXt.
        const char chunk = t.compression == PNG_TEXT_COMPRESSION_zTXt   ? 'z'
                           : t.compression >= PNG_ITXT_COMPRESSION_NONE ? 'i'
                                                                        : 't';
        p.texts.push_back({chunk, t.key ? t.key : "", t.text ? std::string(t.text, n) : std::string(),
                           t.lang ? t.lang : "", t.lang_key ? t.lang_key : ""});
    }
    png_timep time = nullptr;
    if (png_get_tIME(png, info, &time) && time)
        p.time =
            std::array<std::uint16_t, 6>{time->year, time->month, time->day, time->hour, time->minute, time->second};
    png_uint_32 resX = 0, resY = 0;
    int unit = 0;
    // Without a unit the numbers give only an aspect ratio, so the frame keeps its default dpi.
    // 3780 pixels per metre gives 3780 * 0.0254 = 96.012 dpi.
    if (png_get_pHYs(png, info, &resX, &resY, &unit) && unit == PNG_RESOLUTION_METER && resX && resY) {
        facts.dpiX = resX * 0.0254;
        facts.dpiY = resY * 0.0254;
    }
    facts.details = std::move(p);
    m_container.codec = CodecKind::Png;
    m_container.frameCount = 1;
    m_frames.push_back(std::move(facts));
    return Status::ok();
}

// Needs the facts stored by readHeader. dst must hold height rows spaced stride bytes apart, with
// stride at least rowBytes(target, width).
Status PngDecoder::decode(PixelLayout target, std::uint8_t* dst, std::size_t stride) {
    const FrameFacts& f = m_frames[0];
    const PngFacts& p = std::get<PngFacts>(f.details);
    Session session;
    CODEC_RETURN_IF_FAILED(session.start(source()));
    std::size_t produced = 0;
    if (!pngShimPrepare(session.state(), transformsFor(target, p.colorType, p.bitDepth), produced)) {
        return session.fail(WINCODEC_ERR_BADSTREAMDATA);
    }
    // Stops before any pixel is written if the transforms yield another row length, since longer
    // rows would run past the caller's.
    if (produced != rowBytes(target, f.width)) return {WINCODEC_ERR_INTERNALERROR, "PNG row size mismatch"};
    std::vector<png_bytep> rows;
    try {
        rows.resize(f.height);
    } catch (const std::bad_alloc&) {
        return {E_OUTOFMEMORY, "cannot allocate PNG row table"};
    }
    for (std::uint32_t y = 0; y < f.height; ++y) rows[y] = dst + std::size_t(y) * stride;
    // On failure, rows decoded before the error may already be in dst.
    if (!pngShimReadImage(session.state(), rows.data())) return session.fail(WINCODEC_ERR_BADSTREAMDATA);
    return Status::ok();
}

Status PngDecoder::decodeNative(std::uint32_t frame, std::uint8_t* dst, std::size_t stride) {
    return decode(m_frames[frame].layout, dst, stride);
}

// Opaque images are the same bytes in straight and premultiplied BGRA.
bool PngDecoder::decodesTo(std::uint32_t frame, PixelLayout target) const {
    const PngFacts& p = std::get<PngFacts>(m_frames[frame].details);
    // tRNS counts as transparency even when the colour type has no alpha channel.
    const bool opaque = (p.colorType & PNG_COLOR_MASK_ALPHA) == 0 && !p.hasTransparency;
    return target == PixelLayout::BGRA32 || (target == PixelLayout::PBGRA32 && opaque);
}

Status PngDecoder::decodeConverted(std::uint32_t frame, PixelLayout target, std::uint8_t* dst, std::size_t stride) {
    // The qualified call reaches the base version; an unqualified one would recurse.
    if (!decodesTo(frame, target)) return CachingDecoder::decodeConverted(frame, target, dst, stride);
    return decode(target, dst, stride);
}

}  // namespace imaging::codecs
