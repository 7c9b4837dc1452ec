#include "platform/imaging/encoders/PngEncoder.h"

#include <cmath>

#include "platform/imaging/encoders/PngRowCompressor.h"
#include "platform/imaging/encoders/PngWriteShim.h"
#include "platform/imaging/metadata/PngChunks.h"
#include "platform/imaging/wicapi/IWICBitmapEncoder.h"

namespace imaging::encoders {
namespace {

constexpr OptionSpec kOptions[] = {
    {u"InterlaceOption", VT_BOOL, 0, 1, 0},
    {u"FilterOption", VT_UI1, WICPngFilterUnspecified, WICPngFilterAdaptive, WICPngFilterUnspecified},
};

struct PngLayout {
    PixelFormatId format;
    int colorType;
    int bitDepth;
    bool bgr;
    bool swap16;
};

constexpr PngLayout kLayouts[] = {
    {PixelFormatId::BlackWhite, PNG_COLOR_TYPE_GRAY, 1, false, false},
    {PixelFormatId::Gray2, PNG_COLOR_TYPE_GRAY, 2, false, false},
    {PixelFormatId::Gray4, PNG_COLOR_TYPE_GRAY, 4, false, false},
    {PixelFormatId::Gray8, PNG_COLOR_TYPE_GRAY, 8, false, false},
    {PixelFormatId::Gray16, PNG_COLOR_TYPE_GRAY, 16, false, true},
    {PixelFormatId::Indexed1, PNG_COLOR_TYPE_PALETTE, 1, false, false},
    {PixelFormatId::Indexed2, PNG_COLOR_TYPE_PALETTE, 2, false, false},
    {PixelFormatId::Indexed4, PNG_COLOR_TYPE_PALETTE, 4, false, false},
    {PixelFormatId::Indexed8, PNG_COLOR_TYPE_PALETTE, 8, false, false},
    {PixelFormatId::BGR24, PNG_COLOR_TYPE_RGB, 8, true, false},
    {PixelFormatId::BGRA32, PNG_COLOR_TYPE_RGBA, 8, true, false},
    {PixelFormatId::RGB48, PNG_COLOR_TYPE_RGB, 16, false, true},
    {PixelFormatId::RGBA64, PNG_COLOR_TYPE_RGBA, 16, false, true},
};

const PngLayout* layoutOf(PixelFormatId id) {
    for (const PngLayout& l : kLayouts)
        if (l.format == id) return &l;
    return nullptr;
}

std::uint32_t widestChannel(const PixelFormatFacts& f) {
    std::uint32_t bits = 0;
    for (std::uint32_t c = 0; c < f.channelCount; ++c) bits = std::max(bits, f.bitsPerChannel(c));
    return bits;
}

const PixelFormatFacts& negotiate(const PixelFormatFacts* requested, const OptionValues&) {
    if (!requested) return PixelFormatFactsOf(PixelFormatId::BGRA32);
    if (layoutOf(requested->id)) return *requested;
    const std::uint32_t bits = widestChannel(*requested);
    if (requested->colorModel == ColorModel::Gray) {
        if (bits <= 1) return PixelFormatFactsOf(PixelFormatId::BlackWhite);
        if (bits <= 8)
            return PixelFormatFactsOf(bits <= 2   ? PixelFormatId::Gray2
                                      : bits <= 4 ? PixelFormatId::Gray4
                                                  : PixelFormatId::Gray8);
        return PixelFormatFactsOf(PixelFormatId::Gray16);
    }
    const bool wide = bits > 8;
    if (requested->supportsTransparency)
        return PixelFormatFactsOf(wide ? PixelFormatId::RGBA64 : PixelFormatId::BGRA32);
    return PixelFormatFactsOf(wide ? PixelFormatId::RGB48 : PixelFormatId::BGR24);
}

int filterMask(double option) {
    switch (static_cast<int>(option)) {
        case WICPngFilterNone: return PNG_FILTER_NONE;
        case WICPngFilterSub: return PNG_FILTER_SUB;
        case WICPngFilterUp: return PNG_FILTER_UP;
        case WICPngFilterAverage: return PNG_FILTER_AVG;
        case WICPngFilterPaeth: return PNG_FILTER_PAETH;
        case WICPngFilterAdaptive: return PNG_ALL_FILTERS;
        default: return 0;
    }
}

// The filters libpng would try: its default for the layout, less those a single row or column
// cannot use.
int rowFilters(int requested, const PngLayout& layout, std::uint32_t width, std::uint32_t height) {
    int filters = requested                                                           ? requested
                  : layout.colorType == PNG_COLOR_TYPE_PALETTE || layout.bitDepth < 8 ? PNG_FILTER_NONE
                                                                                      : PNG_ALL_FILTERS;
    if (height == 1) filters &= ~(PNG_FILTER_UP | PNG_FILTER_AVG | PNG_FILTER_PAETH);
    if (width == 1) filters &= ~(PNG_FILTER_SUB | PNG_FILTER_AVG | PNG_FILTER_PAETH);
    return filters ? filters : PNG_FILTER_NONE;
}

PngRowOrder rowOrder(const PngLayout& layout) {
    if (layout.swap16) return PngRowOrder::Swap16;
    if (layout.bgr) return layout.colorType == PNG_COLOR_TYPE_RGBA ? PngRowOrder::SwapRB32 : PngRowOrder::SwapRB24;
    return PngRowOrder::AsIs;
}

png_uint_32 pixelsPerMeter(double dpi) {
    const double ppm = std::round(dpi / 0.0254);
    return ppm < 1 ? 1 : ppm > 0x7fffffff ? 0x7fffffff : static_cast<png_uint_32>(ppm);
}

class PngWriter final : public CodecWriter {
public:
    PngWriter(StreamSink& sink, const OptionValues& options)
        : m_sink(sink),
          m_interlaced(options.flag(u"InterlaceOption")),
          m_filters(filterMask(options.get(u"FilterOption"))) {}
    ~PngWriter() override { pngWriteDestroy(m_session); }

