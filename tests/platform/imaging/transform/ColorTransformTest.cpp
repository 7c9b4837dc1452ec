#include "platform/imaging/wicapi/IWICColorTransform.h"

#include <cstdlib>
#include <cstring>

#include "TransformTestSupport.h"
#include "platform/imaging/transform/ColorProfiles.h"

namespace {

using namespace transform_test;
using imaging::DefaultColorContext;
using imaging::transform::DefaultColorProfileBytes;

rt::com_ptr<IWICColorTransform> transformed(IWICBitmapSource* source, IWICColorContext* from, IWICColorContext* to,
                                            const rt::guid& format) {
    rt::com_ptr<IWICColorTransform> t;
    EXPECT_EQ(factory()->CreateColorTransformer(t.put()), S_OK);
    EXPECT_EQ(t->Initialize(source, from, to, format), S_OK);
    return t;
}

const Bytes kColours{0, 255, 0, 255, 0, 0, 255, 128, 128, 128, 128, 255, 255, 255, 255, 0};  // BGRA

TEST(ColorTransform, SrgbToAdobeRgbChangesSaturatedColoursNotGrey) {
    auto source = bitmap(4, 1, GUID_WICPixelFormat32bppBGRA, kColours);
    const Bytes out = readAll(transformed(source.get(), exifContext(1).get(), exifContext(2).get(),
                                          GUID_WICPixelFormat32bppBGRA).get());
    EXPECT_GT(out[0], 40);                  // pure green picks up blue and red in the wider space
    EXPECT_LT(out[2], 200);                 // and loses red, relative to Adobe's red
    EXPECT_EQ(out[3], 255);
    EXPECT_EQ(out[7], 128);                 // alpha is kept
    EXPECT_NEAR(out[8], out[10], 1);        // grey stays grey
    EXPECT_EQ(out[15], 0);
    EXPECT_NE(out, kColours);
}

TEST(ColorTransform, IdenticalContextsLeavePixelsAlone) {
    auto source = bitmap(4, 1, GUID_WICPixelFormat32bppBGRA, kColours);
    const Bytes srgb = DefaultColorProfileBytes(DefaultColorContext::Srgb);
    ASSERT_FALSE(srgb.empty());
    EXPECT_EQ(readAll(transformed(source.get(), iccContext(srgb).get(), iccContext(srgb).get(),
                                  GUID_WICPixelFormat32bppBGRA).get()),
              kColours);
    EXPECT_EQ(readAll(transformed(source.get(), exifContext(2).get(), exifContext(2).get(),
                                  GUID_WICPixelFormat32bppBGRA).get()),
              kColours);
    // An sRGB ICC profile against the EXIF sRGB space goes through lcms2 and stays within a step.
    const Bytes near = readAll(transformed(source.get(), iccContext(srgb).get(), exifContext(1).get(),
                                           GUID_WICPixelFormat32bppBGRA).get());
    for (std::size_t i = 0; i < near.size(); ++i) EXPECT_NEAR(near[i], kColours[i], 1) << i;
}

TEST(ColorTransform, IntoPremultipliedTargetsOfEveryDepth) {
    auto source = bitmap(4, 1, GUID_WICPixelFormat32bppBGRA, kColours);
    auto adobe = exifContext(2);
    const Bytes pbgra = readAll(transformed(source.get(), exifContext(1).get(), adobe.get(), GUID_WICPixelFormat32bppPBGRA).get());
    EXPECT_EQ(pbgra[7], 128);
    EXPECT_LE(pbgra[6], 128);  // premultiplied colour never exceeds alpha
    const auto floats = floatsOf(readAll(
        transformed(source.get(), exifContext(1).get(), exifContext(1).get(), GUID_WICPixelFormat128bppPRGBAFloat).get()));
    EXPECT_NEAR(floats[4], 128.0f / 255.0f, 1e-4f);  // red at alpha 128/255, linear 1.0, premultiplied
    EXPECT_NEAR(floats[8], 0.2158f, 1e-3f);  // sRGB 128 decoded
    const auto wide = floatsOf(readAll(
        transformed(source.get(), exifContext(1).get(), adobe.get(), GUID_WICPixelFormat128bppPRGBAFloat).get()));
    EXPECT_GT(wide[0], 0.1f);  // sRGB green needs some red in Adobe RGB
    auto halves = transformed(source.get(), exifContext(1).get(), adobe.get(), GUID_WICPixelFormat64bppPRGBAHalf);
    EXPECT_EQ(readAll(halves.get()).size(), 32u);
    auto ten = transformed(source.get(), exifContext(1).get(), adobe.get(), GUID_WICPixelFormat32bppR10G10B10A2);
    EXPECT_EQ(readAll(ten.get()).size(), 16u);
}

TEST(ColorTransform, CmykThroughTheBuiltInProfile) {
    auto source = bitmap(3, 1, GUID_WICPixelFormat32bppCMYK, {0, 0, 0, 0, 0, 0, 0, 255, 255, 0, 0, 0});
    const Bytes cmyk = DefaultColorProfileBytes(DefaultColorContext::Cmyk);
    ASSERT_GT(cmyk.size(), 128u);
    for (auto context : {iccContext(cmyk), exifContext(1)}) {  // an RGB context cannot describe CMYK pixels
        const Bytes out = readAll(transformed(source.get(), context.get(), exifContext(1).get(), GUID_WICPixelFormat32bppPBGRA).get());
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(out[i], 255, 2) << i;      // no ink: white
        for (int i = 4; i < 7; ++i) EXPECT_NEAR(out[i], 0, 2) << i;        // full black
        EXPECT_NEAR(out[8], 255, 3);                                       // cyan: blue and green, no red
        EXPECT_NEAR(out[9], 255, 3);
        EXPECT_NEAR(out[10], 0, 3);
        EXPECT_EQ(out[11], 255);
    }
}

// The float formats' own context is linear scRGB: float pixels under it are taken as they are,
// so sRGB to it and back agrees with the plain conversion rather than applying the curve twice.
TEST(ColorTransform, FloatFormatContextIsLinear) {
    rt::com_ptr<IWICComponentInfo> info;
    ASSERT_EQ(factory()->CreateComponentInfo(GUID_WICPixelFormat128bppPRGBAFloat, info.put()), S_OK);
    rt::com_ptr<IWICPixelFormatInfo> format;
    ASSERT_EQ(info->QueryInterface(IWICPixelFormatInfo::iid, format.put_void()), S_OK);
    rt::com_ptr<IWICColorContext> scRgb;
    ASSERT_EQ(format->GetColorContext(scRgb.put()), S_OK);

    auto source = bitmap(4, 1, GUID_WICPixelFormat32bppBGRA, kColours);
    const auto floats = floatsOf(
        readAll(transformed(source.get(), exifContext(1).get(), scRgb.get(), GUID_WICPixelFormat128bppPRGBAFloat).get()));
    EXPECT_NEAR(floats[8], 0.2158f, 2e-3f);  // sRGB 128 decoded once
    EXPECT_NEAR(floats[1], 1.0f, 2e-3f);     // green stays green
    EXPECT_NEAR(floats[0], 0.0f, 2e-3f);

    std::vector<float> linear{0.2158f, 0.5f, 1.0f, 1.0f};
    Bytes raw(linear.size() * 4);
    std::memcpy(raw.data(), linear.data(), raw.size());
    auto floatSource = bitmap(1, 1, GUID_WICPixelFormat128bppPRGBAFloat, raw);
    const Bytes back = readAll(transformed(floatSource.get(), scRgb.get(), exifContext(1).get(), GUID_WICPixelFormat32bppBGRA).get());
    EXPECT_NEAR(back[2], 128, 1);  // red
    EXPECT_NEAR(back[1], 188, 1);  // linear 0.5
    EXPECT_EQ(back[0], 255);
}

TEST(ColorTransform, RefusesMissingContextsAndUnwritableTargets) {
    auto source = bitmap(1, 1, GUID_WICPixelFormat32bppBGRA, {1, 2, 3, 4});
    rt::com_ptr<IWICColorTransform> t;
    ASSERT_EQ(factory()->CreateColorTransformer(t.put()), S_OK);
    auto srgb = exifContext(1);
    EXPECT_EQ(t->Initialize(source.get(), nullptr, srgb.get(), GUID_WICPixelFormat32bppPBGRA), E_INVALIDARG);
    EXPECT_EQ(t->Initialize(nullptr, srgb.get(), srgb.get(), GUID_WICPixelFormat32bppPBGRA), E_INVALIDARG);
    EXPECT_EQ(t->Initialize(source.get(), srgb.get(), srgb.get(), GUID_WICPixelFormat32bppCMYK),
              WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT);
    rt::com_ptr<IWICColorContext> empty;
    ASSERT_EQ(factory()->CreateColorContext(empty.put()), S_OK);
    EXPECT_EQ(t->Initialize(source.get(), empty.get(), srgb.get(), GUID_WICPixelFormat32bppPBGRA), WINCODEC_ERR_NOTINITIALIZED);
}

}  // namespace
