// Optimised palettes from pixels, and the format converter into indexed formats.
#include <algorithm>
#include <set>

#include "platform/imaging/wicapi/IWICFormatConverter.h"
#include "platform/imaging/wicapi/IWICPalette.h"

#include "TransformTestSupport.h"

namespace {

using namespace transform_test;
using Colors = std::vector<WICColor>;

constexpr WICColor kBlack = 0xFF000000, kWhite = 0xFFFFFFFF, kRed = 0xFFFF0000, kGreen = 0xFF00FF00, kBlue = 0xFF0000FF,
                   kClear = 0x00000000;

rt::com_ptr<IWICPalette> palette(const Colors& colors = {}) {
    rt::com_ptr<IWICPalette> p;
    EXPECT_EQ(factory()->CreatePalette(p.put()), S_OK);
    if (!colors.empty()) {
        EXPECT_EQ(p->InitializeCustom(colors.data(), static_cast<UINT>(colors.size())), S_OK);
    }
    return p;
}

Colors colorsOf(IWICPalette* p) {
    UINT count = 0;
    EXPECT_EQ(p->GetColorCount(&count), S_OK);
    Colors out(count);
    UINT actual = 0;
    if (count) {
        EXPECT_EQ(p->GetColors(count, out.data(), &actual), S_OK);
    }
    return out;
}

// Straight BGRA bytes of 0xAARRGGBB colours.
Bytes bgra(const Colors& pixels) {
    Bytes out;
    for (WICColor c : pixels)
        for (int shift : {0, 8, 16, 24}) out.push_back(static_cast<std::uint8_t>(c >> shift));
    return out;
}

rt::com_ptr<IWICFormatConverter> indexed(IWICBitmapSource* source, const rt::guid& format, IWICPalette* p,
                                         WICBitmapDitherType dither, double threshold = 0.0) {
    rt::com_ptr<IWICFormatConverter> c;
    EXPECT_EQ(factory()->CreateFormatConverter(c.put()), S_OK);
    EXPECT_EQ(c->Initialize(source, format, dither, p, threshold, WICBitmapPaletteTypeCustom), S_OK);
    return c;
}

TEST(PaletteFromBitmap, FewColoursAreKeptAlphaIgnoredAndTheTransparentEntryComesLast) {
    // Red appears twice, and once more fully transparent: alpha plays no part in the colours.
    auto source = bitmap(5, 1, GUID_WICPixelFormat32bppBGRA, bgra({kRed, kGreen, kBlue, kRed, 0x00FF0000}));
    struct Case {
        UINT count;
        BOOL addTransparent;
        std::size_t colours;  // opaque entries expected
    };
    for (const Case& c :
         {Case{4, FALSE, 3}, Case{4, TRUE, 3}, Case{3, TRUE, 2}, Case{2, FALSE, 2}, Case{256, TRUE, 3}}) {
        auto p = palette();
        ASSERT_EQ(p->InitializeFromBitmap(source.get(), c.count, c.addTransparent), S_OK) << c.count;
        Colors got = colorsOf(p.get());
        ASSERT_EQ(got.size(), c.colours + (c.addTransparent ? 1 : 0)) << c.count;
        if (c.addTransparent) {
            EXPECT_EQ(got.back(), kClear);
            got.pop_back();
        }
        for (WICColor colour : got) EXPECT_EQ(colour >> 24, 0xFFu) << c.count;
        if (c.colours == 3) {
            EXPECT_EQ(std::set<WICColor>(got.begin(), got.end()), (std::set<WICColor>{kRed, kGreen, kBlue}));
        }
    }
}

TEST(PaletteFromBitmap, ManyColoursFillTheCountAndBadArgumentsAreRefused) {
    Bytes pixels;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            for (std::uint8_t v :
                 {std::uint8_t(x * 8), std::uint8_t(y * 8), std::uint8_t((x + y) * 4), std::uint8_t(255)})
                pixels.push_back(v);
    auto source = bitmap(32, 32, GUID_WICPixelFormat32bppPBGRA, pixels);
    auto p = palette();
    ASSERT_EQ(p->InitializeFromBitmap(source.get(), 16, FALSE), S_OK);
    const Colors got = colorsOf(p.get());
    EXPECT_EQ(got.size(), 16u);
    EXPECT_EQ(std::set<WICColor>(got.begin(), got.end()).size(), 16u);

    EXPECT_EQ(palette()->InitializeFromBitmap(source.get(), 0, FALSE), E_INVALIDARG);
    EXPECT_EQ(palette()->InitializeFromBitmap(source.get(), 257, FALSE), E_INVALIDARG);
    EXPECT_EQ(palette()->InitializeFromBitmap(source.get(), 1, TRUE), E_INVALIDARG);
    EXPECT_EQ(palette()->InitializeFromBitmap(nullptr, 16, FALSE), E_INVALIDARG);
}

TEST(IndexedConversion, NearestEntriesPackedFromTheHighBitsAndTheAlphaThreshold) {
    const Colors entries{kBlack, kWhite, kRed, kClear};
    auto p = palette(entries);
    // Dark grey, near-white, dark red, and a half-transparent and a clear white.
    auto source =
        bitmap(5, 1, GUID_WICPixelFormat32bppBGRA, bgra({0xFF202020, 0xFFF0F0F0, 0xFFC01010, 0x80FFFFFF, 0x00FFFFFF}));
    struct Case {
        const rt::guid* format;
        double threshold;
        Bytes expected;
    };
    const Case cases[] = {
        {&GUID_WICPixelFormat8bppIndexed, 0.0, {0, 1, 2, 1, 1}},  // no threshold: every pixel by its colour
        {&GUID_WICPixelFormat8bppIndexed, 10.0, {0, 1, 2, 1, 3}},
        {&GUID_WICPixelFormat8bppIndexed, 60.0, {0, 1, 2, 3, 3}},
        {&GUID_WICPixelFormat4bppIndexed, 60.0, {0x01, 0x23, 0x30}},
        {&GUID_WICPixelFormat2bppIndexed, 60.0, {0b00011011, 0b11000000}},
    };
    for (const Case& c : cases) {
        auto converted = indexed(source.get(), *c.format, p.get(), WICBitmapDitherTypeNone, c.threshold);
        WICPixelFormatGUID format{};
        ASSERT_EQ(converted->GetPixelFormat(&format), S_OK);
        EXPECT_EQ(format, *c.format);
        EXPECT_EQ(readAll(converted.get()), c.expected) << c.threshold;
        auto copy = palette();
        ASSERT_EQ(converted->CopyPalette(copy.get()), S_OK);
        EXPECT_EQ(colorsOf(copy.get()), entries);
    }
    // Two bits name the first four entries only: a pixel nearest a later one takes the nearest of
    // those, never a value that spills into its neighbour's bits.
    auto wide = palette({kBlack, kWhite, kRed, kGreen, kBlue});
    auto blues = bitmap(4, 1, GUID_WICPixelFormat32bppBGRA, bgra({kBlack, kBlue, kBlack, kBlue}));
    EXPECT_EQ(readAll(indexed(blues.get(), GUID_WICPixelFormat2bppIndexed, wide.get(), WICBitmapDitherTypeNone).get()),
              (Bytes{0b00000000}));
    // A fixed table serves when no palette is given.
    rt::com_ptr<IWICFormatConverter> fixed;
    ASSERT_EQ(factory()->CreateFormatConverter(fixed.put()), S_OK);
    ASSERT_EQ(fixed->Initialize(source.get(), GUID_WICPixelFormat8bppIndexed, WICBitmapDitherTypeNone, nullptr, 0.0,
                                WICBitmapPaletteTypeFixedBW),
              S_OK);
    EXPECT_EQ(readAll(fixed.get()), (Bytes{0, 1, 0, 1, 1}));
    BOOL can = FALSE;
    EXPECT_EQ(fixed->CanConvert(GUID_WICPixelFormat32bppBGRA, GUID_WICPixelFormat4bppIndexed, &can), S_OK);
    EXPECT_TRUE(can);
}

// A flat grey between black and white: mapped plainly every pixel takes the nearer entry; with
// error diffusion the share of white pixels is the grey's level.
TEST(IndexedConversion, ErrorDiffusionKeepsTheMeanLevelWhateverTheReadPattern) {
    auto p = palette({kBlack, kWhite});
    for (std::uint8_t level : {std::uint8_t{64}, std::uint8_t{128}, std::uint8_t{200}}) {
        Bytes grey;
        for (int i = 0; i < 40 * 30; ++i) grey.insert(grey.end(), {level, level, level, 255});
        auto source = bitmap(40, 30, GUID_WICPixelFormat32bppBGRA, grey);

        const Bytes plain =
            readAll(indexed(source.get(), GUID_WICPixelFormat8bppIndexed, p.get(), WICBitmapDitherTypeNone).get());
        EXPECT_EQ(std::count(plain.begin(), plain.end(), level >= 128 ? 1 : 0), 40 * 30) << int(level);

        auto diffused =
            indexed(source.get(), GUID_WICPixelFormat8bppIndexed, p.get(), WICBitmapDitherTypeErrorDiffusion);
        const Bytes whole = readAll(diffused.get());
        const double white = static_cast<double>(std::count(whole.begin(), whole.end(), 1)) / whole.size();
        EXPECT_NEAR(white, level / 255.0, 0.01) << int(level);

        // Bands read top to bottom, then a rectangle above them, give the same indices.
        Bytes banded;
        for (INT y = 0; y < 30; y += 7) {
            const WICRect band{0, y, 40, std::min(7, 30 - y)};
            const Bytes part = readAll(diffused.get(), &band);
            banded.insert(banded.end(), part.begin(), part.end());
        }
        EXPECT_EQ(banded, whole) << int(level);
        const WICRect inner{5, 3, 10, 4};
        Bytes expected;
        for (int y = 3; y < 7; ++y)
            expected.insert(expected.end(), whole.begin() + y * 40 + 5, whole.begin() + y * 40 + 15);
        EXPECT_EQ(readAll(diffused.get(), &inner), expected) << int(level);
    }
}

}  // namespace
