// A virtual bitmap over a huge synthetic WIC source: regions read back right, and only the tiles
// they need are ever copied out of the source.
#include "CanvasTestUtil.h"
#include "platform/graphics/CanvasVirtualBitmap.h"
#include "platform/graphics/WicRegionSource.h"
#include "PatternSource.h"

namespace {

using namespace canvas_test;

TEST(CanvasVirtualBitmap, ReadsRegionsOfAHugeSourceWithoutDecodingTheRest) {
    auto device = Device();
    const UINT w = 40000, h = 30000;  // 1.2 gigapixels: as floats it would need 19 GB
    auto source = rt::make_self<PatternSource>(w, h);
    auto pixels = std::make_shared<gfx::render::VirtualBitmap>(
        std::make_shared<graphics::WicRegionSource>(rt::com_ptr<IWICBitmapSource>(source.get())));
    auto bitmap = implementation::CanvasVirtualBitmap::Create(device, pixels);
    EXPECT_EQ(bitmap.SizeInPixels().Width, w);
    EXPECT_EQ(bitmap.GetBounds(device).Height, float(h));

    struct Region {
        int x, y;
    } regions[] = {{0, 0}, {12345, 6789}, {int(w) - 40, int(h) - 30}};
    for (const Region& r : regions) {
        auto target = CanvasRenderTarget(device, 40, 30);
        auto session = target.CreateDrawingSession();
        session.DrawImage(bitmap, Vector2{0, 0}, Rect{float(r.x), float(r.y), 40, 30});
        session.Close();
        const auto colors = target.GetPixelColors();
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x) {
                const auto& c = colors.data()[y * 40 + x];
                const int px = r.x + x, py = r.y + y;
                ASSERT_EQ(c.B, std::uint8_t(px)) << px << "," << py;
                ASSERT_EQ(c.G, std::uint8_t(py));
                ASSERT_EQ(c.R, std::uint8_t(px + py));
                ASSERT_EQ(c.A, 255);
            }
    }
    // Each 40 x 30 region lies in at most four 256 x 256 tiles.
    EXPECT_LE(source->copied.load(), 3u * 4 * 256 * 256);
    EXPECT_LE(pixels->cachedBytes(), std::size_t(3) * 4 * 256 * 256 * 4);

    bitmap.Close();
    EXPECT_EQ(CodeOf([&] { bitmap.SizeInPixels(); }), RO_E_CLOSED);
    EXPECT_EQ(CodeOf([&] { CanvasRenderTarget(device, 1, 1).CreateDrawingSession().DrawImage(bitmap); }), RO_E_CLOSED);
}

}  // namespace
