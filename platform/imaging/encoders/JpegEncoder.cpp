#include "platform/imaging/encoders/JpegEncoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/imaging/codecs/JpegFacts.h"
#include "platform/imaging/encoders/JpegStripes.h"
#include "platform/imaging/metadata/EmbeddedBlocks.h"
#include "platform/imaging/metadata/MetadataFormats.h"
#include "platform/imaging/metadata/TiffWriter.h"
#include "platform/imaging/metadata/XmpPacket.h"
#include "platform/imaging/wicapi/IWICBitmapEncoder.h"

namespace imaging::encoders {
namespace {

constexpr std::uint32_t kTransformBits =
    WICBitmapTransformRotate270 | WICBitmapTransformFlipHorizontal | WICBitmapTransformFlipVertical;

constexpr OptionSpec kOptions[] = {
    {u"ImageQuality", VT_R4, 0, 1, 0.9},
    {u"BitmapTransform", VT_UI1, 0, kTransformBits, 0, kTransformBits},
    {u"JpegYCrCbSubsampling", VT_UI1, WICJpegYCrCbSubsamplingDefault, WICJpegYCrCbSubsampling440,
     WICJpegYCrCbSubsamplingDefault},
    {u"SuppressApp0", VT_BOOL, 0, 1, 0},
};

constexpr std::uint16_t kExifColorSpaceTag = 0xA001;
constexpr std::size_t kMaxSegment = 65533;
constexpr std::string_view kExifId{"Exif\0\0", 6};
constexpr std::string_view kIccId{"ICC_PROFILE\0", 12};

const PixelFormatFacts& negotiate(const PixelFormatFacts* requested, const OptionValues&) {
    if (requested && requested->colorModel == ColorModel::Gray) return PixelFormatFactsOf(PixelFormatId::Gray8);
    if (requested && requested->isCmyk()) return PixelFormatFactsOf(PixelFormatId::CMYK32);
    return PixelFormatFactsOf(PixelFormatId::BGR24);
}

UINT16 density(double dpi) { return static_cast<UINT16>(std::clamp(std::round(dpi), 1.0, 65535.0)); }

class JpegWriter final : public CodecWriter {
public:
    JpegWriter(StreamSink& sink, const OptionValues& options) : m_sink(sink) {
        m_settings.quality = std::clamp(static_cast<int>(std::lround(options.get(u"ImageQuality") * 100)), 1, 100);
        switch (static_cast<int>(options.get(u"JpegYCrCbSubsampling"))) {
            case WICJpegYCrCbSubsampling422: m_settings.lumaH = 2, m_settings.lumaV = 1; break;
            case WICJpegYCrCbSubsampling444: m_settings.lumaH = 1, m_settings.lumaV = 1; break;
            case WICJpegYCrCbSubsampling440: m_settings.lumaH = 1, m_settings.lumaV = 2; break;
            default: m_settings.lumaH = 2, m_settings.lumaV = 2; break;
        }
        m_settings.jfif = !options.flag(u"SuppressApp0");
    }

    HRESULT begin(const FrameDescription& frame) override {
        m_settings.width = frame.width;
        m_settings.height = frame.height;
        switch (frame.format->id) {
            case PixelFormatId::Gray8: m_settings.components = 1, m_settings.inSpace = JCS_GRAYSCALE; break;
            case PixelFormatId::BGR24: m_settings.components = 3, m_settings.inSpace = JCS_EXT_BGR; break;
            case PixelFormatId::CMYK32: m_settings.components = 4, m_settings.inSpace = JCS_CMYK; break;
            default: return WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT;
        }
        m_settings.xDensity = density(frame.dpiX);
        m_settings.yDensity = density(frame.dpiY);
        m_stripes = std::make_unique<JpegStripes>(m_settings, m_sink);
        if (const HRESULT hr = m_stripes->start(); hr < 0) return hr;
        if (const HRESULT hr = writeExif(frame); hr < 0) return hr;
        if (const HRESULT hr = writeIcc(frame.icc); hr < 0) return hr;
        return writeBlocks(frame);
    }

    HRESULT writeRows(const std::uint8_t* rows, std::size_t stride, std::uint32_t count) override {
        return m_stripes->addRows(rows, stride, count);
    }

    // Drawn 32-bit rows go to a BGR frame as they are: libjpeg ignores their fourth byte, which is
    // what converting them would drop (premultiplied colour is the pixel over black).
    bool takesRowsOf(const PixelFormatFacts& format) const noexcept override {
        return m_settings.inSpace == JCS_EXT_BGR &&
               (format.id == PixelFormatId::BGR32 || format.id == PixelFormatId::BGRA32 ||
                format.id == PixelFormatId::PBGRA32);
    }

    HRESULT writeRowsOf(const PixelFormatFacts&, const std::uint8_t* rows, std::size_t stride,
                        std::uint32_t count) override {
        return m_stripes->addRows(rows, stride, count, JpegStripes::Rows::Bgrx);
    }

