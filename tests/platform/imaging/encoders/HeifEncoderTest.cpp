// The HEIF encoder: lossy HEVC (or AV1) frames that our decoder and ImageMagick's read alike, and
// the frame's EXIF and XMP as the file's metadata items.
#include <cmath>
#include <cstring>
#include <fstream>

#include "EncoderTestSupport.h"
#include "IndependentDecoder.h"
#include "platform/imaging/wicapi/IWICFormatConverter.h"

namespace {

using namespace encoder_test;

Rgba asRgba(const Image& image) {
    rt::com_ptr<IWICFormatConverter> converter;
    EXPECT_EQ(factory()->CreateFormatConverter(converter.put()), S_OK);
    EXPECT_EQ(converter->Initialize(bitmapOf(image).get(), GUID_WICPixelFormat32bppRGBA, WICBitmapDitherTypeNone,
                                    nullptr, 0.0, WICBitmapPaletteTypeCustom),
              S_OK);
    Rgba out{image.width, image.height, std::vector<BYTE>(std::size_t{image.width} * image.height * 4)};
    EXPECT_EQ(converter->CopyPixels(nullptr, image.width * 4, static_cast<UINT>(out.pixels.size()), out.pixels.data()),
              S_OK);
    return out;
}

auto quality(float value, BYTE method = WICHeifCompressionDontCare) {
    return [=](IPropertyBag2* bag) {
        writeOption(bag, u"ImageQuality", VT_R4, value);
        writeOption(bag, u"HeifCompressionMethod", VT_UI1, method);
    };
}

TEST(HeifEncoder, EachFormatDecodesCloseToWhatWasWritten) {
    for (const rt::guid* format : {&GUID_WICPixelFormat24bppBGR, &GUID_WICPixelFormat24bppRGB,
                                   &GUID_WICPixelFormat32bppBGRA, &GUID_WICPixelFormat32bppRGBA}) {
        SCOPED_TRACE(format->to_string());
        const Image image = pattern(64, 40, *format, true);
        const std::vector<BYTE> bytes = encode(GUID_ContainerFormatHeif, image, quality(1.0f));
        const Rgba ours = ourDecode(bytes);
        const bool alpha = imaging::FindPixelFormat(*format)->supportsTransparency;
        EXPECT_LE(worstDifference(ours, asRgba(image), alpha), 12);
        // ImageMagick 6 reads the primary image only, not its alpha image.
        if (haveTool("convert")) {
            EXPECT_LE(worstDifference(ours, independentDecode(bytes, ".heic"), false), 2);
        }
    }
}

// Sixteen-bit samples as written (straight), or as libheif's own decoder reads the file; empty
// when the tool fails.
std::vector<std::uint16_t> straightSamples(const Image& image) {
    const imaging::PixelFormatFacts& facts = *imaging::FindPixelFormat(image.format);
    std::vector<std::uint16_t> out(image.pixels.size() / 2);
    std::memcpy(out.data(), image.pixels.data(), image.pixels.size());
    if (facts.premultiplied)
        for (std::size_t p = 0; p + 4 <= out.size(); p += 4)
            for (std::size_t c = 0; c < 3; ++c)
                out[p + c] = out[p + 3]
                                 ? std::uint16_t(std::min(65535u, (out[p + c] * 65535u + out[p + 3] / 2) / out[p + 3]))
                                 : 0;
    return out;
}

std::vector<std::uint16_t> libheifSamples(const std::vector<BYTE>& bytes, bool alpha) {
    const std::string raw = runOnBytes(bytes, ".heic",
                                       "heif-convert {} {}.png >/dev/null 2>&1 && convert {}.png -depth 16 " +
                                           std::string(alpha ? "rgba" : "rgb") + ":- 2>/dev/null; rm -f {}.png");
    std::vector<std::uint16_t> out(raw.size() / 2);
    for (std::size_t i = 0; i < out.size(); ++i)  // ImageMagick writes raw samples in the host's order
        out[i] = std::uint16_t(std::uint8_t(raw[2 * i]) | std::uint8_t(raw[2 * i + 1]) << 8);
    return out;
}

struct Deviation {
    int worst = 0;
    double mean = 0;
};

Deviation deviation(const std::vector<std::uint16_t>& a, const std::vector<std::uint16_t>& b) {
    if (a.size() != b.size() || a.empty()) return {65536, 65536};
    Deviation d;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const int e = std::abs(int(a[i]) - int(b[i]));
        d.worst = std::max(d.worst, e);
        d.mean += e;
    }
    d.mean /= double(a.size());
    return d;
}

