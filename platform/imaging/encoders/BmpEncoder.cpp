/*
 * Writes a single-frame BMP: negotiate picks the pixel format, then BmpWriter turns the frame's
 * description and rows into bytes on the sink. begin builds the headers, masks and colour table in
 * memory and writes them in one go, writeRows sends the rows bottom-up with their padding, and
 * finish appends the colour profile and flushes. The calls must come in that order, because begin
 * sets the row size, padding, height and profile that the other two use. Sizes and offsets are
 * worked out before the first byte goes out, so a file too large for the 32-bit size fields fails
 * with nothing written.
 */
#include "platform/imaging/encoders/BmpEncoder.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "platform/imaging/encoders/NearestFormat.h"
#include "platform/imaging/wicapi/IWICBitmapEncoder.h"

namespace imaging::encoders {
namespace {

constexpr std::u16string_view kV5Option = u"EnableV5Header32bppBGRA";
constexpr OptionSpec kOptions[] = {
    {kV5Option, VT_BOOL, 0, 1, 0},
};

constexpr std::uint32_t kFileHeaderSize = 14;
constexpr std::uint32_t kInfoHeaderSize = 40;
constexpr std::uint32_t kV5HeaderSize = 124;
constexpr std::uint32_t kBiRgb = 0, kBiBitfields = 3;
constexpr std::uint32_t kSrgbColorSpace = 0x73524742;   // 'sRGB'
constexpr std::uint32_t kEmbeddedProfile = 0x4D424544;  // 'MBED'
constexpr std::uint32_t kIntentImages = 4;              // LCS_GM_IMAGES

constexpr PixelFormatId kWritten[] = {
    PixelFormatId::Indexed1, PixelFormatId::Indexed4, PixelFormatId::Indexed8, PixelFormatId::BGR555,
    PixelFormatId::BGR565,   PixelFormatId::BGR24,    PixelFormatId::BGR32,    PixelFormatId::BGRA32,
};

// Only the V5 header says the fourth byte is alpha; without it the same bytes go as 32bppBGR.
const PixelFormatFacts& negotiate(const PixelFormatFacts* requested, const OptionValues& options) {
    const PixelFormatFacts& nearest = NearestFormat(requested, kWritten, PixelFormatId::BGR24);
    if (nearest.id == PixelFormatId::BGRA32 && !options.flag(kV5Option))
        return PixelFormatFactsOf(PixelFormatId::BGR32);
    return nearest;
}

// The shifts fix the byte order whatever the host's: 0x1234 goes out as 34 12. Bits above the low
// 16 are dropped.
void put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

std::uint32_t pixelsPerMeter(double dpi) {
    // An inch is 0.0254 m, so 96 dpi gives 3779.5, rounded to 3780. The clamp keeps the result at
    // least 1 and within a signed 32-bit field.
    const double ppm = std::round(dpi / 0.0254);
    return ppm < 1 ? 1 : ppm > 0x7fffffff ? 0x7fffffff : static_cast<std::uint32_t>(ppm);
}

class BmpWriter final : public CodecWriter {
public:
    BmpWriter(StreamSink& sink, const OptionValues& options) : m_sink(sink), m_v5(options.flag(kV5Option)) {}

