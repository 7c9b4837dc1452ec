// CanvasBitmap colours, sizes, copies between bitmaps, and histograms.
#include "CanvasTestUtil.h"
#include "platform/graphics/CanvasImage.h"
#include "platform/graphics/Colors.h"

namespace {

using namespace canvas_test;
using ::Windows::UI::Color;

// A Color lists alpha first while this format stores blue first, so {255, 10, 20, 30} must read
// back as the bytes 30, 20, 10, 255. Whole reads, a region and a rewrite run on one bitmap before
// the refused calls.
TEST(BitmapColors, ColorsRoundTripAsBgraBytesAndRegions) {
    auto device = Device();
    const std::vector<Color> colors = {{255, 10, 20, 30}, {128, 1, 2, 3}, {0, 0, 0, 0}, {255, 255, 255, 255},
                                       {7, 6, 5, 4},       {9, 8, 7, 6}};
    auto bitmap = CanvasBitmap::CreateFromColors(device, colors, 3, 2, 96, CanvasAlphaMode::Premultiplied);
    EXPECT_EQ(bitmap.Format(), DirectXPixelFormat::B8G8R8A8UIntNormalized);
    EXPECT_EQ(bitmap.SizeInPixels().Width, 3u);
    EXPECT_EQ(bitmap.SizeInPixels().Height, 2u);
    const auto bytes = bitmap.GetPixelBytes();
    EXPECT_EQ((std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 4)), (std::vector<std::uint8_t>{30, 20, 10, 255}));
    const auto back = bitmap.GetPixelColors();
    for (std::size_t i = 0; i < colors.size(); ++i) {
        EXPECT_EQ(back.data()[i].A, colors[i].A);
        EXPECT_EQ(back.data()[i].R, colors[i].R);
        EXPECT_EQ(back.data()[i].B, colors[i].B);
    }
    // The region starts at (1, 1) in rows of three, so it covers colours 4 and 5 of the list; its
    // second pixel is {9, 8, 7, 6}, whose red is 8.
    const auto corner = bitmap.GetPixelColors(1, 1, 2, 1);
    ASSERT_EQ(corner.size(), 2u);
    EXPECT_EQ(corner.data()[1].R, 8);
    const Color white = Windows::UI::implementation::Colors::White();
    bitmap.SetPixelColors(std::vector<Color>(6, white));
    EXPECT_EQ(bitmap.GetPixelColors().data()[5].G, 255);

    // Sizes are judged against the 3 by 2 bitmap: 4 by 2 would need eight colours and the list has
    // six, two columns from column 2 run past the edge, and a whole rewrite needs six colours
    // where five are given.
    struct Bad {
        const char* what;
        std::function<void()> call;
    } bad[] = {
        {"too few colours", [&] { CanvasBitmap::CreateFromColors(device, colors, 4, 2, 96, CanvasAlphaMode::Premultiplied); }},
        {"region past the edge", [&] { bitmap.GetPixelColors(2, 0, 2, 1); }},
        {"negative region", [&] { bitmap.GetPixelBytes(-1, 0, 1, 1); }},
        {"colours of a float bitmap", [&] { SolidBitmap(device, 1, 1, {0, 0, 0, 0}).GetPixelColors(); }},
        {"too few colours to set", [&] { bitmap.SetPixelColors(std::vector<Color>(5)); }},
    };
    for (const Bad& b : bad) EXPECT_EQ(CodeOf(b.call), E_INVALIDARG) << b.what;
}

