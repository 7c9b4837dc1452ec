#include "platform/imaging/encoders/HeifEncoder.h"

#include <libheif/heif.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/imaging/encoders/NearestFormat.h"
#include "platform/imaging/metadata/EmbeddedBlocks.h"
#include "platform/imaging/metadata/TiffWriter.h"
#include "platform/imaging/wicapi/IWICBitmapEncoder.h"

namespace imaging::encoders {
namespace {

constexpr std::u16string_view kQuality = u"ImageQuality", kCompression = u"HeifCompressionMethod";
constexpr OptionSpec kOptions[] = {
    {kQuality, VT_R4, 0, 1, 0.9},
    {kCompression, VT_UI1, WICHeifCompressionDontCare, WICHeifCompressionJpegXL, WICHeifCompressionDontCare},
};

constexpr PixelFormatId kWritten[] = {PixelFormatId::BGR24,  PixelFormatId::RGB24, PixelFormatId::BGRA32,
                                      PixelFormatId::RGBA32, PixelFormatId::RGB48, PixelFormatId::RGBA64,
                                      PixelFormatId::PRGBA64};

// Sixteen-bit samples are coded with this many bits: Main 12 for HEVC (x265) and the
// professional profile for AV1 (aom), which both code it with 4:2:0 chroma.
constexpr int kDeepBits = 12;

// How a written format's samples lie in its rows.
struct RowShape {
    int channels = 3;
    bool bgr = false, deep = false, premultiplied = false;
};

RowShape shapeOf(PixelFormatId id) {
    switch (id) {
        case PixelFormatId::BGR24: return {3, true};
        case PixelFormatId::BGRA32: return {4, true};
        case PixelFormatId::RGBA32: return {4};
        case PixelFormatId::RGB48: return {3, false, true};
        case PixelFormatId::RGBA64: return {4, false, true};
        case PixelFormatId::PRGBA64: return {4, false, true, true};
        default: return {};
    }
}

// A row of 16-bit samples as kDeepBits-bit ones, straight alpha, rounded to nearest.
void narrowRow(const std::uint16_t* in, std::uint32_t width, const RowShape& shape, std::uint16_t* out) {
    constexpr std::uint32_t top = (1u << kDeepBits) - 1;
    auto narrow = [](std::uint32_t v) { return static_cast<std::uint16_t>((v * top + 32767) / 65535); };
    for (std::size_t x = 0; x < width; ++x) {
        const std::uint16_t* p = in + x * shape.channels;
        std::uint16_t* q = out + x * shape.channels;
        const std::uint32_t a = shape.channels == 4 ? p[3] : 65535;
        for (int c = 0; c < shape.channels; ++c) {
            std::uint32_t v = p[c];
            if (shape.premultiplied && c < 3) v = a ? std::min<std::uint32_t>(65535, (v * 65535 + a / 2) / a) : 0;
            q[c] = narrow(v);
        }
    }
}

const PixelFormatFacts& negotiate(const PixelFormatFacts* requested, const OptionValues&) {
    return NearestFormat(requested, kWritten, PixelFormatId::BGRA32);
}

struct Context {
    heif_context* context = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    heif_image* image = nullptr;
    heif_image_handle* handle = nullptr;
    Context() = default;
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;
    ~Context() {
        if (handle) heif_image_handle_release(handle);
        if (image) heif_image_release(image);
        if (encoder) heif_encoder_release(encoder);
        if (context) heif_context_free(context);
    }
};

heif_error onWrite(heif_context*, const void* data, size_t size, void* user) {
    auto* sink = static_cast<StreamSink*>(user);
    if (sink->write(data, size)) return {heif_error_Ok, heif_suberror_Unspecified, "ok"};
    return {heif_error_Encoding_error, heif_suberror_Cannot_write_output_data, "the stream refused the bytes"};
}

class HeifWriter final : public CodecWriter {
public:
    explicit HeifWriter(StreamSink& sink) : m_sink(sink) {}

    HRESULT begin(const FrameDescription& frame) override {
        m_frame = &frame;
        return S_OK;
    }

