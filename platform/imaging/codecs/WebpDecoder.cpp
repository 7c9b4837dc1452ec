/*
 * Decodes WebP by keeping the whole file in memory and letting libwebp's demuxer index it. open()
 * runs readHeader(), which fills the frame list and container facts without decoding any pixels.
 * Later requests go through decode(), which picks the still or the animated path from the
 * container's animation flag; scaled requests go to the still path directly. The still path is
 * stateless, while the animated one keeps a decoder and its position between calls, so its cost
 * depends on the order in which frames are asked for. The demuxer and the animation decoder both
 * point into m_bytes, which must stay valid as long as they do.
 */
#include "platform/imaging/codecs/WebpDecoder.h"

#include <cstring>
#include <string>

#include <webp/decode.h>
#include <webp/demux.h>

#include "platform/imaging/codecs/FastRows.h"
#include "platform/imaging/codecs/Limits.h"
#include "platform/imaging/codecs/WebpFacts.h"
#include "platform/imaging/codecs/WholeFile.h"

namespace imaging::codecs {
namespace {

// A file with exactly 65,536 frames is accepted, one more is refused.
constexpr std::uint32_t kMaxFrames = 1u << 16;

// Copies the payload of the first chunk with this four-character id; libwebp numbers chunks from
// 1. A file without the chunk gives an empty vector, which is not treated as an error.
std::vector<std::uint8_t> chunk(WebPDemuxer* demux, const char* id) {
    WebPChunkIterator it;
    std::vector<std::uint8_t> out;
    if (WebPDemuxGetChunk(demux, id, 1, &it)) out.assign(it.chunk.bytes, it.chunk.bytes + it.chunk.size);
    WebPDemuxReleaseChunkIterator(&it);
    return out;
}

}  // namespace

// A RIFF header is the tag, a four-byte length and the form type, so bytes 4 to 7 are skipped and
// 12 bytes are the least that can be judged.
bool WebpDecoder::sniff(std::span<const std::uint8_t> head) {
    return head.size() >= 12 && std::memcmp(head.data(), "RIFF", 4) == 0 &&
           std::memcmp(head.data() + 8, "WEBP", 4) == 0;
}

Result<std::unique_ptr<Decoder>> WebpDecoder::open(std::shared_ptr<ByteSource> source) {
    std::unique_ptr<WebpDecoder> decoder(new WebpDecoder(std::move(source)));
    // On failure the unique_ptr destroys the half-built decoder, and its destructor frees whatever
    // readHeader() had created by then.
    CODEC_RETURN_IF_FAILED(decoder->readHeader());
    return std::unique_ptr<Decoder>(std::move(decoder));
}

WebpDecoder::~WebpDecoder() {
    // Both delete functions accept null, which covers a still image (no animation decoder) and a
    // header that failed early. The file bytes are members, so they outlive these calls.
    WebPAnimDecoderDelete(m_anim);
    WebPDemuxDelete(m_demux);
}

Status WebpDecoder::readHeader() {
    auto bytes = wholeFile(source(), m_storage);
    if (!bytes.isOk()) return bytes.status();
    // The span refers either to the source's own memory or to m_storage, so m_storage must not be
    // resized from here on.
    m_bytes = bytes.value();
    if (!sniff(m_bytes)) return {WINCODEC_ERR_BADHEADER, "not a WebP file"};
    const WebPData data{m_bytes.data(), m_bytes.size()};
    WebPDemuxState state = WEBP_DEMUX_PARSE_ERROR;
    // Parsed as partial data, so a file cut short is told apart from a malformed one.
    m_demux = WebPDemuxInternal(&data, 1, &state, WEBP_DEMUX_ABI_VERSION);
    if (!m_demux || state != WEBP_DEMUX_DONE) {
        // A demuxer that is neither done nor in error found valid chunks up to the point where the
        // data ran out, which is reported as a read error. No demuxer at all, or a parse error,
        // means a bad header.
        const HRESULT code =
            m_demux && state != WEBP_DEMUX_PARSE_ERROR ? WINCODEC_ERR_STREAMREAD : WINCODEC_ERR_BADHEADER;
        return {code, code == WINCODEC_ERR_STREAMREAD ? "WebP: the file is cut short"
                                                      : "WebP: the container cannot be parsed"};
    }
    WebpContainerFacts c;
    c.canvasWidth = WebPDemuxGetI(m_demux, WEBP_FF_CANVAS_WIDTH);
    c.canvasHeight = WebPDemuxGetI(m_demux, WEBP_FF_CANVAS_HEIGHT);
    const std::uint32_t flags = WebPDemuxGetI(m_demux, WEBP_FF_FORMAT_FLAGS);
    c.animated = (flags & ANIMATION_FLAG) != 0;
    c.hasAlpha = (flags & ALPHA_FLAG) != 0;
    c.loopCount = static_cast<std::uint16_t>(WebPDemuxGetI(m_demux, WEBP_FF_LOOP_COUNT));
    c.backgroundColor = WebPDemuxGetI(m_demux, WEBP_FF_BACKGROUND_COLOR);
    // Checked before the frame list is built, since every frame takes its size from the canvas.
    CODEC_RETURN_IF_FAILED(Limits::checkImageSize(c.canvasWidth, c.canvasHeight));
    const std::uint32_t count = WebPDemuxGetI(m_demux, WEBP_FF_FRAME_COUNT);
    if (count == 0) return {WINCODEC_ERR_BADHEADER, "WebP: the file holds no image"};
    if (count > kMaxFrames) return {WINCODEC_ERR_IMAGESIZEOUTOFRANGE, "WebP: too many frames"};

    WebPIterator it;
    if (!WebPDemuxGetFrame(m_demux, 1, &it)) return {WINCODEC_ERR_BADHEADER, "WebP: the first frame is missing"};
    do {
        FrameFacts f;
        // The frame is the composed canvas, and the stored fragment's rectangle goes into the
        // details only. A 100x50 fragment at (10, 20) on a 400x300 canvas gives a 400x300 frame
        // whose details hold 100x50 and the offsets 10 and 20.
        f.width = c.canvasWidth;
        f.height = c.canvasHeight;
        f.layout = PixelLayout::BGRA32;
        WebpFrameFacts w;
        w.duration = static_cast<std::uint32_t>(it.duration);
        w.offsetX = it.x_offset;
        w.offsetY = it.y_offset;
        w.width = static_cast<std::uint32_t>(it.width);
        w.height = static_cast<std::uint32_t>(it.height);
        w.blend = it.blend_method == WEBP_MUX_BLEND;
        w.disposeToBackground = it.dispose_method == WEBP_MUX_DISPOSE_BACKGROUND;
        f.details = w;
        m_frames.push_back(std::move(f));
    } while (WebPDemuxNextFrame(&it));
    WebPDemuxReleaseIterator(&it);

    // The chunks describe the file as a whole; they are reported on the first frame.
    MetadataBlocks& m = m_frames[0].metadata;
    m.icc = chunk(m_demux, "ICCP");
    m.exif = chunk(m_demux, "EXIF");
    // The payload may start with the six-byte marker used in JPEG APP1 segments: four letters and
    // two zero bytes, which is why memcmp gets an explicit length. It is dropped so that the block
    // starts at the TIFF header; a payload without it stays as it is.
    if (m.exif.size() >= 6 && std::memcmp(m.exif.data(), "Exif\0\0", 6) == 0)
        m.exif.erase(m.exif.begin(), m.exif.begin() + 6);
    m.xmp = chunk(m_demux, "XMP ");
    m_container.codec = CodecKind::Webp;
    m_container.frameCount = static_cast<std::uint32_t>(m_frames.size());
    // decode() and divisors() read the animation flag back with std::get, so this alternative must
    // be stored before either is called.
    m_container.details = c;
    return Status::ok();
}

Status WebpDecoder::decodeNative(std::uint32_t frame, std::uint8_t* dst, std::size_t stride) {
    return decode(frame, false, dst, stride);
}

bool WebpDecoder::decodesTo(std::uint32_t, PixelLayout target) const { return target == PixelLayout::PBGRA32; }

Status WebpDecoder::decodeConverted(std::uint32_t frame, PixelLayout target, std::uint8_t* dst, std::size_t stride) {
    // Only premultiplied BGRA is written directly here; other targets are left to the base class.
    if (!decodesTo(frame, target)) return CachingDecoder::decodeConverted(frame, target, dst, stride);
    return decode(frame, true, dst, stride);
}

Status WebpDecoder::decode(std::uint32_t frame, bool premultiply, std::uint8_t* dst, std::size_t stride) {
    if (std::get<WebpContainerFacts>(m_container.details).animated)
        return decodeAnimated(frame, premultiply, dst, stride);
    // A still image has one picture, so the frame index is not passed on; the divisor 1 asks for
    // full size.
    return decodeStill(1, premultiply, dst, stride);
}

// Straight BGRA straight into the caller's rows, at 1/divisor through libwebp's own scaling.
// libwebp's premultiplied modes round down, so alpha is multiplied in afterwards, with the
// converter's rounding.
Status WebpDecoder::decodeStill(std::uint32_t divisor, bool premultiply, std::uint8_t* dst, std::size_t stride) {
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) return {WINCODEC_ERR_INTERNALERROR, "WebP: decoder version mismatch"};
    WebPIterator it;
    if (!WebPDemuxGetFrame(m_demux, 1, &it)) return {WINCODEC_ERR_BADSTREAMDATA, "WebP: the image is missing"};
    const FrameFacts& f = m_frames[0];
    const std::uint32_t width = scaledExtent(f.width, divisor), height = scaledExtent(f.height, divisor);
    if (divisor != 1) {
        config.options.use_scaling = 1;
        config.options.scaled_width = static_cast<int>(width);
        config.options.scaled_height = static_cast<int>(height);
    }
    config.output.colorspace = MODE_BGRA;
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = dst;
    config.output.u.RGBA.stride = static_cast<int>(stride);
    // The last row needs its pixels but not its padding: width 100, stride 512 and height 10 give
    // 512 * 9 + 400 = 5008 bytes. libwebp checks its output against this size and refuses to
    // decode when the buffer is too small.
    config.output.u.RGBA.size = stride * (height - 1) + std::size_t(width) * 4;
    const VP8StatusCode status = WebPDecode(it.fragment.bytes, it.fragment.size, &config);
    // With external memory this leaves dst alone, as the rows belong to the caller.
    WebPFreeDecBuffer(&config.output);
    const bool sameSize = std::uint32_t(it.width) == f.width && std::uint32_t(it.height) == f.height;
    const bool alpha = it.has_alpha != 0;
    WebPDemuxReleaseIterator(&it);
    // Tested before the decode status, because a fragment larger than the canvas can also fail in
    // libwebp for lack of room, and the size is then the real cause. A smaller one would leave
    // part of the rows unwritten at full size.
    if (!sameSize) return {WINCODEC_ERR_BADSTREAMDATA, "WebP: the image does not fill the canvas"};
    if (status != VP8_STATUS_OK) return {WINCODEC_ERR_BADSTREAMDATA, "WebP: the image data is damaged"};
    // Without alpha libwebp writes 255 into every alpha byte, and multiplying by that would change
    // nothing.
    if (premultiply && alpha) {
        for (std::uint32_t y = 0; y < height; ++y) PremultiplyBgraRow(dst + y * stride, width);
    }
    return Status::ok();
}

