/*
 * Decodes small PNG fixtures and compares pixels, palette and metadata with values computed from
 * the pattern() formula. kCases pairs a file with its expected native layout and two functions of
 * (x, y), one for the native pixel and one for decodeInto with BGRA32; the PngPixels test runs
 * both over the whole image. The other tests cover metadata chunks, and a 16-bit image that libpng
 * writes in memory to check rounding to 8 bits. A new row in kCases needs a fixture of 10 x 6
 * pixels, since the parameterised test asserts that size.
 */
#include <png.h>

#include <functional>

#include "platform/imaging/codecs/PngDecoder.h"
#include "platform/imaging/codecs/TiffDirectory.h"
#include "tests/platform/imaging/codecs/TestSupport.h"

namespace imaging::codecs::test {
namespace {

using Pixel = std::vector<std::uint8_t>;
using PixelFn = std::function<Pixel(std::uint32_t x, std::uint32_t y)>;

std::uint8_t lo(std::uint32_t v) { return std::uint8_t(v & 0xFF); }
std::uint8_t hi(std::uint32_t v) { return std::uint8_t(v >> 8); }
// Lays samples out as the 16-bit layouts hold them, low byte first, whereas PNG stores the high
// byte first. A missing swap shows up because the two bytes can differ: channel 0 at (9, 0) is 350
// * 257 mod 65536 = 0x5F5E, expected as 5E, 5F.
Pixel le16s(std::initializer_list<std::uint32_t> values) {
    Pixel p;
    for (std::uint32_t v : values) {
        p.push_back(lo(v));
        p.push_back(hi(v));
    }
    return p;
}

std::uint32_t s(std::uint32_t x, std::uint32_t y, std::uint32_t c, std::uint32_t depth) {
    return pattern(x, y, c, depth);
}
// The colour key is the pixel at (1, 1); any pixel sharing its value is keyed too.
bool matchesKey(std::uint32_t x, std::uint32_t y, std::uint32_t channels, std::uint32_t depth) {
    // Compares at the full stored depth. At depth 8 the RGB key is (113, 214, 59) and all three
    // must match; at depth 2 the gray key is 113 % 4 = 1, so (5, 1) is keyed along with (1, 1).
    for (std::uint32_t c = 0; c < channels; ++c) {
        if (s(x, y, c, depth) != s(1, 1, c, depth)) return false;
    }
    return true;
}

struct PngCase {
    const char* file;
    PixelLayout layout;
    // Gives what pixelAt returns: the unpacked value for layouts below 8 bits, otherwise the
    // pixel's bytes in memory order.
    PixelFn native;
    PixelFn bgra;  // what decodeInto(BGRA32) gives
};

// Serves gray and palette files alike, since both store one sample per pixel and the native layout
// keeps it unscaled.
PixelFn grayIndex(std::uint32_t depth) {
    return [=](std::uint32_t x, std::uint32_t y) { return Pixel{std::uint8_t(s(x, y, 0, depth))}; };
}
PixelFn grayBgra(std::uint32_t depth) {
    return [=](std::uint32_t x, std::uint32_t y) {
        // Stretches the sample to 0..255. For depths 1, 2, 4 and 8 the divisor goes into 255
        // exactly, so nothing is lost: a 2-bit 1 becomes 85 and a 4-bit 14 becomes 238.
        const std::uint8_t g = std::uint8_t(s(x, y, 0, depth) * 255 / ((1u << depth) - 1));
        return Pixel{g, g, g, 255};
    };
}
PixelFn paletteBgra(std::uint32_t depth, bool alpha) {
    return [=](std::uint32_t x, std::uint32_t y) {
        const std::uint32_t i = s(x, y, 0, depth);
        const Rgb c = paletteColor(i);
        // With alpha set, indices 0 to 4 expect 0, 67, 134, 201 and 268 % 256 = 12, and higher
        // ones are opaque. PaletteCarriesTrnsAlpha repeats this formula, so the two must change
        // together.
        return Pixel{c.b, c.g, c.r, std::uint8_t(alpha && i < 5 ? (i * 67) % 256 : 255)};
    };
}
Pixel rgba8(std::uint32_t x, std::uint32_t y) {
    return {std::uint8_t(s(x, y, 2, 8)), std::uint8_t(s(x, y, 1, 8)), std::uint8_t(s(x, y, 0, 8)),
            std::uint8_t(s(x, y, 3, 8))};
}
// Keeps the high byte of each sample. For the pattern values in a 10 x 6 image this equals
// rounding v / 257 (0x5F5E gives 0x5F either way), but not for all 16-bit values: 255 has high
// byte 0 and rounds to 1. The test built on everyGray16Value covers the full range.
Pixel rgba16Bgra(std::uint32_t x, std::uint32_t y) {
    return {hi(s(x, y, 2, 16)), hi(s(x, y, 1, 16)), hi(s(x, y, 0, 16)), hi(s(x, y, 3, 16))};
}

// File names must be unique, because the test names are cut from them. Gray and RGB files with a
// colour key expect a layout with an alpha channel, BGRA32 or RGBA64, instead of their plain gray
// or RGB one.
const PngCase kCases[] = {
    {"png_gray1.png", PixelLayout::BlackWhite, grayIndex(1), grayBgra(1)},
    {"png_gray2.png", PixelLayout::Gray2, grayIndex(2), grayBgra(2)},
    {"png_gray4.png", PixelLayout::Gray4, grayIndex(4), grayBgra(4)},
    {"png_gray8.png", PixelLayout::Gray8, grayIndex(8), grayBgra(8)},
    {"png_gray1_interlaced.png", PixelLayout::BlackWhite, grayIndex(1), grayBgra(1)},
    {"png_gray16.png", PixelLayout::Gray16, [](std::uint32_t x, std::uint32_t y) { return le16s({s(x, y, 0, 16)}); },
     [](std::uint32_t x, std::uint32_t y) {
         const std::uint8_t g = hi(s(x, y, 0, 16));
         return Pixel{g, g, g, 255};
     }},
    {"png_palette1.png", PixelLayout::Indexed1, grayIndex(1), paletteBgra(1, false)},
    {"png_palette2.png", PixelLayout::Indexed2, grayIndex(2), paletteBgra(2, false)},
    {"png_palette4.png", PixelLayout::Indexed4, grayIndex(4), paletteBgra(4, false)},
    {"png_palette4_interlaced.png", PixelLayout::Indexed4, grayIndex(4), paletteBgra(4, false)},
    {"png_palette8.png", PixelLayout::Indexed8, grayIndex(8), paletteBgra(8, false)},
    {"png_palette8_trns.png", PixelLayout::Indexed8, grayIndex(8), paletteBgra(8, true)},
    {"png_rgb8.png", PixelLayout::BGR24,
     [](std::uint32_t x, std::uint32_t y) {
         return Pixel{std::uint8_t(s(x, y, 2, 8)), std::uint8_t(s(x, y, 1, 8)), std::uint8_t(s(x, y, 0, 8))};
     },
     [](std::uint32_t x, std::uint32_t y) {
         return Pixel{std::uint8_t(s(x, y, 2, 8)), std::uint8_t(s(x, y, 1, 8)), std::uint8_t(s(x, y, 0, 8)), 255};
     }},
    {"png_rgb16.png", PixelLayout::RGB48,
     [](std::uint32_t x, std::uint32_t y) {
         return le16s({s(x, y, 0, 16), s(x, y, 1, 16), s(x, y, 2, 16)});
     },
     [](std::uint32_t x, std::uint32_t y) {
         return Pixel{hi(s(x, y, 2, 16)), hi(s(x, y, 1, 16)), hi(s(x, y, 0, 16)), 255};
     }},
    {"png_graya8.png", PixelLayout::BGRA32,
     [](std::uint32_t x, std::uint32_t y) {
         const std::uint8_t g = std::uint8_t(s(x, y, 0, 8));
         return Pixel{g, g, g, std::uint8_t(s(x, y, 1, 8))};
     },
     [](std::uint32_t x, std::uint32_t y) {
         const std::uint8_t g = std::uint8_t(s(x, y, 0, 8));
         return Pixel{g, g, g, std::uint8_t(s(x, y, 1, 8))};
     }},
    {"png_graya16.png", PixelLayout::RGBA64,
     [](std::uint32_t x, std::uint32_t y) {
         const std::uint32_t g = s(x, y, 0, 16);
         return le16s({g, g, g, s(x, y, 1, 16)});
     },
     [](std::uint32_t x, std::uint32_t y) {
         const std::uint8_t g = hi(s(x, y, 0, 16));
         return Pixel{g, g, g, hi(s(x, y, 1, 16))};
     }},
    {"png_rgba8.png", PixelLayout::BGRA32, rgba8, rgba8},
    {"png_rgba8_interlaced.png", PixelLayout::BGRA32, rgba8, rgba8},
    {"png_rgba16.png", PixelLayout::RGBA64,
     [](std::uint32_t x, std::uint32_t y) {
         return le16s({s(x, y, 0, 16), s(x, y, 1, 16), s(x, y, 2, 16), s(x, y, 3, 16)});
     },
     rgba16Bgra},
    {"png_gray2_trns.png", PixelLayout::BGRA32,
     [](std::uint32_t x, std::uint32_t y) {
         Pixel p = grayBgra(2)(x, y);
         // The key is tested on the 2-bit sample, before scaling. A keyed pixel keeps its colour,
         // here gray 85, and loses just its alpha.
         p[3] = matchesKey(x, y, 1, 2) ? 0 : 255;
         return p;
     },
     [](std::uint32_t x, std::uint32_t y) {
         Pixel p = grayBgra(2)(x, y);
         p[3] = matchesKey(x, y, 1, 2) ? 0 : 255;
         return p;
     }},
    {"png_gray8_trns.png", PixelLayout::BGRA32,
     [](std::uint32_t x, std::uint32_t y) {
         Pixel p = grayBgra(8)(x, y);
         p[3] = matchesKey(x, y, 1, 8) ? 0 : 255;
         return p;
     },
     [](std::uint32_t x, std::uint32_t y) {
         Pixel p = grayBgra(8)(x, y);
         p[3] = matchesKey(x, y, 1, 8) ? 0 : 255;
         return p;
     }},
    {"png_gray16_trns.png", PixelLayout::RGBA64,
     [](std::uint32_t x, std::uint32_t y) {
         const std::uint32_t g = s(x, y, 0, 16);
         return le16s({g, g, g, matchesKey(x, y, 1, 16) ? 0u : 0xFFFFu});
     },
     [](std::uint32_t x, std::uint32_t y) {
         const std::uint8_t g = hi(s(x, y, 0, 16));
         return Pixel{g, g, g, std::uint8_t(matchesKey(x, y, 1, 16) ? 0 : 255)};
     }},
    {"png_rgb8_trns.png", PixelLayout::BGRA32,
     [](std::uint32_t x, std::uint32_t y) {
         Pixel p = rgba8(x, y);
         p[3] = matchesKey(x, y, 3, 8) ? 0 : 255;
         return p;
     },
     [](std::uint32_t x, std::uint32_t y) {
         Pixel p = rgba8(x, y);
         p[3] = matchesKey(x, y, 3, 8) ? 0 : 255;
         return p;
     }},
    {"png_rgb16_trns.png", PixelLayout::RGBA64,
     [](std::uint32_t x, std::uint32_t y) {
         return le16s({s(x, y, 0, 16), s(x, y, 1, 16), s(x, y, 2, 16), matchesKey(x, y, 3, 16) ? 0u : 0xFFFFu});
     },
     [](std::uint32_t x, std::uint32_t y) {
         Pixel p = rgba16Bgra(x, y);
         p[3] = matchesKey(x, y, 3, 16) ? 0 : 255;
         return p;
     }},
};

// The bytes of pixel x in a packed row, or its value for layouts below 8 bits.
Pixel pixelAt(const std::uint8_t* row, std::uint32_t x, std::uint32_t bpp) {
    if (bpp < 8) {
        // Pixels are packed from the high bit down. At 2 bits per pixel, x = 5 starts at bit 10,
        // so it is read from byte 1 with a shift of 8 - 2 - 2 = 4 and a mask of 3.
        const std::uint32_t bit = x * bpp;
        return {std::uint8_t((row[bit / 8] >> (8 - bpp - bit % 8)) & ((1u << bpp) - 1))};
    }
    const std::uint8_t* p = row + std::size_t(x) * bpp / 8;
    return Pixel(p, p + bpp / 8);
}

class PngPixels : public ::testing::TestWithParam<PngCase> {};

// Decodes one fixture twice with the same decoder, natively and into BGRA32. The ASSERT macros
// stop at the first wrong pixel instead of reporting up to 60.
TEST_P(PngPixels, NativeAndBgraMatchThePattern) {
    const PngCase& c = GetParam();
    auto decoder = openFixture(c.file);
    ASSERT_TRUE(decoder);
    const FrameFacts& f = *decoder->frame(0).value();
    // Checked before decoding, because the stride and the bits per pixel used below follow from
    // the layout.
    ASSERT_EQ(f.layout, c.layout) << wicName(f.layout);
    ASSERT_EQ(f.width, 10u);
    ASSERT_EQ(f.height, 6u);
    const std::vector<std::uint8_t> native = decodeFrame(*decoder);
    const std::uint64_t stride = rowBytes(f.layout, f.width);
    std::vector<std::uint8_t> bgra(f.width * f.height * 4);
    ASSERT_TRUE(decoder->decodeInto(0, PixelLayout::BGRA32, f.width * 4, bgra).isOk());
    for (std::uint32_t y = 0; y < f.height; ++y) {
        for (std::uint32_t x = 0; x < f.width; ++x) {
            ASSERT_EQ(pixelAt(native.data() + y * stride, x, bitsPerPixel(f.layout)), c.native(x, y)) << x << "," << y;
            ASSERT_EQ(pixelAt(bgra.data() + y * f.width * 4, x, 32), c.bgra(x, y)) << x << "," << y;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryColourTypeAndDepth, PngPixels, ::testing::ValuesIn(kCases), [](const auto& info) {
    // Drops four characters at each end: png_gray1.png has 13, so 5 are kept from position 4,
    // giving gray1. GoogleTest takes letters, digits and underscores in these names, so the dot
    // has to go.
    std::string name = info.param.file;
    return name.substr(4, name.size() - 8);
});

TEST(PngDecoder, PaletteCarriesTrnsAlpha) {
    auto decoder = openFixture("png_palette8_trns.png");
    const auto& palette = decoder->frame(0).value()->palette;
    ASSERT_EQ(palette.size(), 256u);
    // Goes past the five entries that have their own alpha, since PNG treats palette entries
    // beyond the end of tRNS as opaque.
    for (std::uint32_t i = 0; i < 8; ++i) {
        const Rgb c = paletteColor(i);
        EXPECT_EQ(palette[i], (PaletteEntry{c.b, c.g, c.r, std::uint8_t(i < 5 ? (i * 67) % 256 : 255)})) << i;
    }
}

TEST(PngDecoder, ColourChunksAreReported) {
    auto decoder = openFixture("png_meta_srgb.png");
    const auto& p = std::get<PngFacts>(decoder->frame(0).value()->details);
    // PNG stores gamma and chromaticities as integers scaled by 100000, and the facts keep that
    // form: 45455 is 1 / 2.2. Gamma is reported even though an sRGB intent is present too.
    EXPECT_EQ(p.gamma, 45455u);
    EXPECT_EQ(p.srgbIntent, 1);
    ASSERT_TRUE(p.chromaticities);
    // The order is that of the cHRM chunk, x before y for white, red, green and blue, so entry 0
    // is white x = 0.3127 and entry 7 is blue y = 0.06.
    EXPECT_EQ((*p.chromaticities)[0], 31270u);
    EXPECT_EQ((*p.chromaticities)[7], 6000u);
}

TEST(PngDecoder, IccExifXmpAndDpi) {
    auto decoder = openFixture("png_meta_icc.png");
    const FrameFacts& f = *decoder->frame(0).value();
    const auto& p = std::get<PngFacts>(f.details);
    EXPECT_EQ(p.iccName, "fixture");
    ASSERT_EQ(f.metadata.icc.size(), 264u);
    // An ICC header has the signature acsp at byte 36, so finding it there shows the profile was
    // inflated and starts at the right byte.
    EXPECT_EQ(std::string(f.metadata.icc.begin() + 36, f.metadata.icc.begin() + 40), "acsp");
    auto tiff = codecs::TiffDirectory::parse(f.metadata.exif);
    ASSERT_TRUE(tiff.isOk());
    EXPECT_EQ(tiff->find(codecs::IfdKind::Ifd0, 0x0112)->unsignedAt(0), 3u);
    EXPECT_NE(std::string(f.metadata.xmp.begin(), f.metadata.xmp.end()).find("xmpmeta"), std::string::npos);
    // PNG stores whole pixels per metre, so 300 dpi becomes 11811 and comes back as 299.9994;
    // hence the tolerance.
    EXPECT_NEAR(f.dpiX, 300.0, 0.01);
    EXPECT_NEAR(f.dpiY, 300.0, 0.01);
}

// Output callback for libpng. The I/O pointer is the vector given to png_set_write_fn, which must
// stay alive until writing has ended.
void appendBytes(png_structp png, png_bytep data, std::size_t length) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// A 256 x 256 16-bit gray PNG holding every sample value once, in row-major order.
std::vector<std::uint8_t> everyGray16Value() {
    std::vector<std::uint8_t> file;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &file, appendBytes, nullptr);
    png_set_IHDR(png, info, 256, 256, 16, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // One row is 256 samples of two bytes. Row 1, column 2 holds the bytes 01 02, sample 258, so a
    // pixel's index in the image equals its value.
    std::uint8_t row[512];
    for (std::uint32_t y = 0; y < 256; ++y) {
        for (std::uint32_t x = 0; x < 256; ++x)
            row[2 * x] = std::uint8_t(y), row[2 * x + 1] = std::uint8_t(x);  // big-endian y * 256 + x
        png_write_row(png, row);
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return file;
}

// The direct decode stands in for the format converter, so 16-bit samples must come out as the
// converter rounds them, and premultiplied BGRA is offered only where it equals straight BGRA.
TEST(PngDecoder, EightBitTargetsRoundSixteenBitSamplesAsTheConverterDoes) {
    auto opened = PngDecoder::open(std::make_shared<MemoryByteSource>(everyGray16Value()));
    ASSERT_TRUE(opened.isOk()) << opened.status().message();
    Decoder& decoder = *opened.value();
    for (const PixelLayout target : {PixelLayout::BGRA32, PixelLayout::PBGRA32}) {
        ASSERT_TRUE(decoder.canDecodeTo(0, target));
        std::vector<std::uint8_t> bgra(256 * 256 * 4);
        ASSERT_TRUE(decoder.decodeInto(0, target, 256 * 4, bgra).isOk());
        for (std::uint32_t v = 0; v < 65536; ++v) {
            // Rounds v / 257 to the nearest integer: 128 gives 65535 >> 16 = 0 and 129 gives 65790
            // >> 16 = 1. Keeping the high byte would still yield 0 at 129 and fail. As v is also
            // the pixel index, its four bytes start at 4 * v.
            const std::uint8_t want = std::uint8_t((v * 255 + 32895) >> 16);
            ASSERT_EQ(Pixel(bgra.begin() + 4 * v, bgra.begin() + 4 * v + 4), (Pixel{want, want, want, 255})) << v;
        }
    }
    EXPECT_TRUE(openFixture("png_palette4.png")->canDecodeTo(0, PixelLayout::PBGRA32));
    // Covers alpha from an RGBA file, gray with alpha, a colour key and a palette with tRNS.
    // Premultiplied and straight colours can differ in all four, so the direct path must decline.
    for (const char* withAlpha : {"png_rgba8.png", "png_graya16.png", "png_rgb8_trns.png", "png_palette8_trns.png"})
        EXPECT_FALSE(openFixture(withAlpha)->canDecodeTo(0, PixelLayout::PBGRA32)) << withAlpha;
}

}  // namespace
}  // namespace imaging::codecs::test