    // The whole frame at once (needsWholeImage): libheif codes the image in one call.
    HRESULT writeRows(const std::uint8_t* rows, std::size_t stride, std::uint32_t count) override {
        const FrameDescription& frame = *m_frame;
        if (count != frame.height) return WINCODEC_ERR_INTERNALERROR;
        const RowShape shape = shapeOf(frame.format->id);
        const bool alpha = shape.channels == 4;
        const std::size_t pixel = std::size_t(shape.channels) * (shape.deep ? 2 : 1);

        const int method = static_cast<int>(frame.options->get(kCompression));
        if (method == WICHeifCompressionNone || method == WICHeifCompressionJpegXL)
            return WINCODEC_ERR_UNSUPPORTEDOPERATION;
        const heif_compression_format format =
            method == WICHeifCompressionAV1 ? heif_compression_AV1 : heif_compression_HEVC;
        Context c;
        if (!c.context) return E_OUTOFMEMORY;
        if (!ok(heif_context_get_encoder_for_format(c.context, format, &c.encoder)))
            return WINCODEC_ERR_COMPONENTNOTFOUND;
        const double quality = frame.options->get(kQuality);
        if (!ok(heif_encoder_set_lossy_quality(c.encoder, static_cast<int>(std::lround(quality * 100)))))
            return WINCODEC_ERR_GENERIC_ERROR;
        const heif_chroma chroma = shape.deep
                                       ? alpha ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RRGGBB_LE
                                   : alpha ? heif_chroma_interleaved_RGBA
                                           : heif_chroma_interleaved_RGB;
        if (!ok(heif_image_create(static_cast<int>(frame.width), static_cast<int>(frame.height), heif_colorspace_RGB,
                                  chroma, &c.image)) ||
            !ok(heif_image_add_plane(c.image, heif_channel_interleaved, static_cast<int>(frame.width),
                                     static_cast<int>(frame.height), shape.deep ? kDeepBits : 8)))
            return E_OUTOFMEMORY;
        int planeStride = 0;
        std::uint8_t* plane = heif_image_get_plane(c.image, heif_channel_interleaved, &planeStride);
        if (!plane) return E_OUTOFMEMORY;
        for (std::uint32_t y = 0; y < frame.height; ++y) {
            std::uint8_t* out = plane + static_cast<std::size_t>(planeStride) * y;
            if (shape.deep) {
                narrowRow(reinterpret_cast<const std::uint16_t*>(rows + stride * y), frame.width, shape,
                          reinterpret_cast<std::uint16_t*>(out));
                continue;
            }
            std::memcpy(out, rows + stride * y, std::size_t{frame.width} * pixel);
            if (shape.bgr)
                for (std::size_t x = 0; x < frame.width; ++x) std::swap(out[x * pixel], out[x * pixel + 2]);
        }
        if (!frame.icc.empty() &&
            !ok(heif_image_set_raw_color_profile(c.image, "prof", frame.icc.data(), frame.icc.size())))
            return WINCODEC_ERR_GENERIC_ERROR;
        if (!ok(heif_context_encode_image(c.context, c.image, c.encoder, nullptr, &c.handle)))
            return WINCODEC_ERR_GENERIC_ERROR;
        if (const HRESULT hr = addMetadata(c); hr < 0) return hr;
        heif_writer writer{1, onWrite};
        if (!ok(heif_context_write(c.context, &writer, &m_sink)))
            return m_sink.error() < 0 ? m_sink.error() : WINCODEC_ERR_GENERIC_ERROR;
        return S_OK;
    }

    HRESULT finish() override { return m_sink.flush() ? S_OK : m_sink.error(); }

private:
    static bool ok(const heif_error& e) { return e.code == heif_error_Ok; }

    // The frame writer's IFD as the Exif item, and its XMP packet as the XMP item.
    [[nodiscard]] HRESULT addMetadata(Context& c) const {
        const metadata::MetadataBlock* tree = m_frame->metadata.get();
        if (!tree) return S_OK;
        if (const metadata::MetadataBlock* ifd = tree->findBlock(u"ifd", 0)) {
            const std::vector<std::uint8_t> tiff = metadata::buildTiff(*ifd);
            if (!tiff.empty() &&
                !ok(heif_context_add_exif_metadata(c.context, c.handle, tiff.data(), static_cast<int>(tiff.size()))))
                return WINCODEC_ERR_GENERIC_ERROR;
        }
        if (const metadata::MetadataBlock* xmp = tree->findBlock(u"xmp", 0)) {
            const std::vector<std::uint8_t> packet = metadata::serializeEmbedded(*xmp);
            if (!packet.empty() &&
                !ok(heif_context_add_XMP_metadata(c.context, c.handle, packet.data(), static_cast<int>(packet.size()))))
                return WINCODEC_ERR_GENERIC_ERROR;
        }
        return S_OK;
    }

    StreamSink& m_sink;
    const FrameDescription* m_frame = nullptr;
};

bool always(const OptionValues&) { return true; }

std::unique_ptr<CodecWriter> makeWriter(StreamSink& sink, const OptionValues&) {
    return std::make_unique<HeifWriter>(sink);
}

}  // namespace

const CodecDescription& HeifCodec() {
    static const CodecDescription codec{
        kOptions, negotiate, false, false, 16384, always, u"", makeWriter,
    };
    return codec;
}

}  // namespace imaging::encoders
