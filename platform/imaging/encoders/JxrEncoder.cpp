#include "platform/imaging/encoders/JxrEncoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/imaging/encoders/JxrWriteShim.h"
#include "platform/imaging/encoders/NearestFormat.h"
#include "platform/imaging/metadata/EmbeddedBlocks.h"
#include "platform/imaging/metadata/TiffWriter.h"

namespace imaging::encoders {
namespace {

constexpr std::u16string_view kQuality = u"ImageQuality", kLossless = u"Lossless", kOverlap = u"Overlap";
constexpr OptionSpec kOptions[] = {
    {kQuality, VT_R4, 0, 1, 0.9},
    {kLossless, VT_BOOL, 0, 1, 0},
    {kOverlap, VT_UI1, 0, 2, 1},
};

// The formats jxrlib codes and our decoder and jxrlib's read back alike; alpha goes as a plane of
// its own. Half and float samples keep the scRGB values, beyond [0, 1] included; 16-bit fixed
// point keeps every bit pattern. The 32-bit fixed-point formats go as floats: jxrlib drops at
// least 8 of their low bits even when lossless, ends the process on extreme values below that,
// and when lossy turns values near the ends of the range into ones of the other sign. jxrlib has
// no premultiplied half format, so 64bppPRGBAHalf goes as 64bppRGBAHalf.
constexpr PixelFormatId kWritten[] = {
    PixelFormatId::Gray8,        PixelFormatId::Gray16,        PixelFormatId::BGR24,       PixelFormatId::BGRA32,
    PixelFormatId::PBGRA32,      PixelFormatId::RGB48,         PixelFormatId::RGBA64,      PixelFormatId::CMYK32,
    PixelFormatId::CMYK64,       PixelFormatId::GrayHalf16,    PixelFormatId::GrayFloat32, PixelFormatId::RGB48Half,
    PixelFormatId::RGB64Half,    PixelFormatId::RGBA64Half,    PixelFormatId::RGB96Float,  PixelFormatId::RGB128Float,
    PixelFormatId::RGBA128Float, PixelFormatId::PRGBA128Float, PixelFormatId::GrayFixed16, PixelFormatId::RGB48Fixed,
    PixelFormatId::RGB64Fixed,   PixelFormatId::RGBA64Fixed,
};

const PixelFormatFacts& negotiate(const PixelFormatFacts* requested, const OptionValues&) {
    return NearestFormat(requested, kWritten, PixelFormatId::BGR24);
}

// Quantisation from 1 (lossless) to 255 (coarsest), by ImageQuality unless Lossless is set; the
// square spends the finer steps near 1, where callers ask.
std::uint8_t quantizationOf(const OptionValues& options) {
    if (options.flag(kLossless)) return 1;
    const double loss = 1 - options.get(kQuality);
    return static_cast<std::uint8_t>(std::clamp(std::lround(1 + loss * loss * 254), 1L, 255L));
}

class JxrWriter final : public CodecWriter {
public:
    explicit JxrWriter(StreamSink& sink) : m_sink(sink) {}

    HRESULT begin(const FrameDescription& frame) override {
        const PixelFormatFacts& f = *frame.format;
        m_settings = {};
        m_settings.width = frame.width;
        m_settings.height = frame.height;
        std::memcpy(m_settings.pixelFormat.data(), &f.guid, 16);
        m_settings.dpiX = static_cast<float>(frame.dpiX);
        m_settings.dpiY = static_cast<float>(frame.dpiY);
        m_settings.gray = f.colorModel == ColorModel::Gray;
        m_settings.cmyk = f.isCmyk();
        m_settings.alpha = f.supportsTransparency;
        m_settings.float32 =
            f.numericRepresentation == WICPixelFormatNumericRepresentationFloat && f.bitsPerChannel(0) == 32;
        m_settings.quantization = quantizationOf(*frame.options);
        m_settings.overlap = static_cast<std::uint8_t>(frame.options->get(kOverlap));
        m_icc = frame.icc;
        m_settings.icc = m_icc;
        m_xmp.clear();
        if (frame.metadata)
            if (const metadata::MetadataBlock* xmp = frame.metadata->findBlock(u"xmp", 0))
                m_xmp = metadata::serializeEmbedded(*xmp);
        m_settings.xmp = m_xmp;
        // jxrlib copies each directory from offset 0 of the bytes it is given into its container.
        const metadata::MetadataBlock* ifd = frame.metadata ? frame.metadata->findBlock(u"ifd", 0) : nullptr;
        const metadata::MetadataBlock* exif = ifd ? ifd->findBlock(u"exif", 0) : nullptr;
        const metadata::MetadataBlock* gps = ifd ? ifd->findBlock(u"gps", 0) : nullptr;
        m_exif = exif ? metadata::buildIfdAt(*exif, 0, 0) : std::vector<std::uint8_t>{};
        m_gps = gps ? metadata::buildIfdAt(*gps, 0, 0) : std::vector<std::uint8_t>{};
        m_settings.exif = m_exif;
        m_settings.gps = m_gps;
        return S_OK;
    }

    // The whole frame at once (needsWholeImage): jxrlib codes it in one call.
    HRESULT writeRows(const std::uint8_t* rows, std::size_t stride, std::uint32_t count) override {
        if (count != m_settings.height) return WINCODEC_ERR_INTERNALERROR;
        std::vector<std::uint8_t> file;
        const int err = jxrEncode(m_settings, rows, stride, file);
        if (err == kOutOfMemory) return E_OUTOFMEMORY;
        if (err != 0) return WINCODEC_ERR_GENERIC_ERROR;
        return m_sink.write(file.data(), file.size()) ? S_OK : m_sink.error();
    }

    HRESULT finish() override { return m_sink.flush() ? S_OK : m_sink.error(); }

private:
    static constexpr int kOutOfMemory = -101;

    StreamSink& m_sink;
    JxrEncodeSettings m_settings;
    std::vector<std::uint8_t> m_icc, m_xmp, m_exif, m_gps;
};

bool always(const OptionValues&) { return true; }

std::unique_ptr<CodecWriter> makeWriter(StreamSink& sink, const OptionValues&) {
    return std::make_unique<JxrWriter>(sink);
}

}  // namespace

const CodecDescription& JxrCodec() {
    static const CodecDescription codec{
        kOptions, negotiate, false, false, 0x7fffffff, always, u"", makeWriter,
    };
    return codec;
}

}  // namespace imaging::encoders
