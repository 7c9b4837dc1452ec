// A virtual bitmap over a huge synthetic WIC source: regions read back right, and only the tiles
// they need are ever copied out of the source.
#include "CanvasTestUtil.h"
#include "PatternSource.h"
#include "platform/graphics/CanvasVirtualBitmap.h"
#include "platform/graphics/WicRegionSource.h"
#include "platform/imaging/wicapi/IWICFormatConverter.h"
#include "platform/imaging/wicapi/IWICImagingFactory.h"
#include "platform/runtime/combaseapi.h"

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

// A source of the caller's own is copied from one thread at a time; this library's kept frames
// (here a JPEG kept as its planes, converted straight from the frame) make the rectangles of the
// renderer's workers at once.
TEST(CanvasVirtualBitmap, OnlyThisLibrarysKeptFramesAreCopiedOnManyThreads) {
    auto pattern = rt::make_self<PatternSource>(8, 8);
    EXPECT_FALSE(graphics::WicRegionSource(rt::com_ptr<IWICBitmapSource>(pattern.get())).concurrent());
    rt::com_ptr<IWICImagingFactory> wic;
    ASSERT_EQ(CoCreateInstance(CLSID_WICImagingFactory2, nullptr, CLSCTX_INPROC_SERVER, IWICImagingFactory::iid,
                               wic.put_void()),
              S_OK);
    const std::string path = std::string(FIXTURE_DIR) + "/planes/planes_420_33x17.jpg";
    const std::u16string wide(path.begin(), path.end());
    rt::com_ptr<IWICBitmapDecoder> decoder;
    ASSERT_EQ(wic->CreateDecoderFromFilename(wide.c_str(), nullptr, 0x80000000, WICDecodeMetadataCacheOnDemand,
                                             decoder.put()),
              S_OK);
    rt::com_ptr<IWICBitmapFrameDecode> frame;
    ASSERT_EQ(decoder->GetFrame(0, frame.put()), S_OK);
    rt::com_ptr<IWICFormatConverter> converter;
    ASSERT_EQ(wic->CreateFormatConverter(converter.put()), S_OK);
    ASSERT_EQ(converter->Initialize(frame.get(), GUID_WICPixelFormat32bppPBGRA, WICBitmapDitherTypeNone, nullptr, 0,
                                    WICBitmapPaletteTypeCustom),
              S_OK);
    EXPECT_TRUE(graphics::WicRegionSource(rt::com_ptr<IWICBitmapSource>(converter.get())).concurrent());
}

}  // namespace