    HRESULT begin(const FrameDescription& frame) override {
        const PngLayout* layout = layoutOf(frame.format->id);
        if (!layout) return WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT;
        PngHeader h{};
        h.width = frame.width;
        h.height = frame.height;
        h.bitDepth = layout->bitDepth;
        h.colorType = layout->colorType;
        h.interlaced = m_interlaced;
        h.filters = m_filters;
        h.bgr = layout->bgr;
        h.swap16 = layout->swap16;
        if (layout->colorType == PNG_COLOR_TYPE_PALETTE) {
            if (frame.palette.empty()) return WINCODEC_ERR_PALETTEUNAVAILABLE;
            const std::size_t count = std::min<std::size_t>(frame.palette.size(), std::size_t{1} << layout->bitDepth);
            std::size_t opaqueTail = count;
            while (opaqueTail > 0 && (frame.palette[opaqueTail - 1] >> 24) == 0xFF) --opaqueTail;
            for (std::size_t i = 0; i < count; ++i) {
                const WICColor c = frame.palette[i];
                m_palette.push_back({png_byte(c >> 16), png_byte(c >> 8), png_byte(c)});
                if (i < opaqueTail) m_alpha.push_back(png_byte(c >> 24));
            }
            h.palette = m_palette.data();
            h.paletteCount = static_cast<int>(m_palette.size());
            h.alpha = m_alpha.data();
            h.alphaCount = static_cast<int>(m_alpha.size());
        }
        h.icc = frame.icc.data();
        h.iccSize = static_cast<png_uint_32>(frame.icc.size());
        h.srgb = frame.exifColorSpace == 1u;
        // Colour chunks copied with another PNG's blocks; a profile or sRGB context given to the
        // frame comes first.
        h.srgbIntent = -1;
        if (frame.metadata) {
            const metadata::PngColourChunks colour = metadata::pngColourChunks(*frame.metadata);
            if (colour.srgbIntent && *colour.srgbIntent <= 3) h.srgbIntent = *colour.srgbIntent;
            if (colour.gamma && *colour.gamma <= 0x7fffffff) h.gamma = *colour.gamma;
            if (colour.chromaticities) {
                m_chromaticities.assign(colour.chromaticities->begin(), colour.chromaticities->end());
                h.chromaticities = m_chromaticities.data();
            }
        }
        h.pixelsPerMeterX = pixelsPerMeter(frame.dpiX);
        h.pixelsPerMeterY = pixelsPerMeter(frame.dpiY);
        m_height = frame.height;
        if (!pngWriteCreate(m_session, m_sink)) return E_OUTOFMEMORY;
        if (const HRESULT hr = check(pngWriteHeader(m_session, h)); hr < 0) return hr;
        if (frame.metadata)
            for (const metadata::PngChunk& c : metadata::pngMetadataChunks(*frame.metadata))
                if (const HRESULT hr = check(pngWriteChunk(m_session, c.name.data(), c.data.data(), c.data.size()));
                    hr < 0)
                    return hr;
        // Interlaced passes stay with libpng; plain rows are filtered and deflated on all cores.
        if (!m_interlaced) {
            PngRowLayout rows;
            rows.rowBytes = (std::size_t{frame.width} * frame.format->bitsPerPixel + 7) / 8;
            rows.pixelBytes = (frame.format->bitsPerPixel + 7) / 8;
            rows.filters = rowFilters(m_filters, *layout, frame.width, frame.height);
            rows.height = frame.height;
            rows.order = rowOrder(*layout);
            m_compressor = std::make_unique<PngRowCompressor>(rows, [this](const std::uint8_t* data, std::size_t size) {
                return pngWriteChunk(m_session, "IDAT", data, size);
            });
        }
        return S_OK;
    }

