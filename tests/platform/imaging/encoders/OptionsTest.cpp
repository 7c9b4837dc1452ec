// The encoder options of the property bag, and what they change in the file.
#include <string>

#include "EncoderTestSupport.h"

namespace {

using namespace encoder_test;

bool contains(const std::vector<BYTE>& bytes, std::string_view text) {
    return std::search(bytes.begin(), bytes.end(), text.begin(), text.end()) != bytes.end();
}

TEST(Options, BagListsAndChecksTheCodecOptions) {
    Session png(GUID_ContainerFormatPng);
    ULONG count = 0;
    ASSERT_EQ(png.bag->CountProperties(&count), S_OK);
    ASSERT_EQ(count, 2u);
    PROPBAG2 info[2]{};
    ULONG fetched = 0;
    ASSERT_EQ(png.bag->GetPropertyInfo(0, 2, info, &fetched), S_OK);
    ASSERT_EQ(fetched, 2u);
    EXPECT_EQ(std::u16string(info[0].pstrName), u"InterlaceOption");
    EXPECT_EQ(info[0].vt, VT_BOOL);
    EXPECT_EQ(std::u16string(info[1].pstrName), u"FilterOption");
    EXPECT_EQ(info[1].vt, VT_UI1);
    for (PROPBAG2& p : info) CoTaskMemFree(p.pstrName);

    rt::com_ptr<IWICBitmapEncoder> encoder;
    ASSERT_EQ(factory()->CreateEncoder(GUID_ContainerFormatJpeg, nullptr, encoder.put()), S_OK);
    ASSERT_EQ(encoder->Initialize(rt::make_self<MemoryStream>().get(), WICBitmapEncoderNoCache), S_OK);
    rt::com_ptr<IWICBitmapFrameEncode> frame;
    rt::com_ptr<IPropertyBag2> bag;
    ASSERT_EQ(encoder->CreateNewFrame(frame.put(), bag.put()), S_OK);
    writeOption(bag.get(), u"ImageQuality", VT_R8, 0.25);  // other numeric types are taken
    writeOption(bag.get(), u"ImageQuality", VT_R4, 1.5f, WINCODEC_ERR_VALUEOUTOFRANGE);
    writeOption(bag.get(), u"JpegYCrCbSubsampling", VT_UI1, BYTE(9), WINCODEC_ERR_VALUEOUTOFRANGE);
    writeOption(bag.get(), u"BitmapTransform", VT_UI1, BYTE(4), WINCODEC_ERR_VALUEOUTOFRANGE);
    writeOption(bag.get(), u"SuppressApp0", VT_LPWSTR, static_cast<const char16_t*>(u"yes"), WINCODEC_ERR_PROPERTYUNEXPECTEDTYPE);
    writeOption(bag.get(), u"InterlaceOption", VT_BOOL, VARIANT_TRUE);  // another codec's option is ignored
    PROPBAG2 property{};
    property.pstrName = const_cast<char16_t*>(u"ImageQuality");
    VARIANT value{};
    HRESULT error = E_FAIL;
    ASSERT_EQ(bag->Read(1, &property, nullptr, &value, &error), S_OK);
    EXPECT_EQ(error, S_OK);
    EXPECT_EQ(value.vt, VT_R4);
    EXPECT_FLOAT_EQ(value.fltVal, 0.25f);
    property.pstrName = const_cast<char16_t*>(u"InterlaceOption");
    EXPECT_EQ(bag->Read(1, &property, nullptr, &value, &error), WINCODEC_ERR_PROPERTYNOTFOUND);
    EXPECT_EQ(error, WINCODEC_ERR_PROPERTYNOTFOUND);
}

TEST(Options, JpegQualityChangesTheSize) {
    const Image image = pattern(64, 64, GUID_WICPixelFormat24bppBGR, false);
    auto quality = [](float q) { return [q](IPropertyBag2* bag) { writeOption(bag, u"ImageQuality", VT_R4, q); }; };
    const auto low = encode(GUID_ContainerFormatJpeg, image, quality(0.2f));
    const auto high = encode(GUID_ContainerFormatJpeg, image, quality(0.95f));
    EXPECT_LT(low.size() * 2, high.size());
}

TEST(Options, JpegSuppressApp0LeavesOutJfif) {
    const Image image = pattern(16, 16, GUID_WICPixelFormat24bppBGR, true);
    EXPECT_TRUE(contains(encode(GUID_ContainerFormatJpeg, image), "JFIF"));
    EXPECT_FALSE(contains(encode(GUID_ContainerFormatJpeg, image,
                                 [](IPropertyBag2* bag) { writeOption(bag, u"SuppressApp0", VT_BOOL, VARIANT_TRUE); }),
                          "JFIF"));
}

TEST(Options, JpegBitmapTransformRotatesTheImage) {
    // Left half dark, right half light: a quarter turn clockwise puts the dark half on top.
    Image image{32, 16, GUID_WICPixelFormat8bppGray, std::vector<BYTE>(32 * 16), {}};
    for (UINT y = 0; y < 16; ++y)
        for (UINT x = 0; x < 32; ++x) image.pixels[y * 32 + x] = x < 16 ? 20 : 230;
    auto frame = decode(encode(GUID_ContainerFormatJpeg, image, [](IPropertyBag2* bag) {
        writeOption(bag, u"BitmapTransform", VT_UI1, BYTE(WICBitmapTransformRotate90));
    }));
    ASSERT_TRUE(frame);
    const Image back = read(frame.get());
    ASSERT_EQ(back.width, 16u);
    ASSERT_EQ(back.height, 32u);
    EXPECT_LT(back.pixels[4 * 16 + 8], 60);
    EXPECT_GT(back.pixels[28 * 16 + 8], 190);
}

TEST(Options, InterlacedPngDecodesIdentically) {
    for (const rt::guid* format : {&GUID_WICPixelFormat32bppBGRA, &GUID_WICPixelFormat16bppGray}) {
        const Image image = pattern(33, 21, *format, false);
        const auto plain = encode(GUID_ContainerFormatPng, image);
        const auto interlaced = encode(GUID_ContainerFormatPng, image, [](IPropertyBag2* bag) {
            writeOption(bag, u"InterlaceOption", VT_BOOL, VARIANT_TRUE);
            writeOption(bag, u"FilterOption", VT_UI1, BYTE(WICPngFilterPaeth));
        });
        // IHDR's last byte is the interlace method.
        ASSERT_GT(interlaced.size(), 28u);
        EXPECT_EQ(plain[28], 0);
        EXPECT_EQ(interlaced[28], 1);
        auto a = decode(plain), b = decode(interlaced);
        ASSERT_TRUE(a && b);
        EXPECT_EQ(read(a.get()).pixels, image.pixels);
        EXPECT_EQ(read(b.get()).pixels, image.pixels);
    }
}

}  // namespace