    HRESULT begin(const FrameDescription& frame) override {
        const PixelFormatFacts& f = *frame.format;
        const bool alpha = m_v5 && f.id == PixelFormatId::BGRA32;
        // A colour profile needs the V5 header too; it follows the rows, where readers look for it.
        const std::vector<std::uint8_t>& icc = frame.icc;
        const bool v5 = alpha || !icc.empty();
        const bool masks = f.id == PixelFormatId::BGR565 || alpha;
        const std::uint32_t colors = f.colorModel == ColorModel::Indexed ? 1u << f.bitsPerPixel : 0;
        // Rows are rounded up to whole bytes, then padded to a multiple of four. Five pixels at 24
        // bits take 15 bytes and 1 of padding; four take 12, where the outer % 4 turns a padding
        // of 4 into 0.
        m_rowBytes = (std::uint64_t{frame.width} * f.bitsPerPixel + 7) / 8;
        m_padding = static_cast<std::uint32_t>((4 - m_rowBytes % 4) % 4);
        const std::uint32_t headerSize = v5 ? kV5HeaderSize : kInfoHeaderSize;
        // The 40-byte header has no mask fields, so the masks follow it as 12 more bytes; the V5
        // header holds them itself.
        const std::uint32_t maskBytes = masks && !v5 ? 12 : 0;
        // An 8-bit indexed frame without a profile has its pixels at 14 + 40 + 0 + 256 * 4 = 1078.
        const std::uint64_t offset = kFileHeaderSize + headerSize + maskBytes + std::uint64_t{colors} * 4;
        const std::uint64_t imageBytes = (m_rowBytes + m_padding) * frame.height;
        const std::uint64_t profileAt = offset - kFileHeaderSize + imageBytes;  // from the info header
        // The sums are 64-bit so that an oversized file is caught here instead of wrapping in the
        // casts below.
        if (offset + imageBytes + icc.size() > std::numeric_limits<std::uint32_t>::max())
            return WINCODEC_ERR_IMAGESIZEOUTOFRANGE;

        std::vector<std::uint8_t> h;
        h.push_back('B');
        h.push_back('M');
        put32(h, static_cast<std::uint32_t>(offset + imageBytes + icc.size()));
        put32(h, 0);
        put32(h, static_cast<std::uint32_t>(offset));
        put32(h, headerSize);
        put32(h, frame.width);
        put32(h, frame.height);  // positive: bottom-up, as every reader takes
        put16(h, 1);
        put16(h, static_cast<std::uint16_t>(f.bitsPerPixel));
        put32(h, masks ? kBiBitfields : kBiRgb);
        put32(h, static_cast<std::uint32_t>(imageBytes));
        put32(h, pixelsPerMeter(frame.dpiX));
        put32(h, pixelsPerMeter(frame.dpiY));
        put32(h, colors);
        put32(h, 0);
        if (masks) {
            const bool wide = f.id == PixelFormatId::BGR565;
            put32(h, wide ? 0xF800 : 0x00FF0000);
            put32(h, wide ? 0x07E0 : 0x0000FF00);
            put32(h, wide ? 0x001F : 0x000000FF);
        }
        if (v5) {
            // Zeros fill the mask fields, so the alpha mask lands at the same place with or
            // without bit fields.
            if (!masks) h.resize(kFileHeaderSize + 40 + 12, 0);  // no colour masks outside bit fields
            put32(h, alpha ? 0xFF000000 : 0);
            put32(h, icc.empty() ? kSrgbColorSpace : kEmbeddedProfile);
            h.resize(kFileHeaderSize + 108, 0);  // endpoints and gamma, unused for sRGB and profiles
            put32(h, kIntentImages);
            put32(h, icc.empty() ? 0 : static_cast<std::uint32_t>(profileAt));
            put32(h, static_cast<std::uint32_t>(icc.size()));
            put32(h, 0);
        }
        // The table has the full count of entries that offset allowed for, and those the palette
        // lacks are black. The fourth byte of an entry is reserved, so alpha is cleared.
        for (std::uint32_t i = 0; i < colors; ++i) {
            const WICColor c = i < frame.palette.size() ? frame.palette[i] : 0;
            put32(h, c & 0x00FFFFFF);
        }
        m_height = frame.height;
        m_icc = icc;
        return m_sink.write(h.data(), h.size()) ? S_OK : m_sink.error();
    }

    // Rows arrive whole (needsWholeImage), so they go out from the last up.
    HRESULT writeRows(const std::uint8_t* rows, std::size_t stride, std::uint32_t count) override {
        // The bottom row goes first, so a partial batch from the top could not be placed; all rows
        // must come in one call.
        if (count != m_height) return WINCODEC_ERR_INTERNALERROR;
        static constexpr std::uint8_t kZeros[4] = {};
        for (std::uint32_t i = count; i-- > 0;) {
            if (!m_sink.write(rows + stride * i, static_cast<std::size_t>(m_rowBytes)) ||
                !m_sink.write(kZeros, m_padding))
                return m_sink.error();
        }
        return S_OK;
    }

    HRESULT finish() override {
        // The header gives the profile's place as just past the last row, so nothing may be
        // written between the two.
        if (!m_icc.empty() && !m_sink.write(m_icc.data(), m_icc.size())) return m_sink.error();
        return m_sink.flush() ? S_OK : m_sink.error();
    }

private:
    StreamSink& m_sink;
    const bool m_v5;
    std::uint64_t m_rowBytes = 0;
    std::uint32_t m_padding = 0;
    std::uint32_t m_height = 0;
    std::vector<std::uint8_t> m_icc;
};

bool always(const OptionValues&) { return true; }

std::unique_ptr<CodecWriter> makeWriter(StreamSink& sink, const OptionValues& options) {
    return std::make_unique<BmpWriter>(sink, options);
}

}  // namespace

const CodecDescription& BmpCodec() {
    // The height field is signed and a negative value means top-down rows, hence the limit of
    // 0x7fffffff.
    static const CodecDescription codec{
        kOptions, negotiate, true, false, 0x7fffffff, always, u"", makeWriter,
    };
    return codec;
}

}  // namespace imaging::encoders