    HRESULT writeRows(const std::uint8_t* rows, std::size_t stride, std::uint32_t count) override {
        if (m_compressor) return compressed(m_compressor->addRows(rows, stride, count));
        m_rows.resize(count);
        for (std::uint32_t i = 0; i < count; ++i) m_rows[i] = const_cast<png_bytep>(rows + stride * i);
        if (m_interlaced) {
            if (count != m_height) return WINCODEC_ERR_INTERNALERROR;
            return check(pngWriteImage(m_session, m_rows.data()));
        }
        return check(pngWriteRows(m_session, m_rows.data(), count));
    }

    HRESULT finish() override {
        if (m_compressor) {
            if (const HRESULT hr = compressed(m_compressor->finish()); hr < 0) return hr;
            if (const HRESULT hr = check(pngWriteChunk(m_session, "IEND", nullptr, 0)); hr < 0) return hr;
        } else if (const HRESULT hr = check(pngWriteEnd(m_session)); hr < 0) {
            return hr;
        }
        return m_sink.flush() ? S_OK : m_sink.error();
    }

private:
    [[nodiscard]] HRESULT check(bool ok) const {
        if (ok) return S_OK;
        return m_session.sinkFailed ? m_sink.error() : E_FAIL;
    }
    // The compressor's E_FAIL means its output, an IDAT write, failed.
    [[nodiscard]] HRESULT compressed(HRESULT hr) const { return hr == E_FAIL ? check(false) : hr; }

    StreamSink& m_sink;
    const bool m_interlaced;
    const int m_filters;
    std::uint32_t m_height = 0;
    PngWriteSession m_session{};
    std::vector<png_color> m_palette;
    std::vector<png_byte> m_alpha;
    std::vector<png_uint_32> m_chromaticities;
    std::vector<png_bytep> m_rows;
    std::unique_ptr<PngRowCompressor> m_compressor;  // plain rows only
};

bool interlaced(const OptionValues& options) { return options.flag(u"InterlaceOption"); }

std::unique_ptr<CodecWriter> makeWriter(StreamSink& sink, const OptionValues& options) {
    return std::make_unique<PngWriter>(sink, options);
}

}  // namespace

const CodecDescription& PngCodec() {
    static const CodecDescription codec{
        kOptions, negotiate, true, false, 0x7fffffff, interlaced, u"", makeWriter,
    };
    return codec;
}

}  // namespace imaging::encoders