TEST(BitmapColors, CopyPixelsFromBitmapMovesRectanglesOfOneFormat) {
    auto device = Device();
    std::vector<Color> a(16), b(16, {255, 0, 0, 0});
    // Red holds the pixel's own index, so a copied pixel tells where it came from.
    for (int i = 0; i < 16; ++i) a[i] = {255, std::uint8_t(i), 0, 0};
    auto from = CanvasBitmap::CreateFromColors(device, a, 4, 4, 96, CanvasAlphaMode::Premultiplied);
    auto to = CanvasBitmap::CreateFromColors(device, b, 4, 4, 96, CanvasAlphaMode::Premultiplied);
    to.CopyPixelsFromBitmap(from, 2, 1, 1, 2, 2, 2);  // (1,2)-(3,4) of from at (2,1)
    const auto got = to.GetPixelColors();
    // Source (1, 2) is index 2 * 4 + 1 = 9 and lands at (2, 1); source (2, 3) is index 14 and
    // lands at (3, 2). Pixel 0 is outside the rectangle and keeps its red of 0.
    EXPECT_EQ(got.data()[1 * 4 + 2].R, 9);
    EXPECT_EQ(got.data()[2 * 4 + 3].R, 14);
    EXPECT_EQ(got.data()[0].R, 0);
    to.CopyPixelsFromBitmap(to, 0, 0, 2, 1, 2, 2);  // overlapping copy within one bitmap
    // The 9 at (2, 1) was put there by the first copy, so this check depends on that copy having
    // run.
    EXPECT_EQ(to.GetPixelColors().data()[0].R, 9);

    EXPECT_EQ(CodeOf([&] { to.CopyPixelsFromBitmap(from, 3, 3, 0, 0, 2, 2); }), E_INVALIDARG);
    EXPECT_EQ(CodeOf([&] { to.CopyPixelsFromBitmap(SolidBitmap(device, 4, 4, {0, 0, 0, 0})); }), E_INVALIDARG);
    EXPECT_EQ(CodeOf([&] { to.CopyPixelsFromBitmap(nullptr); }), E_INVALIDARG);
    // Closed last, since the refusals above need an open source; the same call now reports a
    // closed object instead of a bad argument.
    from.Close();
    EXPECT_EQ(CodeOf([&] { to.CopyPixelsFromBitmap(from); }), RO_E_CLOSED);
}

TEST(BitmapColors, RenderTargetsAreBitmapsWithTheirSizeInDips) {
    auto device = Device();
    // 192 DPI puts two pixels in a DIP, so 10 by 5 DIPs make 20 by 10 pixels. In the conversions
    // 2.3 DIPs are 4.6 pixels, rounded up to 5, and 4 pixels are 2 DIPs.
    CanvasRenderTarget target(device, 10.0f, 5.0f, 192.0f);
    EXPECT_EQ(target.SizeInPixels().Width, 20u);
    EXPECT_EQ(target.Size().Width, 10.0f);
    EXPECT_EQ(target.Dpi(), 192.0f);
    EXPECT_EQ(target.ConvertDipsToPixels(2.3f, CanvasDpiRounding::Ceiling), 5);
    EXPECT_EQ(target.ConvertPixelsToDips(4), 2.0f);
    CanvasBitmap asBitmap = target.as<CanvasBitmap>();
    EXPECT_EQ(asBitmap.PixelHeight(), 10u);
    EXPECT_EQ(CodeOf([&] { CanvasRenderTarget(device, 0.0f, 5.0f); }), E_INVALIDARG);
    EXPECT_EQ(CodeOf([&] { CanvasRenderTarget(nullptr, 1.0f, 1.0f); }), E_INVALIDARG);
}

TEST(BitmapColors, HistogramCountsStraightValuesOfTheRegion) {
    auto device = Device();
    std::vector<Pixel> px = {{0.1f, 0, 0, 1}, {0.9f, 0, 0, 1}, {0.9f, 0, 0, 1}, {0.2f, 0, 0, 0.5f}};  // last: straight 0.4
    auto bitmap = FloatBitmap(device, 2, 2, px);
    // Four bins are each 0.25 wide and hold fractions of the four pixels. Red 0.1 falls in bin 0,
    // the two 0.9s in bin 3, and 0.2 at half alpha counts as 0.4 in bin 1; taken premultiplied it
    // would have joined bin 0.
    auto bins = CanvasImage::ComputeHistogram(bitmap, {0, 0, 2, 2}, device, Effects::EffectChannelSelect::Red, 4);
    ASSERT_EQ(bins.size(), 4u);
    EXPECT_FLOAT_EQ(bins.data()[0], 0.25f);
    EXPECT_FLOAT_EQ(bins.data()[1], 0.25f);
    EXPECT_FLOAT_EQ(bins.data()[3], 0.5f);
    EXPECT_EQ(CodeOf([&] { CanvasImage::ComputeHistogram(bitmap, {0, 0, 2, 2}, device, Effects::EffectChannelSelect::Red, 1); }),
              E_INVALIDARG);
    EXPECT_EQ(CodeOf([&] { CanvasImage::ComputeHistogram(nullptr, {0, 0, 2, 2}, device, Effects::EffectChannelSelect::Red, 4); }),
              E_INVALIDARG);
}

}  // namespace
