// The JPEG XR encoder's quality options.
#include <cmath>
#include <fstream>
#include <sstream>

#include "EncoderTestSupport.h"
#include "IndependentDecoder.h"

namespace {

using namespace encoder_test;

TEST(JxrEncoder, ImageQualityQuantisesAndLosslessOverridesIt) {
    const Image image = pattern(64, 48, GUID_WICPixelFormat24bppBGR, true);
    auto options = [](float quality, bool lossless) {
        return [=](IPropertyBag2* bag) {
            writeOption(bag, u"ImageQuality", VT_R4, quality);
            writeOption(bag, u"Lossless", VT_BOOL, VARIANT_BOOL(lossless ? VARIANT_TRUE : 0));
        };
    };
    const auto exact = encode(GUID_ContainerFormatWmp, image, options(0.7f, true));
    const auto coarse = encode(GUID_ContainerFormatWmp, image, options(0.7f, false));
    EXPECT_EQ(read(decode(exact).get()).pixels, image.pixels);
    EXPECT_LT(coarse.size(), exact.size());
    const Image back = read(decode(coarse).get());
    ASSERT_EQ(back.pixels.size(), image.pixels.size());
    int worst = 0;
    for (std::size_t i = 0; i < image.pixels.size(); ++i)
        worst = std::max(worst, std::abs(back.pixels[i] - image.pixels[i]));
    EXPECT_GT(worst, 0);
    EXPECT_LE(worst, 40);
    writeOption(Session(GUID_ContainerFormatWmp).bag.get(), u"Overlap", VT_UI1, BYTE(3), WINCODEC_ERR_VALUEOUTOFRANGE);
}

}  // namespace

namespace {

TEST(JxrEncoder, FrameXmpIsWrittenWithTheImage) {
    const Image image = pattern(16, 16, GUID_WICPixelFormat24bppBGR, true);
    const auto bytes = encode(GUID_ContainerFormatWmp, image, {}, [](IWICBitmapFrameEncode* frame) {
        rt::com_ptr<IWICMetadataQueryWriter> writer;
        ASSERT_EQ(frame->GetMetadataQueryWriter(writer.put()), S_OK);
        PROPVARIANT tool{};
        tool.vt = VT_LPWSTR;
        tool.pwszVal = const_cast<char16_t*>(u"orv");
        EXPECT_EQ(writer->SetMetadataByName(u"/xmp/xmp:CreatorTool", &tool), S_OK);
    });
    ASSERT_TRUE(decode(bytes));
    const std::string text(bytes.begin(), bytes.end());
    EXPECT_NE(text.find("orv</xmp:CreatorTool>"), std::string::npos);
    if (haveTool("exiftool")) {
        const std::string file = testing::TempDir() + "orv-jxr-xmp-" + std::to_string(::getpid()) + ".jxr";
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        EXPECT_EQ(run("exiftool -s3 -CreatorTool '" + file + "'"), "orv\n");
        std::remove(file.c_str());
    }
}

}  // namespace

