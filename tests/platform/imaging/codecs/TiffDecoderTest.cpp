/*
 * Decodes TIFF fixtures and checks them in two ways. kPages pairs a page with its layout and a
 * check that works out each expected sample from a formula, and the TiffPages test runs it over
 * all pixels. The tests for BGRA and RGBA output instead read the same file with libtiff through
 * libtiffBgra and pass the result to expectDecodesTo as the reference. Further tests cover tags,
 * palettes, multiple pages and JPEG compression. Files in kPages must be 20 x 12 pixels.
 */
#include <functional>

#include <tiffio.h>

#include "platform/imaging/codecs/TiffFacts.h"
#include "tests/platform/imaging/codecs/WideSamples.h"

namespace imaging::codecs::test {
namespace {

// Expected sample c of pixel (x, y), as the layout's own integer or bit pattern.
using Expect =
    std::function<void(const std::vector<std::uint8_t>& px, std::uint32_t x, std::uint32_t y, std::uint32_t width)>;

struct PageCase {
    const char* file;
    PixelLayout layout;
    // Called once per pixel. An ASSERT inside it ends that call alone, so the loop in the test
    // goes on and one bad page can report many pixels.
    Expect check;
};

// Adding 2047, half the divisor rounded down, rounds to nearest: 2048 gives 134217727 / 4095 =
// 32776, and 4095 gives exactly 65535. The largest product still fits in 32 bits.
std::uint32_t scale12(std::uint32_t v) { return (v * 65535 + 2047) / 4095; }

std::uint32_t bitAt(const std::vector<std::uint8_t>& px, std::uint32_t x, std::uint32_t y, std::uint32_t width,
                    std::uint32_t bits) {
    // Each row starts on a new byte, so 20 pixels of 1 bit take 3 bytes. Within a byte the first
    // pixel is in the high bits: x = 10 at 1 bit is byte 1, shifted right by 5.
    const std::size_t stride = (std::size_t(width) * bits + 7) / 8;
    const std::size_t bit = std::size_t(x) * bits;
    return (px[y * stride + bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
}

// Suits layouts that keep the file's channel order at 8 bits each, such as RGB24 or CMYK32. A BGR
// layout would need channels 0 and 2 exchanged.
Expect bytesEqualPattern(std::uint32_t channels) {
    return [channels](const std::vector<std::uint8_t>& px, std::uint32_t x, std::uint32_t y, std::uint32_t width) {
        for (std::uint32_t c = 0; c < channels; ++c)
            ASSERT_EQ(px[(y * width + x) * channels + c], pattern(x, y, c, 8)) << x << "," << y;
    };
}

const PageCase kPages[] = {
    {"tiff_rgb8_meta.tif", PixelLayout::RGB24, bytesEqualPattern(3)},
    // 20 x 12 in 16 x 16 tiles: the right and bottom tiles are cut.
    {"tiff_rgb8_tiled_lzw.tif", PixelLayout::RGB24, bytesEqualPattern(3)},
    {"tiff_cmyk8.tif", PixelLayout::CMYK32, bytesEqualPattern(4)},
    // Separate planes of associated alpha, PackBits.
    {"tiff_prgba8_planar.tif", PixelLayout::PRGBA32, bytesEqualPattern(4)},
    {"tiff_rgba16_zip.tif", PixelLayout::RGBA64,
     [](const auto& px, std::uint32_t x, std::uint32_t y, std::uint32_t w) {
         for (std::uint32_t c = 0; c < 4; ++c) ASSERT_EQ(u16At(px, (y * w + x) * 4 + c), pattern(x, y, c, 16));
     }},
    // Twelve-bit samples widen to the full 16-bit range.
    {"tiff_gray12.tif", PixelLayout::Gray16,
     [](const auto& px, std::uint32_t x, std::uint32_t y, std::uint32_t w) {
         ASSERT_EQ(u16At(px, y * w + x), scale12(pattern(x, y, 0, 12)));
     }},
    // Min-is-white G4: stored 1 is black, which the platform's BlackWhite writes as 0.
    {"tiff_gray1_g4.tif", PixelLayout::BlackWhite,
     [](const auto& px, std::uint32_t x, std::uint32_t y, std::uint32_t w) {
         ASSERT_EQ(bitAt(px, x, y, w, 1), (x + y) % 3 == 0 ? 0u : 1u);
     }},
    {"tiff_palette4.tif", PixelLayout::Indexed4,
     [](const auto& px, std::uint32_t x, std::uint32_t y, std::uint32_t w) {
         ASSERT_EQ(bitAt(px, x, y, w, 4), (x + y) % 16);
     }},
    {"tiff_rgb_float.tif", PixelLayout::RGB96Float,
     [](const auto& px, std::uint32_t x, std::uint32_t y, std::uint32_t w) {
         for (std::uint32_t c = 0; c < 3; ++c) ASSERT_EQ(floatAt(px, (y * w + x) * 3 + c), floatPattern(x, y, c));
     }},
    {"tiff_gray_half.tif", PixelLayout::GrayHalf16,
     [](const auto& px, std::uint32_t x, std::uint32_t y, std::uint32_t w) {
         // The comparison is exact, so the pattern's values must be ones a 16-bit float can hold
         // without rounding.
         ASSERT_EQ(halfAt(px, y * w + x), floatPattern(x, y, 0));
     }},
    // Min-is-white gray with associated alpha: gray inverted and spread over B, G and R.
    {"tiff_graya8_miniswhite.tif", PixelLayout::PBGRA32,
     [](const auto& px, std::uint32_t x, std::uint32_t y, std::uint32_t w) {
         const std::uint8_t* p = px.data() + (y * w + x) * 4;
         // The gray sample alone is inverted; the alpha below is compared as stored.
         const std::uint8_t gray = std::uint8_t(255 - pattern(x, y, 0, 8));
         ASSERT_EQ(p[0], gray);
         ASSERT_EQ(p[1], gray);
         ASSERT_EQ(p[2], gray);
         ASSERT_EQ(p[3], pattern(x, y, 1, 8));
     }},
    // Uncompressed YCbCr goes through libtiff's RGBA reader; neutral chroma leaves R = G = B = Y.
    {"tiff_ycbcr_raw.tif", PixelLayout::RGBA32,
     [](const auto& px, std::uint32_t x, std::uint32_t y, std::uint32_t w) {
         const std::uint8_t* p = px.data() + (y * w + x) * 4;
         for (std::uint32_t c = 0; c < 3; ++c) ASSERT_EQ(p[c], pattern(x, y, 0, 8)) << x << "," << y;
         ASSERT_EQ(p[3], 255);
     }},
};

class TiffPages : public ::testing::TestWithParam<PageCase> {};

TEST_P(TiffPages, DecodeToTheirLayoutWithTheStoredValues) {
    const PageCase& c = GetParam();
    auto decoder = openFixture(set2(c.file));
    ASSERT_TRUE(decoder);
    EXPECT_EQ(decoder->container().codec, CodecKind::Tiff);
    const FrameFacts& f = *decoder->frame(0).value();
    // Must hold before the pixels are checked, because the check reads the buffer in the sample
    // size and channel order of this layout.
    ASSERT_EQ(f.layout, c.layout) << wicName(f.layout);
    ASSERT_EQ(f.width, 20u);
    ASSERT_EQ(f.height, 12u);
    const std::vector<std::uint8_t> px = decodeFrame(*decoder);
    for (std::uint32_t y = 0; y < f.height; ++y) {
        for (std::uint32_t x = 0; x < f.width; ++x) c.check(px, x, y, f.width);
    }
}

INSTANTIATE_TEST_SUITE_P(All, TiffPages, ::testing::ValuesIn(kPages), [](const auto& info) {
    // Cuts at the dot, which GoogleTest does not accept in a test name: tiff_cmyk8.tif becomes
    // tiff_cmyk8.
    std::string name = info.param.file;
    return name.substr(0, name.find('.'));
});

TEST(TiffDecoder, ReportsTagsAndMetadataWithoutApplyingOrientation) {
    auto decoder = openFixture(set2("tiff_rgb8_meta.tif"));
    ASSERT_TRUE(decoder);
    const FrameFacts& f = *decoder->frame(0).value();
    const auto& t = std::get<TiffFacts>(f.details);
    // Orientation 6 calls for a quarter turn, so applying it would have swapped the sides and made
    // the width 12.
    EXPECT_EQ(t.orientation, 6);
    EXPECT_EQ(f.width, 20u);  // stored, not turned
    EXPECT_EQ(f.metadata.icc.size(), 144u);
    // Guards the next line, which reads ten characters from the start of the packet.
    ASSERT_GE(f.metadata.xmp.size(), 10u);
    EXPECT_EQ(std::string(f.metadata.xmp.begin(), f.metadata.xmp.begin() + 10), "<x:xmpmeta");
    EXPECT_DOUBLE_EQ(f.dpiX, 300.0);
    // A classic TIFF header is 8 bytes long, so here the first directory follows it directly.
    EXPECT_EQ(t.ifdOffset, 8u);
}

TEST(TiffDecoder, PaletteComesFromTheColourMap) {
    auto decoder = openFixture(set2("tiff_palette4.tif"));
    ASSERT_TRUE(decoder);
    const FrameFacts& f = *decoder->frame(0).value();
    ASSERT_EQ(f.palette.size(), 16u);
    for (std::uint32_t i = 0; i < 16; ++i) {
        const Rgb want = paletteColor(i);
        // A TIFF colour map has no alpha, so the entries must come out opaque.
        EXPECT_EQ(f.palette[i], (PaletteEntry{want.b, want.g, want.r, 0xFF})) << i;
    }
}

TEST(TiffDecoder, EveryPageIsAFrame) {
    auto decoder = openFixture(set2("tiff_multipage.tif"));
    ASSERT_TRUE(decoder);
    ASSERT_EQ(decoder->container().frameCount, 3u);
    const PixelLayout layouts[] = {PixelLayout::Gray16, PixelLayout::Indexed4, PixelLayout::CMYK32};
    // Starting from 0 makes the first page prove a nonzero offset as well; after that each page is
    // compared with the one before it.
    std::uint64_t lastOffset = 0;
    for (std::uint32_t i = 0; i < 3; ++i) {
        const FrameFacts& f = *decoder->frame(i).value();
        EXPECT_EQ(f.layout, layouts[i]);
        const std::uint64_t offset = std::get<TiffFacts>(f.details).ifdOffset;
        EXPECT_NE(offset, lastOffset);
        lastOffset = offset;
    }
    // Pages decode independently, last first.
    EXPECT_EQ(decodeFrame(*decoder, 2)[0], pattern(0, 0, 0, 8));
    // Sample 1 is pixel (1, 0), whose pattern value is 37 + 17 = 54, widened to 864. Reading page
    // 0 after page 2 shows that going back works.
    EXPECT_EQ(u16At(decodeFrame(*decoder, 0), 1), scale12(pattern(1, 0, 0, 12)));
    EXPECT_EQ(decoder->frame(3).code(), WINCODEC_ERR_FRAMEMISSING);
}

TEST(TiffDecoder, JpegCompressedYCbCrDecodesToRgb) {
    auto decoder = openFixture(set2("tiff_ycbcr_jpeg.tif"));
    ASSERT_TRUE(decoder);
    const FrameFacts& f = *decoder->frame(0).value();
    ASSERT_EQ(f.layout, PixelLayout::RGB24);
    const std::vector<std::uint8_t> px = decodeFrame(*decoder);
    // Quadrant centres of the flat source: (200,30,40) (20,180,60) / (50,60,210) (230,220,40).
    const struct {
        // Each quadrant is 10 x 6, and the probes lie well inside, away from the edges where JPEG
        // blurs colours together. The tolerance of 12 allows for the lossy coding.
        std::uint32_t x, y;
        std::uint8_t rgb[3];
    } probes[] = {{4, 3, {200, 30, 40}}, {15, 3, {20, 180, 60}}, {4, 9, {50, 60, 210}}, {15, 9, {230, 220, 40}}};
    for (const auto& p : probes) {
        for (std::uint32_t c = 0; c < 3; ++c)
            EXPECT_NEAR(px[(p.y * f.width + p.x) * 3 + c], p.rgb[c], 12) << p.x << "," << p.y;
    }
}

// libtiff's own reading of a page as BGRA: its RGBA reader (colours premultiplied by alpha), or,
// for straight alpha, its scanlines of 8-bit RGBA samples.
std::vector<std::uint8_t> libtiffBgra(const std::string& name, bool premultiplied) {
    TIFF* tif = TIFFOpen(fixturePath(name).c_str(), "r");
    EXPECT_TRUE(tif) << name;
    // The empty result makes expectDecodesTo stop at its size check.
    if (!tif) return {};
    std::uint32_t w = 0, h = 0;
    std::uint16_t samples = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    std::vector<std::uint8_t> bgra(std::size_t(w) * h * 4);
    // With fewer than four samples there is no alpha beside the RGB, so pixels are opaque and the
    // RGBA reader's result serves as straight BGRA too.
    if (premultiplied || samples < 4) {
        // Asks for the top row first; libtiff's plain RGBA call puts the origin at the bottom
        // left, which would turn the reference upside down.
        EXPECT_TRUE(TIFFReadRGBAImageOriented(tif, w, h, reinterpret_cast<std::uint32_t*>(bgra.data()),
                                              ORIENTATION_TOPLEFT, 0));
        // libtiff packs red into the lowest byte of each word, so on a little-endian machine
        // memory holds R, G, B, A. Swapping bytes 0 and 2 gives B, G, R, A.
        for (std::size_t i = 0; i < bgra.size(); i += 4) std::swap(bgra[i], bgra[i + 2]);
    } else {
        std::vector<std::uint8_t> line(static_cast<std::size_t>(TIFFScanlineSize(tif)));
        for (std::uint32_t y = 0; y < h; ++y) {
            // Scanline reading works for strips and not for tiles, and LZW data has to be read in
            // rising row order. The four-sample page compared as straight BGRA is in strips.
            EXPECT_GE(TIFFReadScanline(tif, line.data(), y, 0), 0);
            for (std::uint32_t x = 0; x < w; ++x) {
                std::uint8_t* p = bgra.data() + (std::size_t(y) * w + x) * 4;
                const std::uint8_t* s = line.data() + std::size_t(x) * samples;
                p[0] = s[2], p[1] = s[1], p[2] = s[0], p[3] = s[3];
            }
        }
    }
    TIFFClose(tif);
    return bgra;
}

// Strips (LZW, with and without the predictor), tiles and separate planes of 8-bit pages, with
// and without alpha, decoded straight into BGRA and premultiplied BGRA.
TEST(TiffDecoder, EightBitPagesDecodeIntoBgraAsLibtiffReadsThem) {
    const struct {
        std::string file;
        bool straight;  // also offered as straight BGRA
    } cases[] = {{"tiff_rgb8_strips_lzw.tif", true},
                 {"tiff_rgba8_strips_lzw.tif", true},
                 {set2("tiff_rgb8_tiled_lzw.tif"), true},
                 {set2("tiff_prgba8_planar.tif"), false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        auto decoder = openFixture(c.file);
        ASSERT_TRUE(decoder);
        expectDecodesTo(*decoder, 0, PixelLayout::PBGRA32, libtiffBgra(c.file, true));
        if (c.straight) {
            expectDecodesTo(*decoder, 0, PixelLayout::BGRA32, libtiffBgra(c.file, false));
        } else {
            // The stored colours are already multiplied by alpha, so the direct path must not
            // offer them as straight.
            EXPECT_FALSE(decoder->canDecodeTo(0, PixelLayout::BGRA32));
        }
    }
    // CMYK is left to the converter, which may colour-manage it.
    auto cmyk = openFixture(set2("tiff_cmyk8.tif"));
    ASSERT_TRUE(cmyk);
    EXPECT_FALSE(cmyk->canDecodeTo(0, PixelLayout::PBGRA32));
}

// Packed rows take libtiff's words straight; padded ones a copy of them.
TEST(TiffDecoder, PagesOnlyTheRgbaReaderReadsComeAsItsWordsAtAnyStride) {
    const std::string file = set2("tiff_ycbcr_raw.tif");
    auto decoder = openFixture(file);
    ASSERT_TRUE(decoder);
    std::vector<std::uint8_t> rgba = libtiffBgra(file, true);
    // libtiffBgra has exchanged red and blue, so a second swap restores the reader's own RGBA
    // order. The true argument picks that reader whatever the sample count.
    for (std::size_t i = 0; i < rgba.size(); i += 4) std::swap(rgba[i], rgba[i + 2]);
    // This decodes the whole page with 12 bytes of padding per row, and then a rectangle with
    // packed rows.
    expectDecodesTo(*decoder, 0, PixelLayout::RGBA32, rgba);
}

}  // namespace
}  // namespace imaging::codecs::test