std::span<const std::uint32_t> WebpDecoder::divisors(std::uint32_t frame) const {
    // An animation's frames are composed on the canvas at full size; a still one scales as it decodes.
    static constexpr std::uint32_t kDivisors[] = {1, 2, 4, 8};
    // An index past the last frame also gets the empty list. The array is static, so the returned
    // span stays valid after the call.
    if (frame >= m_frames.size() || std::get<WebpContainerFacts>(m_container.details).animated) return {};
    return kDivisors;
}

Status WebpDecoder::copyScaledPixels(std::uint32_t frame, std::uint32_t divisor, PixelLayout target, const Rect* rect,
                                     std::uint32_t stride, std::span<std::uint8_t> buffer) {
    return m_reduced.copy(*this, divisors(frame), frame, divisor, target, rect, stride, buffer,
                          [this](std::uint32_t d, PixelLayout layout, std::uint8_t* dst, std::size_t rowStride) {
                              // The frame index is not needed, as divisors() offers nothing for
                              // animations. PBGRA32 asks for premultiplied rows; any other layout
                              // passed in gets straight BGRA.
                              return decodeStill(d, layout == PixelLayout::PBGRA32, dst, rowStride);
                          });
}

// Plays the animation forward until the requested frame is on the canvas, then copies the canvas
// out. With m_nextFrame at 5, asking for frame 7 decodes 5, 6 and 7 and leaves 8. Asking for 7
// again then restarts from 0, because the decoder has already moved past it; reading frames in
// ascending order costs one decode each.
Status WebpDecoder::decodeAnimated(std::uint32_t frame, bool premultiply, std::uint8_t* dst, std::size_t stride) {
    if (!m_anim) {
        WebPAnimDecoderOptions options;
        if (!WebPAnimDecoderOptionsInit(&options))
            return {WINCODEC_ERR_INTERNALERROR, "WebP: decoder version mismatch"};
        options.color_mode = MODE_BGRA;
        const WebPData data{m_bytes.data(), m_bytes.size()};
        m_anim = WebPAnimDecoderNew(&data, &options);
        if (!m_anim) return {WINCODEC_ERR_BADSTREAMDATA, "WebP: the animation cannot be decoded"};
        m_nextFrame = 0;
    }
    // Frames build on their predecessors, so going back means starting over.
    if (frame < m_nextFrame) {
        WebPAnimDecoderReset(m_anim);
        m_nextFrame = 0;
    }
    const FrameFacts& f = m_frames[frame];
    // The canvas belongs to the animation decoder and is overwritten by the next frame, so it is
    // copied before returning. The loop below runs at least once, since m_nextFrame is at most
    // frame here, and so the pointer is set.
    std::uint8_t* canvas = nullptr;
    int timestamp = 0;
    while (m_nextFrame <= frame) {
        if (!WebPAnimDecoderGetNext(m_anim, &canvas, &timestamp)) {
            const std::string message = "WebP: frame " + std::to_string(m_nextFrame) + " is damaged";
            // Rewinding keeps m_nextFrame in step with the decoder after a failure, so the next
            // call starts cleanly from frame 0.
            WebPAnimDecoderReset(m_anim);
            m_nextFrame = 0;
            return {WINCODEC_ERR_BADSTREAMDATA, message};
        }
        ++m_nextFrame;
    }
    // Frames blend on the straight canvas, as the format defines them; alpha is multiplied in
    // while the canvas is copied out.
    const std::size_t row = std::size_t(f.width) * 4;
    const FastRow premultiplied = premultiply ? FindFastRow(PixelFormatId::BGRA32, PixelFormatId::PBGRA32) : nullptr;
    for (std::uint32_t y = 0; y < f.height; ++y) {
        if (premultiplied) {
            premultiplied(canvas + y * row, f.width, dst + y * stride);
        } else {
            // Canvas rows are packed at width * 4 bytes while the destination advances by its own
            // stride, so rows are copied one by one.
            std::memcpy(dst + y * stride, canvas + y * row, row);
        }
    }
    return Status::ok();
}

}  // namespace imaging::codecs