namespace {

// The frame writer's EXIF and GPS directories (the EXIF one with its interop directory) reach the
// container, where our reader and exiftool find the same values.
TEST(JxrEncoder, ExifAndGpsDirectoriesAreWritten) {
    const Image image = pattern(16, 8, GUID_WICPixelFormat24bppBGR, true);
    char date[] = "2021:06:15 10:20:30", interop[] = "R98";
    const auto bytes = encode(GUID_ContainerFormatWmp, image, {}, [&](IWICBitmapFrameEncode* frame) {
        rt::com_ptr<IWICMetadataQueryWriter> writer;
        ASSERT_EQ(frame->GetMetadataQueryWriter(writer.put()), S_OK);
        PROPVARIANT value{};
        value.vt = VT_UI2;
        value.uiVal = 800;
        EXPECT_EQ(writer->SetMetadataByName(u"/ifd/exif/{ushort=34855}", &value), S_OK);
        value.vt = VT_UI8;
        value.uhVal.QuadPart = std::uint64_t{125} << 32 | 1;
        EXPECT_EQ(writer->SetMetadataByName(u"/ifd/exif/{ushort=33434}", &value), S_OK);
        value.uhVal.QuadPart = std::uint64_t{10} << 32 | 125;
        EXPECT_EQ(writer->SetMetadataByName(u"/ifd/gps/{ushort=6}", &value), S_OK);
        value.vt = VT_LPSTR;
        value.pszVal = date;
        EXPECT_EQ(writer->SetMetadataByName(u"/ifd/exif/{ushort=36867}", &value), S_OK);
        value.pszVal = interop;
        EXPECT_EQ(writer->SetMetadataByName(u"/ifd/exif/interop/{ushort=1}", &value), S_OK);
    });
    auto frame = decode(bytes);
    ASSERT_TRUE(frame);
    rt::com_ptr<IWICMetadataQueryReader> reader;
    ASSERT_EQ(frame->GetMetadataQueryReader(reader.put()), S_OK);
    PROPVARIANT value{};
    ASSERT_EQ(reader->GetMetadataByName(u"/ifd/exif/{ushort=34855}", &value), S_OK);
    EXPECT_EQ(value.uiVal, 800);
    ASSERT_EQ(reader->GetMetadataByName(u"/ifd/gps/{ushort=6}", &value), S_OK);
    EXPECT_EQ(value.uhVal.QuadPart, std::uint64_t{10} << 32 | 125);
    ASSERT_EQ(reader->GetMetadataByName(u"/ifd/exif/{ushort=36867}", &value), S_OK);
    EXPECT_EQ(std::string(value.vt == VT_LPSTR ? value.pszVal : ""), date);
    PropVariantClear(&value);
    if (haveTool("exiftool")) {
        EXPECT_EQ(runOnBytes(bytes, ".jxr",
                             "exiftool -s3 -ISO -ExposureTime -DateTimeOriginal -GPSAltitude# -InteropIndex# {}"),
                  "800\n1/125\n2021:06:15 10:20:30\n12.5\nR98\n");
        EXPECT_EQ(runOnBytes(bytes, ".jxr", "exiftool -s3 -Warning {}"), "");
    }
}

}  // namespace

