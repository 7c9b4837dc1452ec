/*
 * Checks JPEG decoding, chiefly on fixtures with 16x16 gradients, so that a lossy result can be
 * compared within a tolerance. The parameterised suite covers the native layouts; single tests
 * cover direct decoding to 32 bits, tiles from the kept frame, and the EXIF, ICC and XMP data
 * gathered with the frame. The last test leaves the decoder aside and drives the shim itself,
 * whose calls run in order: create, read header, start, read rows, destroy.
 */
#include <cstdlib>

#include "platform/imaging/codecs/JpegDecoder.h"
#include "platform/imaging/codecs/JpegShim.h"
#include "tests/platform/imaging/codecs/TestSupport.h"

namespace imaging::codecs::test {
namespace {

constexpr int kTolerance = 12;  // quality 95, no chroma subsampling

struct JpegCase {
    const char* file;
    PixelLayout layout;
    std::uint8_t components;
    bool progressive;
    std::vector<std::uint8_t> (*expected)(std::uint32_t x, std::uint32_t y);
};

// Sixteen steps of 16 end at 240, so nothing wraps in a byte. Pixel (2, 3) is {128, 48, 32}: blue
// is constant, green follows y and red follows x.
std::vector<std::uint8_t> bgr(std::uint32_t x, std::uint32_t y) {
    return {128, std::uint8_t(y * 16), std::uint8_t(x * 16)};
}
std::vector<std::uint8_t> gray(std::uint32_t x, std::uint32_t y) { return {std::uint8_t(x * 8 + y * 8)}; }
// Cyan, magenta, yellow and black in their uninverted sense, the form the decoder must deliver
// even from an Adobe file.
std::vector<std::uint8_t> ink(std::uint32_t x, std::uint32_t y) {
    return {std::uint8_t(x * 16), std::uint8_t(y * 16), 64, 32};
}

const JpegCase kCases[] = {
    {"jpeg_rgb.jpg", PixelLayout::BGR24, 3, false, bgr},
    {"jpeg_rgb_progressive.jpg", PixelLayout::BGR24, 3, true, bgr},
    {"jpeg_rgb_exif.jpg", PixelLayout::BGR24, 3, false, bgr},
    {"jpeg_icc_chunks.jpg", PixelLayout::BGR24, 3, false, bgr},
    {"jpeg_gray.jpg", PixelLayout::Gray8, 1, false, gray},
    {"jpeg_gray_xmp.jpg", PixelLayout::Gray8, 1, false, gray},
    {"jpeg_cmyk.jpg", PixelLayout::CMYK32, 4, false, ink},
    {"jpeg_cmyk_icc.jpg", PixelLayout::CMYK32, 4, false, ink},
};

class JpegPixels : public ::testing::TestWithParam<JpegCase> {};

TEST_P(JpegPixels, NativeLayoutMatchesTheSourceWithinTolerance) {
    const JpegCase& c = GetParam();
    auto decoder = openFixture(c.file);
    ASSERT_TRUE(decoder);
    const FrameFacts& f = *decoder->frame(0).value();
    ASSERT_EQ(f.layout, c.layout);
    const auto& jpeg = std::get<JpegFacts>(f.details);
    EXPECT_EQ(jpeg.components, c.components);
    EXPECT_EQ(jpeg.progressive, c.progressive);
    const std::vector<std::uint8_t> pixels = decodeFrame(*decoder);
    const std::uint32_t bytes = bitsPerPixel(f.layout) / 8;
    for (std::uint32_t y = 0; y < 16; ++y) {
        for (std::uint32_t x = 0; x < 16; ++x) {
            const auto want = c.expected(x, y);
            for (std::uint32_t i = 0; i < bytes; ++i) {
                ASSERT_LE(std::abs(int(pixels[(y * 16 + x) * bytes + i]) - int(want[i])), kTolerance)
                    << c.file << " " << x << "," << y << " channel " << i;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(GrayColourAndInk, JpegPixels, ::testing::ValuesIn(kCases), [](const auto& info) {
    std::string name = info.param.file;
    // Cuts the five characters of "jpeg_" and the four of ".jpg", since GoogleTest allows no dot
    // in a name: "jpeg_gray.jpg" has 13 characters, and the 13 - 9 = 4 after the prefix give
    // "gray".
    return name.substr(5, name.size() - 9);
});

TEST(JpegDecoder, AdobeInkIsReportedAndUninverted) {
    auto decoder = openFixture("jpeg_cmyk.jpg");
    const auto& jpeg = std::get<JpegFacts>(decoder->frame(0).value()->details);
    EXPECT_TRUE(jpeg.adobe);
    // Without Adobe's inversion undone, a 32 black-ink pixel would read as about 223.
    EXPECT_NEAR(decodeFrame(*decoder)[3], 32, kTolerance);
}

TEST(JpegDecoder, BgraFastPathEqualsNativeDecodeWithOpaqueAlpha) {
    auto decoder = openFixture("jpeg_rgb.jpg");
    const std::vector<std::uint8_t> native = decodeFrame(*decoder);
    for (PixelLayout target : {PixelLayout::BGRA32, PixelLayout::PBGRA32, PixelLayout::RGBA32}) {
        ASSERT_TRUE(decoder->canDecodeTo(0, target));
        // Eight bytes more than the 1024 of the frame, so a buffer longer than needed must be
        // accepted too.
        std::vector<std::uint8_t> out(16 * 16 * 4 + 8);
        ASSERT_TRUE(decoder->decodeInto(0, target, 16 * 4 + 0, out).isOk());
        const bool rgba = target == PixelLayout::RGBA32;
        for (std::size_t i = 0; i < 256; ++i) {
            const std::uint8_t* p = &out[i * 4];
            const std::uint8_t* n = &native[i * 3];
            // Native bytes are in BGR order, so only the RGBA32 target exchanges the outer two;
            // green stays in the middle.
            ASSERT_EQ(p[0], rgba ? n[2] : n[0]);
            ASSERT_EQ(p[1], n[1]);
            ASSERT_EQ(p[2], rgba ? n[0] : n[2]);
            ASSERT_EQ(p[3], 255);
        }
    }
    // Ink has no direct path to BGRA: the query says no, and asking all the same returns an error
    // code instead of pixels.
    EXPECT_FALSE(openFixture("jpeg_cmyk.jpg")->canDecodeTo(0, PixelLayout::BGRA32));
    std::vector<std::uint8_t> out(16 * 16 * 4);
    EXPECT_EQ(openFixture("jpeg_cmyk.jpg")->decodeInto(0, PixelLayout::BGRA32, 64, out).code(),
              WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT);
}

TEST(JpegDecoder, GrayFrameExpandsToBgra) {
    auto decoder = openFixture("jpeg_gray.jpg");
    const std::vector<std::uint8_t> native = decodeFrame(*decoder);
    std::vector<std::uint8_t> out(16 * 16 * 4);
    ASSERT_TRUE(decoder->decodeInto(0, PixelLayout::BGRA32, 64, out).isOk());
    for (std::size_t i = 0; i < 256; ++i) {
        ASSERT_EQ(out[i * 4], native[i]);
        ASSERT_EQ(out[i * 4 + 2], native[i]);
    }
}

// Tiles of a colour or gray frame come from the frame kept as decoded, expanded per row: the same
// bytes as the whole frame decoded straight into 32 bits, before and after either is asked first.
TEST(JpegDecoder, TilesOfTheKeptFrameEqualTheFrameDecodedToBgra) {
    for (const char* file : {"jpeg_rgb.jpg", "jpeg_gray.jpg"}) {
        SCOPED_TRACE(file);
        auto decoder = openFixture(file);
        const std::vector<std::uint8_t> native = decodeFrame(*decoder);
        // 768 bytes over 256 pixels give 3 channels, 256 bytes give 1. With one channel, the same
        // sample is used for blue, green and red.
        const std::size_t channels = native.size() / 256;
        std::vector<std::uint8_t> bgra(256 * 4);
        for (std::size_t i = 0; i < 256; ++i) {
            for (std::size_t c = 0; c < 3; ++c) bgra[i * 4 + c] = native[i * channels + (channels == 3 ? c : 0)];
            bgra[i * 4 + 3] = 255;
        }
        for (PixelLayout target : {PixelLayout::PBGRA32, PixelLayout::BGRA32})
            expectDecodesTo(*decoder, 0, target, bgra);
    }
}

TEST(JpegDecoder, ExifGivesOrientationColourSpaceDpiAndAnOpenableThumbnail) {
    auto decoder = openFixture("jpeg_rgb_exif.jpg");
    const FrameFacts& f = *decoder->frame(0).value();
    const auto& jpeg = std::get<JpegFacts>(f.details);
    EXPECT_EQ(jpeg.orientation, 6);
    EXPECT_EQ(jpeg.exifColorSpace, 1);
    // Eight bytes is the length of the TIFF header that opens EXIF data; its first two bytes are
    // the same letter in either byte order.
    ASSERT_GE(f.metadata.exif.size(), 8u);
    EXPECT_EQ(f.metadata.exif[0], f.metadata.exif[1]);  // "II" or "MM"
    ASSERT_FALSE(jpeg.thumbnail.empty());
    // The thumbnail is a whole JPEG stream of its own, so the same decoder opens it from memory.
    auto thumb = JpegDecoder::open(std::make_shared<MemoryByteSource>(jpeg.thumbnail));
    ASSERT_TRUE(thumb.isOk()) << thumb.status().message();
    EXPECT_EQ(thumb.value()->frame(0).value()->width, 8u);
    const std::vector<std::uint8_t> pixels = decodeFrame(*thumb.value());
    EXPECT_NEAR(pixels[0], 30, kTolerance);   // B
    EXPECT_NEAR(pixels[2], 200, kTolerance);  // R
}

TEST(JpegDecoder, IccFromOneChunkAndFromChunksOutOfOrderWithWrongCounts) {
    const std::vector<std::uint8_t> whole = openFixture("jpeg_cmyk_icc.jpg")->frame(0).value()->metadata.icc;
    ASSERT_EQ(whole.size(), 264u);
    // An ICC header carries this signature at byte 36, so finding it there shows that the profile
    // begins at its own first byte, with no chunk header left in front.
    EXPECT_EQ(std::string(whole.begin() + 36, whole.begin() + 40), "acsp");
    EXPECT_EQ(openFixture("jpeg_icc_chunks.jpg")->frame(0).value()->metadata.icc, whole);
}

TEST(JpegDecoder, XmpPacketIsKeptWithoutItsNamespacePrefix) {
    auto decoder = openFixture("jpeg_gray_xmp.jpg");
    const auto& xmp = decoder->frame(0).value()->metadata.xmp;
    const std::string text(xmp.begin(), xmp.end());
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(text.rfind("<?xpacket", 0), 0u);
    EXPECT_NE(text.find("codec-fixture"), std::string::npos);
}

// Arithmetic coding has no floor on the stored size: a flat 16384x16384 image takes 189 bytes and
// must still open (Huffman-coded files too small for their size are in the damaged table).
TEST(JpegDecoder, ArithmeticCodedFlatImageOpensAtAnySize) {
    auto decoder = openFixture("jpeg_arith_flat_16384.jpg");
    ASSERT_TRUE(decoder);
    // Only facts from opening are read here; the 268 million pixels are not decoded.
    EXPECT_EQ(decoder->frame(0).value()->width, 16384u);
    EXPECT_EQ(decoder->frame(0).value()->layout, PixelLayout::Gray8);
}

// A short file fails whatever follows, so decoding stops where its data ends instead of making
// up the rest of the frame.
TEST(JpegDecoder, ShortFileStopsDecodingWhereItsDataEnds) {
    auto source = fixtureSource("damaged/jpeg_arith_truncated.jpg");
    auto session = std::make_unique<JpegSession>();
    ASSERT_TRUE(jpegShimCreate(*session, *source, nullptr, 0));
    ASSERT_TRUE(jpegShimReadHeader(*session));
    ASSERT_TRUE(jpegShimStart(*session, JCS_GRAYSCALE, 1));
    // A reference, not a copy, so output_scanline below shows how far the reading got.
    const jpeg_decompress_struct& c = session->cinfo;
    // Starting the decompression is what sets the output size, so the buffer cannot be sized any
    // earlier.
    std::vector<std::uint8_t> pixels(std::size_t(c.output_width) * c.output_height);
    EXPECT_FALSE(jpegShimReadRows(*session, pixels.data(), c.output_width));
    EXPECT_TRUE(session->hitEnd);
    // Rows made up past the end of the data would carry the count on towards the full height;
    // staying under an eighth of it shows that reading stopped early.
    EXPECT_LT(c.output_scanline, c.output_height / 8);
    jpegShimDestroy(*session);
}

}  // namespace
}  // namespace imaging::codecs::test
