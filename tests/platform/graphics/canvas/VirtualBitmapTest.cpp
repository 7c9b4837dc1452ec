// A virtual bitmap over a huge synthetic WIC source: regions read back right, and only the tiles
// they need are ever copied out of the source.
#include <atomic>

#include "CanvasTestUtil.h"
#include "platform/graphics/CanvasVirtualBitmap.h"
#include "platform/graphics/WicRegionSource.h"
#include "platform/imaging/PixelFormats.h"

namespace {

using namespace canvas_test;

// 32bppPBGRA pixels computed from their position: B = x, G = y, R = x + y (mod 256), opaque.
class PatternSource : public rt::implements<PatternSource, IWICBitmapSource> {
public:
    PatternSource(UINT w, UINT h) : m_w(w), m_h(h) {}
    HRESULT GetSize(UINT* w, UINT* h) noexcept override {
        *w = m_w;
        *h = m_h;
        return S_OK;
    }
    HRESULT GetPixelFormat(WICPixelFormatGUID* f) noexcept override {
        *f = GUID_WICPixelFormat32bppPBGRA;
        return S_OK;
    }
    HRESULT GetResolution(double* x, double* y) noexcept override {
        *x = *y = 96;
        return S_OK;
    }
    HRESULT CopyPalette(IWICPalette*) noexcept override { return WINCODEC_ERR_PALETTEUNAVAILABLE; }
    HRESULT CopyPixels(const WICRect* r, UINT stride, UINT size, BYTE* buffer) noexcept override {
        if (!r || r->X < 0 || r->Y < 0 || UINT(r->X + r->Width) > m_w || UINT(r->Y + r->Height) > m_h) return E_INVALIDARG;
        if (std::size_t(stride) * r->Height > size) return E_INVALIDARG;
        for (int y = 0; y < r->Height; ++y)
            for (int x = 0; x < r->Width; ++x) {
                BYTE* p = buffer + std::size_t(y) * stride + std::size_t(x) * 4;
                const int px = r->X + x, py = r->Y + y;
                p[0] = BYTE(px);
                p[1] = BYTE(py);
                p[2] = BYTE(px + py);
                p[3] = 255;
            }
        copied += std::uint64_t(r->Width) * r->Height;
        return S_OK;
    }
    std::atomic<std::uint64_t> copied{0};

private:
    const UINT m_w, m_h;
};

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
    EXPECT_EQ(hresultOf([&] { bitmap.SizeInPixels(); }), RO_E_CLOSED);
    EXPECT_EQ(hresultOf([&] { CanvasRenderTarget(device, 1, 1).CreateDrawingSession().DrawImage(bitmap); }), RO_E_CLOSED);
}

}  // namespace