// Sixteen-bit sources are coded with twelve bits: a ramp far finer than an eight-bit level comes
// back closer than eight bits (a mean error near 64) or ten (near 30) could hold it, through our
// decoder and, nearly the same, through libheif's own.
TEST(HeifEncoder, SixteenBitFormatsKeepMoreThanEightBits) {
    struct Case {
        const rt::guid* format;
        BYTE method;
        const rt::guid* decoded;
    };
    const Case cases[] = {
        {&GUID_WICPixelFormat48bppRGB, WICHeifCompressionHEVC, &GUID_WICPixelFormat48bppRGB},
        {&GUID_WICPixelFormat64bppRGBA, WICHeifCompressionHEVC, &GUID_WICPixelFormat64bppRGBA},
        {&GUID_WICPixelFormat64bppPRGBA, WICHeifCompressionHEVC, &GUID_WICPixelFormat64bppRGBA},
        {&GUID_WICPixelFormat48bppRGB, WICHeifCompressionAV1, &GUID_WICPixelFormat48bppRGB},
        {&GUID_WICPixelFormat64bppRGBA, WICHeifCompressionAV1, &GUID_WICPixelFormat64bppRGBA},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format->to_string() + (c.method == WICHeifCompressionAV1 ? " AV1" : " HEVC"));
        const imaging::PixelFormatFacts& facts = *imaging::FindPixelFormat(*c.format);
        Image image{64, 48, *c.format, {}, {}};
        const std::size_t channels = facts.channelCount;
        image.pixels.resize(std::size_t{64} * 48 * channels * 2);
        auto* samples = reinterpret_cast<std::uint16_t*>(image.pixels.data());
        for (std::size_t y = 0; y < 48; ++y)
            for (std::size_t x = 0; x < 64; ++x) {
                std::uint16_t* p = samples + (y * 64 + x) * channels;
                // Steps of 16 (a sixteenth of an eight-bit level) across, each channel its own ramp.
                p[0] = std::uint16_t(20000 + x * 16 + y * 4);
                p[1] = std::uint16_t(30000 + y * 16);
                p[2] = std::uint16_t(40000 - x * 12);
                if (channels == 4) p[3] = std::uint16_t(50000 + x * 8);
                if (facts.premultiplied)
                    for (int k = 0; k < 3; ++k) p[k] = std::uint16_t(p[k] * std::uint32_t{p[3]} / 65535);
            }
        const std::vector<BYTE> bytes = encode(GUID_ContainerFormatHeif, image, quality(1.0f, c.method));
        auto frame = decode(bytes);
        ASSERT_TRUE(frame);
        const Image back = read(frame.get());
        EXPECT_EQ(back.format, *c.decoded);
        const std::vector<std::uint16_t> written = straightSamples(image);
        std::vector<std::uint16_t> ours(back.pixels.size() / 2);
        std::memcpy(ours.data(), back.pixels.data(), back.pixels.size());
        const Deviation d = deviation(ours, written);
        EXPECT_LT(d.mean, 24.0);
        EXPECT_LE(d.worst, 160);
        if (haveTool("heif-convert") && haveTool("convert")) {
            const Deviation theirs = deviation(ours, libheifSamples(bytes, channels == 4));
            // libheif widens twelve bits by a shift where we repeat the top bits below them.
            EXPECT_LE(theirs.worst, 15);
        }
    }
}