namespace {

// Float samples of any bits (the largest finite values, infinities, NaNs, random patterns) are
// coded without jxrlib tripping over its own range (an assertion that ends the process); values
// of the span pictures use, negatives included, come back to 16 mantissa bits (below 2, where
// jxrlib's mapping has no exponent left, to 2^-20) through our decoder and jxrlib's own alike.
TEST(JxrEncoder, FloatSamplesOfAnyMagnitude) {
    auto lossless = [](IPropertyBag2* bag) { writeOption(bag, u"Lossless", VT_BOOL, VARIANT_BOOL(VARIANT_TRUE)); };
    for (const rt::guid* format : {&GUID_WICPixelFormat32bppGrayFloat, &GUID_WICPixelFormat128bppRGBAFloat,
                                   &GUID_WICPixelFormat128bppRGBFloat}) {
        SCOPED_TRACE(format->to_string());
        const imaging::PixelFormatFacts& facts = *imaging::FindPixelFormat(*format);
        Image image = pattern(40, 19, *format, false);
        auto* values = reinterpret_cast<float*>(image.pixels.data());
        const std::size_t count = image.pixels.size() / 4, samples = facts.bitsPerPixel / 32;
        for (std::size_t i = 0; i < count; ++i) {
            if (i % 7 == 0) values[i] = i % 2 ? 3.0e38f : -3.0e38f;
            if (i % 11 == 0) values[i] = i % 2 ? INFINITY : NAN;
        }
        auto extreme = decode(encode(GUID_ContainerFormatWmp, image, lossless));
        ASSERT_TRUE(extreme);
        EXPECT_EQ(read(extreme.get()).pixels.size(), image.pixels.size());

        for (std::size_t i = 0; i < count; ++i)
            values[i] = i % samples >= facts.channelCount
                            ? 0.0f
                            : (i % 3 ? 1.0f : -1.0f) * (1 + float(i % 97) / 96) * std::ldexp(1.0f, int(i % 24) - 12);
        const std::vector<BYTE> bytes = encode(GUID_ContainerFormatWmp, image, lossless);
        const Image back = read(decode(bytes).get());
        ASSERT_EQ(back.pixels.size(), image.pixels.size());
        const auto* decoded = reinterpret_cast<const float*>(back.pixels.data());
        for (std::size_t i = 0; i < count; ++i)
            EXPECT_LE(std::fabs(decoded[i] - values[i]), std::max(std::fabs(values[i]) * 0x1p-16f, 0x1p-20f))
                << i << ": " << values[i];
        if (haveTool("JxrDecApp")) {
            // jxrlib's decoder writes the samples as a float TIFF, which our TIFF decoder reads as written.
            const std::string raw =
                runOnBytes(bytes, ".jxr", "JxrDecApp -i {} -o {}.tif >/dev/null 2>&1 && cat {}.tif; rm -f {}.tif");
            auto theirs = decode(std::vector<BYTE>(raw.begin(), raw.end()));
            ASSERT_TRUE(theirs);
            const Image other = read(theirs.get());
            const std::size_t pixels = count / samples, theirSamples = other.pixels.size() / 4 / pixels;
            ASSERT_EQ(other.pixels.size(), pixels * theirSamples * 4);
            const auto* their = reinterpret_cast<const float*>(other.pixels.data());
            for (std::size_t p = 0; p < pixels; ++p)
                for (std::size_t c = 0; c < facts.channelCount; ++c)
                    EXPECT_EQ(decoded[p * samples + c], their[p * theirSamples + c]) << p << "/" << c;
        }
    }
}

}  // namespace

namespace {

// The samples jxrlib's own decoder writes for a file, as the bytes of its uncompressed TIFF's
// strips (through libtiff's dump), or empty when a tool is missing.
std::vector<BYTE> jxrlibSamples(const std::vector<BYTE>& bytes) {
    const std::string dump = runOnBytes(
        bytes, ".jxr", "JxrDecApp -i {} -o {}.tif >/dev/null 2>&1 && tiffinfo -d {}.tif 2>/dev/null; rm -f {}.tif");
    std::vector<BYTE> samples;
    bool inStrip = false;
    std::istringstream lines(dump);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("Strip ", 0) == 0)
            inStrip = true;
        else if (inStrip && line.rfind(" ", 0) == 0)
            for (std::istringstream hex(line); hex >> std::hex;) {
                unsigned byte = 0;
                if (!(hex >> byte)) break;
                samples.push_back(static_cast<BYTE>(byte));
            }
        else
            inStrip = false;
    }
    return samples;
}

