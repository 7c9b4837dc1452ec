#include "platform/imaging/wicapi/IWICBitmapFlipRotator.h"

#include "TransformTestSupport.h"

namespace {

using namespace transform_test;

rt::com_ptr<IWICBitmapFlipRotator> rotated(IWICBitmapSource* source, int options) {
    rt::com_ptr<IWICBitmapFlipRotator> r;
    EXPECT_EQ(factory()->CreateBitmapFlipRotator(r.put()), S_OK);
    EXPECT_EQ(r->Initialize(source, static_cast<WICBitmapTransformOptions>(options)), S_OK);
    return r;
}

struct Case {
    int options;
    UINT width, height;
    Bytes pixels;
};

// 1 2 3
// 4 5 6
TEST(FlipRotator, AllEightTransformsOfAThreeByTwoImage) {
    auto source = bitmap(3, 2, GUID_WICPixelFormat8bppGray, {1, 2, 3, 4, 5, 6});
    const Case cases[] = {
        {WICBitmapTransformRotate0, 3, 2, {1, 2, 3, 4, 5, 6}},
        {WICBitmapTransformFlipHorizontal, 3, 2, {3, 2, 1, 6, 5, 4}},
        {WICBitmapTransformFlipVertical, 3, 2, {4, 5, 6, 1, 2, 3}},
        {WICBitmapTransformRotate180, 3, 2, {6, 5, 4, 3, 2, 1}},
        {WICBitmapTransformRotate90, 2, 3, {4, 1, 5, 2, 6, 3}},
        {WICBitmapTransformRotate270, 2, 3, {3, 6, 2, 5, 1, 4}},
        {WICBitmapTransformRotate90 | WICBitmapTransformFlipVertical, 2, 3, {1, 4, 2, 5, 3, 6}},  // transpose
        {WICBitmapTransformRotate90 | WICBitmapTransformFlipHorizontal, 2, 3, {6, 3, 5, 2, 4, 1}},
    };
    for (const auto& c : cases) {
        auto r = rotated(source.get(), c.options);
        UINT w = 0, h = 0;
        ASSERT_EQ(r->GetSize(&w, &h), S_OK);
        EXPECT_EQ(w, c.width) << c.options;
        EXPECT_EQ(h, c.height) << c.options;
        EXPECT_EQ(readAll(r.get()), c.pixels) << c.options;
    }
}

TEST(FlipRotator, PartialRectanglesSubBytePixelsAndResolution) {
    auto source = bitmap(3, 2, GUID_WICPixelFormat8bppGray, {1, 2, 3, 4, 5, 6});
    ASSERT_EQ(source->SetResolution(72.0, 300.0), S_OK);
    auto r = rotated(source.get(), WICBitmapTransformRotate90);
    const WICRect bottom{0, 1, 2, 2};
    EXPECT_EQ(readAll(r.get(), &bottom), (Bytes{5, 2, 6, 3}));
    double x = 0, y = 0;
    ASSERT_EQ(r->GetResolution(&x, &y), S_OK);
    EXPECT_EQ(x, 300.0);
    EXPECT_EQ(y, 72.0);

    // 1 0 1 / 0 0 1 as black-white bits, rotated 270: columns read bottom-up become rows.
    auto bits = bitmap(3, 2, GUID_WICPixelFormatBlackWhite, {0b10100000, 0b00100000});
    auto turned = rotated(bits.get(), WICBitmapTransformRotate270);
    EXPECT_EQ(readAll(turned.get()), (Bytes{0b11000000, 0b00000000, 0b10000000}));
}

TEST(FlipRotator, RefusesUnknownOptionsAndASecondInitialize) {
    auto source = bitmap(1, 1, GUID_WICPixelFormat8bppGray, {1});
    rt::com_ptr<IWICBitmapFlipRotator> r;
    ASSERT_EQ(factory()->CreateBitmapFlipRotator(r.put()), S_OK);
    EXPECT_EQ(r->Initialize(source.get(), static_cast<WICBitmapTransformOptions>(4)), E_INVALIDARG);
    EXPECT_EQ(r->Initialize(nullptr, WICBitmapTransformRotate90), E_INVALIDARG);
    ASSERT_EQ(r->Initialize(source.get(), WICBitmapTransformRotate90), S_OK);
    EXPECT_EQ(r->Initialize(source.get(), WICBitmapTransformRotate90), WINCODEC_ERR_WRONGSTATE);
}

}  // namespace