// A float source is handed 64bppRGBA and written through it with more than eight bits: a fine
// linear ramp comes back as the sRGB curve gives it.
TEST(HeifEncoder, FloatSourcesKeepTheirDepthThroughTheNegotiatedFormat) {
    Image image{64, 48, GUID_WICPixelFormat128bppRGBAFloat, {}, {}};
    image.pixels.resize(std::size_t{64} * 48 * 16);
    auto* values = reinterpret_cast<float*>(image.pixels.data());
    auto linear = [](std::size_t x, std::size_t y, std::size_t c) {
        return 0.05f + 0.002f * x + 0.003f * y + 0.1f * c;
    };
    for (std::size_t y = 0; y < 48; ++y)
        for (std::size_t x = 0; x < 64; ++x) {
            float* p = values + (y * 64 + x) * 4;
            for (std::size_t c = 0; c < 3; ++c) p[c] = linear(x, y, c);
            p[3] = 1.0f;
        }
    Session s(GUID_ContainerFormatHeif, quality(1.0f));
    WICPixelFormatGUID format = GUID_WICPixelFormat128bppRGBAFloat;
    ASSERT_EQ(s.frame->SetPixelFormat(&format), S_OK);
    EXPECT_EQ(format, GUID_WICPixelFormat64bppRGBA);
    ASSERT_EQ(s.frame->WriteSource(bitmapOf(image).get(), nullptr), S_OK);
    auto frame = decode(s.finish());
    ASSERT_TRUE(frame);
    const Image back = read(frame.get());
    ASSERT_EQ(back.format, GUID_WICPixelFormat64bppRGBA);
    std::vector<std::uint16_t> expected, ours(back.pixels.size() / 2);
    std::memcpy(ours.data(), back.pixels.data(), back.pixels.size());
    for (std::size_t y = 0; y < 48; ++y)
        for (std::size_t x = 0; x < 64; ++x) {
            for (std::size_t c = 0; c < 3; ++c) {
                const double v = linear(x, y, c);
                const double encoded = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
                expected.push_back(std::uint16_t(std::lround(encoded * 65535)));
            }
            expected.push_back(65535);
        }
    // Eight bits alone would cost a mean of about 64; the worst errors are the codec's, at the edges.
    const Deviation d = deviation(ours, expected);
    EXPECT_LT(d.mean, 32.0);
    EXPECT_LE(d.worst, 640);
}

TEST(HeifEncoder, QualityAndCompressionMethod) {
    const Image image = pattern(64, 64, GUID_WICPixelFormat24bppBGR, true);
    const auto fine = encode(GUID_ContainerFormatHeif, image, quality(0.95f));
    const auto coarse = encode(GUID_ContainerFormatHeif, image, quality(0.1f));
    EXPECT_LT(coarse.size(), fine.size());
    Session s(GUID_ContainerFormatHeif, quality(0.9f, WICHeifCompressionJpegXL));
    EXPECT_EQ(s.frame->WriteSource(bitmapOf(image).get(), nullptr), S_OK);  // rows wait for the whole frame
    EXPECT_EQ(s.frame->Commit(), WINCODEC_ERR_UNSUPPORTEDOPERATION);
}

TEST(HeifEncoder, FrameMetadataBecomesTheExifAndXmpItems) {
    const Image image = pattern(32, 32, GUID_WICPixelFormat24bppBGR, true);
    char artist[] = "Someone";
    const auto bytes = encode(GUID_ContainerFormatHeif, image, quality(0.9f), [&](IWICBitmapFrameEncode* frame) {
        rt::com_ptr<IWICMetadataQueryWriter> writer;
        ASSERT_EQ(frame->GetMetadataQueryWriter(writer.put()), S_OK);
        PROPVARIANT six{};
        six.vt = VT_UI2;
        six.uiVal = 6;
        EXPECT_EQ(writer->SetMetadataByName(u"/ifd/{ushort=274}", &six), S_OK);
        PROPVARIANT name{};
        name.vt = VT_LPSTR;
        name.pszVal = artist;
        EXPECT_EQ(writer->SetMetadataByName(u"/ifd/{ushort=315}", &name), S_OK);
    });
    auto frame = decode(bytes);
    ASSERT_TRUE(frame);
    rt::com_ptr<IWICMetadataQueryReader> reader;
    ASSERT_EQ(frame->GetMetadataQueryReader(reader.put()), S_OK);
    PROPVARIANT value{};
    ASSERT_EQ(reader->GetMetadataByName(u"/ifd/{ushort=274}", &value), S_OK);
    EXPECT_EQ(value.uiVal, 6);
    PropVariantClear(&value);
    ASSERT_EQ(reader->GetMetadataByName(u"/ifd/{ushort=315}", &value), S_OK);
    EXPECT_EQ(std::string(value.vt == VT_LPSTR ? value.pszVal : ""), "Someone");
    PropVariantClear(&value);
    if (haveTool("exiftool")) {
        const std::string file = testing::TempDir() + "orv-heif-exif.heic";
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        EXPECT_EQ(run("exiftool -s3 -Artist -Orientation# '" + file + "'"), "Someone\n6\n");
        std::remove(file.c_str());
    }
}

}  // namespace
