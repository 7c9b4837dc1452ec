#include "platform/imaging/wicapi/IWICFormatConverter.h"

#include "TransformTestSupport.h"

namespace {

using namespace transform_test;

rt::com_ptr<IWICFormatConverter> converter() {
    rt::com_ptr<IWICFormatConverter> c;
    EXPECT_EQ(factory()->CreateFormatConverter(c.put()), S_OK);
    return c;
}

[[nodiscard]] HRESULT initialize(IWICFormatConverter* c, IWICBitmapSource* source, const rt::guid& target) {
    return c->Initialize(source, target, WICBitmapDitherTypeNone, nullptr, 0.0, WICBitmapPaletteTypeCustom);
}

TEST(FormatConverter, PullsConvertedRowsFromItsSource) {
    auto source =
        bitmap(2, 2, GUID_WICPixelFormat32bppBGRA, {200, 100, 50, 128, 1, 2, 3, 255, 9, 9, 9, 0, 0, 0, 255, 255});
    auto c = converter();
    ASSERT_EQ(initialize(c.get(), source.get(), GUID_WICPixelFormat32bppPBGRA), S_OK);
    UINT w = 0, h = 0;
    EXPECT_EQ(c->GetSize(&w, &h), S_OK);
    EXPECT_EQ(w, 2u);
    EXPECT_EQ(h, 2u);
    WICPixelFormatGUID format{};
    EXPECT_EQ(c->GetPixelFormat(&format), S_OK);
    EXPECT_EQ(format, GUID_WICPixelFormat32bppPBGRA);
    EXPECT_EQ(readAll(c.get()), (Bytes{100, 50, 25, 128, 1, 2, 3, 255, 0, 0, 0, 0, 0, 0, 255, 255}));
    const WICRect corner{1, 1, 1, 1};
    EXPECT_EQ(readAll(c.get(), &corner), (Bytes{0, 0, 255, 255}));
}

TEST(FormatConverter, ExpandsAnIndexedSourceThroughItsPalette) {
    auto source =
        bitmap(4, 1, GUID_WICPixelFormat2bppIndexed, {0b00011011}, {0xFF000000, 0x80FF0000, 0xFF00FF00, 0x00000000});
    auto c = converter();
    ASSERT_EQ(initialize(c.get(), source.get(), GUID_WICPixelFormat64bppPRGBA), S_OK);
    const Bytes out = readAll(c.get());
    std::uint16_t px[16];
    std::memcpy(px, out.data(), sizeof px);
    const std::uint16_t expected[16] = {0, 0, 0, 0xFFFF, 0x8080, 0, 0, 0x8080, 0, 0xFFFF, 0, 0xFFFF, 0, 0, 0, 0};
    for (int i = 0; i < 16; ++i) EXPECT_EQ(px[i], expected[i]) << i;
}

TEST(FormatConverter, SameFormatPassesPixelsThrough) {
    const Bytes pixels{1, 2, 3, 4, 5, 6};
    auto source = bitmap(2, 1, GUID_WICPixelFormat24bppRGB, pixels);
    auto c = converter();
    ASSERT_EQ(initialize(c.get(), source.get(), GUID_WICPixelFormat24bppRGB), S_OK);
    EXPECT_EQ(readAll(c.get()), pixels);
}

TEST(FormatConverter, RefusesWhatItCannotDo) {
    auto source = bitmap(2, 2, GUID_WICPixelFormat32bppBGRA, Bytes(16, 7));
    auto c = converter();
    UINT w = 0, h = 0;
    EXPECT_EQ(c->GetSize(&w, &h), WINCODEC_ERR_NOTINITIALIZED);
    Bytes buffer(16);
    EXPECT_EQ(c->CopyPixels(nullptr, 8, 16, buffer.data()), WINCODEC_ERR_NOTINITIALIZED);
    EXPECT_EQ(initialize(c.get(), nullptr, GUID_WICPixelFormat32bppPBGRA), E_INVALIDARG);
    EXPECT_EQ(initialize(c.get(), source.get(), GUID_WICPixelFormatDontCare), WINCODEC_ERR_COMPONENTNOTFOUND);
    EXPECT_EQ(initialize(c.get(), source.get(), GUID_WICPixelFormat8bppIndexed), WINCODEC_ERR_COMPONENTNOTFOUND);
    EXPECT_EQ(c->Initialize(source.get(), GUID_WICPixelFormat32bppPBGRA, WICBitmapDitherTypeNone, nullptr, 101.0,
                            WICBitmapPaletteTypeCustom),
              E_INVALIDARG);
    ASSERT_EQ(initialize(c.get(), source.get(), GUID_WICPixelFormat32bppPBGRA), S_OK);
    EXPECT_EQ(initialize(c.get(), source.get(), GUID_WICPixelFormat32bppBGRA), WINCODEC_ERR_WRONGSTATE);

    EXPECT_EQ(c->CopyPixels(nullptr, 8, 15, buffer.data()), WINCODEC_ERR_INSUFFICIENTBUFFER);
    EXPECT_EQ(c->CopyPixels(nullptr, 7, 16, buffer.data()), E_INVALIDARG);
    EXPECT_EQ(c->CopyPixels(nullptr, 8, 16, nullptr), E_INVALIDARG);
    const WICRect outside{1, 1, 2, 1};
    EXPECT_EQ(c->CopyPixels(&outside, 8, 16, buffer.data()), E_INVALIDARG);
    const WICRect negative{-1, 0, 1, 1};
    EXPECT_EQ(c->CopyPixels(&negative, 8, 16, buffer.data()), E_INVALIDARG);
    EXPECT_EQ(c->GetSize(nullptr, &h), E_INVALIDARG);
    rt::com_ptr<IWICPalette> palette;
    ASSERT_EQ(factory()->CreatePalette(palette.put()), S_OK);
    EXPECT_EQ(c->CopyPalette(palette.get()), WINCODEC_ERR_PALETTEUNAVAILABLE);
}

TEST(FormatConverter, CanConvertAnswersForEveryCataloguePair) {
    auto c = converter();
    BOOL can = FALSE;
    EXPECT_EQ(c->CanConvert(GUID_WICPixelFormat40bppCMYKAlpha, GUID_WICPixelFormat128bppPRGBAFloat, &can), S_OK);
    EXPECT_TRUE(can);
    EXPECT_EQ(c->CanConvert(GUID_WICPixelFormat32bppR10G10B10A2HDR10, GUID_WICPixelFormat32bppR10G10B10A2, &can), S_OK);
    EXPECT_TRUE(can);
    EXPECT_EQ(c->CanConvert(GUID_WICPixelFormat32bppBGRA, GUID_WICPixelFormat32bppCMYK, &can), S_OK);
    EXPECT_FALSE(can);
    EXPECT_EQ(c->CanConvert(GUID_WICPixelFormatDontCare, GUID_WICPixelFormat32bppBGRA, &can), S_OK);
    EXPECT_FALSE(can);
    EXPECT_EQ(c->CanConvert(GUID_WICPixelFormat32bppBGRA, GUID_WICPixelFormat32bppPBGRA, nullptr), E_INVALIDARG);
}

}  // namespace
