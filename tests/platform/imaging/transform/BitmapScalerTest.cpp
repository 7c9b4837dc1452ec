#include "platform/imaging/wicapi/IWICBitmapScaler.h"

#include "TransformTestSupport.h"

namespace {

using namespace transform_test;

rt::com_ptr<IWICBitmapScaler> scaled(IWICBitmapSource* source, UINT width, UINT height, WICBitmapInterpolationMode mode) {
    rt::com_ptr<IWICBitmapScaler> s;
    EXPECT_EQ(factory()->CreateBitmapScaler(s.put()), S_OK);
    EXPECT_EQ(s->Initialize(source, width, height, mode), S_OK);
    return s;
}

// Four 2x2 blocks; the last mixes black and white.
const Bytes kBlocks{10, 10, 20, 20,  //
                    10, 10, 20, 20,  //
                    30, 30, 0, 255,  //
                    30, 30, 255, 0};

struct Case {
    WICBitmapInterpolationMode mode;
    Bytes expected;
};

TEST(BitmapScaler, HalvesBlocksInEveryMode) {
    auto source = bitmap(4, 4, GUID_WICPixelFormat8bppGray, kBlocks);
    const Case cases[] = {
        {WICBitmapInterpolationModeNearestNeighbor, {10, 20, 30, 0}},
        {WICBitmapInterpolationModeLinear, {10, 20, 30, 128}},
        {WICBitmapInterpolationModeFant, {10, 20, 30, 128}},
    };
    for (const auto& c : cases) {
        auto s = scaled(source.get(), 2, 2, c.mode);
        WICPixelFormatGUID format{};
        ASSERT_EQ(s->GetPixelFormat(&format), S_OK);
        EXPECT_EQ(format, GUID_WICPixelFormat8bppGray) << c.mode;
        EXPECT_EQ(readAll(s.get()), c.expected) << c.mode;
    }
}

TEST(BitmapScaler, UpscalesAGradient) {
    auto source = bitmap(2, 1, GUID_WICPixelFormat8bppGray, {0, 255});
    const Case cases[] = {
        {WICBitmapInterpolationModeNearestNeighbor, {0, 0, 255, 255}},
        {WICBitmapInterpolationModeLinear, {0, 64, 191, 255}},
        {WICBitmapInterpolationModeFant, {0, 0, 255, 255}},
    };
    for (const auto& c : cases) EXPECT_EQ(readAll(scaled(source.get(), 4, 1, c.mode).get()), c.expected) << c.mode;
    // Cubic rises monotonically through the middle and keeps the ends.
    const Bytes cubic = readAll(scaled(source.get(), 4, 1, WICBitmapInterpolationModeCubic).get());
    EXPECT_EQ(cubic.front(), 0);
    EXPECT_EQ(cubic.back(), 255);
    EXPECT_LT(cubic[1], cubic[2]);
}

TEST(BitmapScaler, KeepsFlatImagesFlatWhenShrinkingHard) {
    auto source = bitmap(16, 8, GUID_WICPixelFormat24bppBGR, [] {
        Bytes b;
        for (int i = 0; i < 16 * 8; ++i) b.insert(b.end(), {40, 80, 120});
        return b;
    }());
    for (auto mode : {WICBitmapInterpolationModeCubic, WICBitmapInterpolationModeHighQualityCubic}) {
        const Bytes out = readAll(scaled(source.get(), 3, 2, mode).get());
        for (std::size_t i = 0; i < out.size(); i += 3) EXPECT_EQ((Bytes{out[i], out[i + 1], out[i + 2]}), (Bytes{40, 80, 120})) << mode;
    }
}

TEST(BitmapScaler, AveragesPremultipliedSoTransparentPixelsAddNoColour) {
    auto source = bitmap(2, 1, GUID_WICPixelFormat32bppBGRA, {0, 0, 255, 255, 255, 255, 255, 0});
    EXPECT_EQ(readAll(scaled(source.get(), 1, 1, WICBitmapInterpolationModeFant).get()), (Bytes{0, 0, 255, 128}));
}

TEST(BitmapScaler, FormatsWithoutAWriterComeOutPremultiplied) {
    auto source = bitmap(2, 1, GUID_WICPixelFormat4bppIndexed, {0x01}, {0xFF0000FF, 0xFFFF0000});
    auto s = scaled(source.get(), 1, 1, WICBitmapInterpolationModeFant);
    WICPixelFormatGUID format{};
    ASSERT_EQ(s->GetPixelFormat(&format), S_OK);
    EXPECT_EQ(format, GUID_WICPixelFormat32bppPBGRA);
    EXPECT_EQ(readAll(s.get()), (Bytes{128, 0, 128, 255}));
    // Nearest neighbour keeps the indexed format and its palette.
    auto nearest = scaled(source.get(), 4, 1, WICBitmapInterpolationModeNearestNeighbor);
    ASSERT_EQ(nearest->GetPixelFormat(&format), S_OK);
    EXPECT_EQ(format, GUID_WICPixelFormat4bppIndexed);
    EXPECT_EQ(readAll(nearest.get()), (Bytes{0x00, 0x11}));
}

TEST(BitmapScaler, RefusesEmptySizesAndUnknownModes) {
    auto source = bitmap(2, 2, GUID_WICPixelFormat8bppGray, {1, 2, 3, 4});
    rt::com_ptr<IWICBitmapScaler> s;
    ASSERT_EQ(factory()->CreateBitmapScaler(s.put()), S_OK);
    EXPECT_EQ(s->Initialize(source.get(), 0, 2, WICBitmapInterpolationModeFant), E_INVALIDARG);
    EXPECT_EQ(s->Initialize(source.get(), 2, 2, static_cast<WICBitmapInterpolationMode>(9)), E_INVALIDARG);
    EXPECT_EQ(s->Initialize(nullptr, 2, 2, WICBitmapInterpolationModeFant), E_INVALIDARG);
}

}  // namespace
