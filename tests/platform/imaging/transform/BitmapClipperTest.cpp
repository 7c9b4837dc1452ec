#include "platform/imaging/wicapi/IWICBitmapClipper.h"

#include "TransformTestSupport.h"

namespace {

using namespace transform_test;

[[nodiscard]] HRESULT clip(IWICBitmapSource* source, const WICRect* rect, rt::com_ptr<IWICBitmapClipper>& out) {
    EXPECT_EQ(factory()->CreateBitmapClipper(out.put()), S_OK);
    return out->Initialize(source, rect);
}

// 1 2 3 4
// 5 6 7 8
// 9 A B C
TEST(BitmapClipper, DeliversItsRectangleAndKeepsAnIndexedSourcesPalette) {
    auto source =
        bitmap(4, 3, GUID_WICPixelFormat8bppIndexed, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, {0xFF000000, 0xFF112233});
    rt::com_ptr<IWICBitmapClipper> c;
    const WICRect middle{1, 1, 2, 2};
    ASSERT_EQ(clip(source.get(), &middle, c), S_OK);
    UINT w = 0, h = 0;
    ASSERT_EQ(c->GetSize(&w, &h), S_OK);
    EXPECT_EQ(w, 2u);
    EXPECT_EQ(h, 2u);
    EXPECT_EQ(readAll(c.get()), (Bytes{6, 7, 10, 11}));
    const WICRect right{1, 0, 1, 2};
    EXPECT_EQ(readAll(c.get(), &right), (Bytes{7, 11}));
    rt::com_ptr<IWICPalette> palette;
    ASSERT_EQ(factory()->CreatePalette(palette.put()), S_OK);
    ASSERT_EQ(c->CopyPalette(palette.get()), S_OK);
    UINT count = 0;
    EXPECT_EQ(palette->GetColorCount(&count), S_OK);
    EXPECT_EQ(count, 2u);

    // Sub-byte pixels that start inside a byte: 1 0 1 1 / 0 1 0 0 from column 1.
    auto bits = bitmap(4, 2, GUID_WICPixelFormatBlackWhite, {0b10110000, 0b01000000});
    const WICRect tail{1, 0, 3, 2};
    ASSERT_EQ(clip(bits.get(), &tail, c), S_OK);
    EXPECT_EQ(readAll(c.get()), (Bytes{0b01100000, 0b10000000}));
}

TEST(BitmapClipper, RefusesRectanglesOutsideItsSource) {
    auto source = bitmap(4, 3, GUID_WICPixelFormat8bppGray, Bytes(12, 1));
    const WICRect refused[] = {
        {-1, 0, 2, 2}, {0, -1, 2, 2}, {0, 0, 0, 2}, {0, 0, 2, 0}, {3, 0, 2, 1}, {0, 2, 1, 2}, {1, 1, INT32_MAX, 1},
    };
    for (const WICRect& r : refused) {
        rt::com_ptr<IWICBitmapClipper> c;
        EXPECT_EQ(clip(source.get(), &r, c), E_INVALIDARG) << r.X << "," << r.Y << " " << r.Width << "x" << r.Height;
    }
    rt::com_ptr<IWICBitmapClipper> c;
    EXPECT_EQ(clip(source.get(), nullptr, c), E_INVALIDARG);
    const WICRect whole{0, 0, 4, 3};
    EXPECT_EQ(c->Initialize(nullptr, &whole), E_INVALIDARG);
    ASSERT_EQ(c->Initialize(source.get(), &whole), S_OK);
    EXPECT_EQ(c->Initialize(source.get(), &whole), WINCODEC_ERR_WRONGSTATE);
}

}  // namespace