    HRESULT finish() override {
        if (const HRESULT hr = m_stripes->finish(); hr < 0) return hr;
        return m_sink.flush() ? S_OK : m_sink.error();
    }

private:
    [[nodiscard]] HRESULT segment(int marker, std::string_view id, std::span<const std::uint8_t> head,
                                  std::span<const std::uint8_t> body) {
        std::vector<JOCTET> data(id.begin(), id.end());
        data.insert(data.end(), head.begin(), head.end());
        data.insert(data.end(), body.begin(), body.end());
        if (data.size() > kMaxSegment) return WINCODEC_ERR_TOOMUCHMETADATA;
        return m_stripes->writeMarker(marker, data.data(), static_cast<unsigned>(data.size()));
    }

    [[nodiscard]] HRESULT writeExif(const FrameDescription& frame) {
        // The colour-space context goes into the EXIF directory unless a value was written there.
        const metadata::MetadataBlock* app1 = frame.metadata ? frame.metadata->findBlock(u"app1", 0) : nullptr;
        const metadata::MetadataBlock* written = app1 ? app1->findBlock(u"ifd", 0) : nullptr;
        auto ifd =
            written ? written->clone() : std::make_shared<metadata::MetadataBlock>(GUID_MetadataFormatIfd, u"ifd");
        metadata::MetadataBlock* exif = ifd->findBlock(u"exif", 0);
        if (frame.exifColorSpace && (!exif || !exif->findItem(metadata::PropValue::ui2(kExifColorSpaceTag)))) {
            if (!exif) {
                auto made = std::make_shared<metadata::MetadataBlock>(GUID_MetadataFormatExif, u"exif");
                ifd->addBlock(made, metadata::PropValue::ui2(34665));
                exif = made.get();
            }
            exif->add(metadata::PropValue::ui2(kExifColorSpaceTag),
                      metadata::PropValue::ui2(static_cast<std::uint16_t>(*frame.exifColorSpace)));
        }
        std::vector<std::uint8_t> tiff = metadata::buildTiff(*ifd, frame.thumbnail);
        // A thumbnail is optional: one that leaves the metadata no room is left out.
        if (tiff.size() + kExifId.size() > kMaxSegment && !frame.thumbnail.empty()) tiff = metadata::buildTiff(*ifd);
        if (tiff.empty()) return S_OK;
        return segment(JPEG_APP0 + 1, kExifId, {}, tiff);
    }

    // XMP in its APP1, IPTC in Photoshop's APP13 resources, and the comments, as the tree has them.
    [[nodiscard]] HRESULT writeBlocks(const FrameDescription& frame) {
        if (!frame.metadata) return S_OK;
        for (const metadata::MetadataItem& item : frame.metadata->items()) {
            if (!item.block) continue;
            const metadata::MetadataBlock& b = *item.block;
            HRESULT hr = S_OK;
            if (b.format() == GUID_MetadataFormatXMP) {
                hr = segment(JPEG_APP0 + 1, codecs::kJpegXmpId, {}, metadata::serializeXmp(b));
            } else if (b.format() == GUID_MetadataFormatApp13) {
                if (const metadata::MetadataBlock* irb = b.findBlock(u"irb", 0))
                    hr = segment(JPEG_APP0 + 13, codecs::kJpegPhotoshopId, {}, metadata::serializeIrb(*irb));
            } else if (b.format() == GUID_MetadataFormatJpegComment) {
                const metadata::MetadataItem* text = b.findItem(metadata::PropValue::wide(u"TextEntry"));
                if (text && text->value.type() == VT_LPSTR && text->value.get().pszVal) {
                    const std::string_view comment = text->value.get().pszVal;
                    hr = segment(JPEG_COM, {}, {},
                                 {reinterpret_cast<const std::uint8_t*>(comment.data()), comment.size()});
                }
            }
            if (hr < 0) return hr;
        }
        return S_OK;
    }

    // The profile in numbered APP2 chunks, as many as it takes.
    [[nodiscard]] HRESULT writeIcc(std::span<const std::uint8_t> icc) {
        constexpr std::size_t kChunk = kMaxSegment - kIccId.size() - 2;
        const std::size_t chunks = (icc.size() + kChunk - 1) / kChunk;
        if (chunks > 255) return WINCODEC_ERR_TOOMUCHMETADATA;
        for (std::size_t i = 0; i < chunks; ++i) {
            const std::uint8_t head[2] = {static_cast<std::uint8_t>(i + 1), static_cast<std::uint8_t>(chunks)};
            const auto body = icc.subspan(i * kChunk, std::min(kChunk, icc.size() - i * kChunk));
            if (const HRESULT hr = segment(JPEG_APP0 + 2, kIccId, head, body); hr < 0) return hr;
        }
        return S_OK;
    }

    StreamSink& m_sink;
    JpegSettings m_settings{};
    std::unique_ptr<JpegStripes> m_stripes;
};

bool never(const OptionValues&) { return false; }

std::unique_ptr<CodecWriter> makeWriter(StreamSink& sink, const OptionValues& options) {
    return std::make_unique<JpegWriter>(sink, options);
}

}  // namespace

const CodecDescription& JpegCodec() {
    static const CodecDescription codec{
        kOptions, negotiate, false, false, 65500, never, u"BitmapTransform", makeWriter, false, true,
    };
    return codec;
}

}  // namespace imaging::encoders