// Every bit pattern is a 16-bit fixed-point value: random ones and both ends of the range, at each
// level of the overlap filter, come back exactly through our decoder and jxrlib's; lossy coding
// keeps a plane at either end near where it was (at 32 bits jxrlib's lossy coding turns such a
// plane into one at the other end).
TEST(JxrEncoder, FixedPointSamplesOfAnyBits) {
    for (const rt::guid* format : {&GUID_WICPixelFormat16bppGrayFixedPoint, &GUID_WICPixelFormat48bppRGBFixedPoint,
                                   &GUID_WICPixelFormat64bppRGBFixedPoint, &GUID_WICPixelFormat64bppRGBAFixedPoint})
        for (BYTE overlap : {0, 1, 2}) {
            SCOPED_TRACE(format->to_string() + " overlap " + std::to_string(overlap));
            const imaging::PixelFormatFacts& facts = *imaging::FindPixelFormat(*format);
            Image image = pattern(37, 29, *format, false);
            auto* values = reinterpret_cast<std::int16_t*>(image.pixels.data());
            const std::size_t count = image.pixels.size() / 2, samples = facts.bitsPerPixel / 16;
            for (std::size_t i = 0; i < count; ++i) {
                if (i % 5 == 0) values[i] = INT16_MIN;
                if (i % 7 == 0) values[i] = INT16_MAX;
                if (i % samples >= facts.channelCount) values[i] = 0;  // padding
            }
            const std::vector<BYTE> bytes = encode(GUID_ContainerFormatWmp, image, [&](IPropertyBag2* bag) {
                writeOption(bag, u"Lossless", VT_BOOL, VARIANT_BOOL(VARIANT_TRUE));
                writeOption(bag, u"Overlap", VT_UI1, overlap);
            });
            auto frame = decode(bytes);
            ASSERT_TRUE(frame);
            EXPECT_EQ(read(frame.get()).pixels, image.pixels);
            for (std::int16_t end : {std::int16_t{INT16_MIN}, std::int16_t{INT16_MAX}}) {
                Image plane = image;
                auto* planeValues = reinterpret_cast<std::int16_t*>(plane.pixels.data());
                for (std::size_t i = 0; i < count; ++i) planeValues[i] = i % samples < facts.channelCount ? end : 0;
                const Image back = read(decode(encode(GUID_ContainerFormatWmp, plane, [&](IPropertyBag2* bag) {
                                            writeOption(bag, u"ImageQuality", VT_R4, 0.5f);
                                            writeOption(bag, u"Overlap", VT_UI1, overlap);
                                        })).get());
                ASSERT_EQ(back.pixels.size(), plane.pixels.size());
                const auto* decoded = reinterpret_cast<const std::int16_t*>(back.pixels.data());
                for (std::size_t i = 0; i < count; i += samples) ASSERT_LE(std::abs(decoded[i] - end), 16) << i;
            }
            if (!haveTool("JxrDecApp") || !haveTool("tiffinfo")) continue;
            std::vector<BYTE> expected;  // jxrlib's TIFF has no padding channel
            for (std::size_t i = 0; i < count; ++i)
                if (i % samples < facts.channelCount)
                    expected.insert(expected.end(), &image.pixels[i * 2], &image.pixels[i * 2 + 2]);
            EXPECT_EQ(jxrlibSamples(bytes), expected);
        }
}

}  // namespace

namespace {

// Flat planes of large floats, the colours apart (so the chroma doubles), coded losslessly without
// the overlap filter: the case that grows jxrlib's coefficients most, where keeping too many
// mantissa bits trips its range assertion and ends the process.
TEST(JxrEncoder, FlatPlanesOfLargeFloats) {
    for (int exponent = 56; exponent <= 127; ++exponent)
        for (BYTE overlap : {0, 2}) {
            SCOPED_TRACE("2^" + std::to_string(exponent) + " overlap " + std::to_string(overlap));
            Image image = pattern(37, 29, GUID_WICPixelFormat128bppRGBAFloat, false);
            auto* values = reinterpret_cast<float*>(image.pixels.data());
            const float v = std::ldexp(1.0f, exponent);
            for (std::size_t i = 0; i < image.pixels.size() / 4; ++i) values[i] = i % 4 == 1 ? -1.99f * v : v;
            auto frame = decode(encode(GUID_ContainerFormatWmp, image, [&](IPropertyBag2* bag) {
                writeOption(bag, u"Lossless", VT_BOOL, VARIANT_BOOL(VARIANT_TRUE));
                writeOption(bag, u"Overlap", VT_UI1, overlap);
            }));
            ASSERT_TRUE(frame);
            const Image back = read(frame.get());
            ASSERT_EQ(back.pixels.size(), image.pixels.size());
            const auto* decoded = reinterpret_cast<const float*>(back.pixels.data());
            for (std::size_t i = 0; i < image.pixels.size() / 4; ++i)
                ASSERT_LE(std::fabs(decoded[i] - values[i]), std::fabs(values[i]) * 0x1p-16f) << i;
        }
}

}  // namespace
