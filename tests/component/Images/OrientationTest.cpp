// The upright transform of a decoded bitmap, checked against the imaging layer's flip-rotator, and
// a TIFF's orientation tag reaching the load.
#include <gtest/gtest.h>

#include <cmath>

#include "LoadSupport.h"
#include "WicSupport.h"
#include "component/Images/CustomCanvasVirtualBitmapOrientation.h"
#include "platform/imaging/wicapi/IWICBitmapFlipRotator.h"

namespace {

using OrvinellComponent::Images::implementation::MakeOrientationTransform;

// The flip-rotator option that shows a frame of each EXIF orientation upright.
WICBitmapTransformOptions FlipRotatorOption(std::uint16_t orientation) {
    constexpr int kFlipH = WICBitmapTransformFlipHorizontal, kFlipV = WICBitmapTransformFlipVertical;
    const int options[] = {0,
                           0,
                           kFlipH,
                           WICBitmapTransformRotate180,
                           kFlipV,
                           WICBitmapTransformRotate90 | kFlipV,
                           WICBitmapTransformRotate90,
                           WICBitmapTransformRotate90 | kFlipH,
                           WICBitmapTransformRotate270};
    return static_cast<WICBitmapTransformOptions>(options[orientation]);
}

TEST(MakeOrientationTransform, ShowsEveryOrientationLikeTheFlipRotator) {
    constexpr UINT kWidth = 5, kHeight = 3;
    std::vector<std::uint32_t> pixels(kWidth * kHeight);
    for (std::uint32_t i = 0; i < pixels.size(); ++i) pixels[i] = 0xFF000000u | (i + 1);
    auto factory = wic_support::Factory();
    rt::com_ptr<IWICBitmap> bitmap;
    ASSERT_EQ(
        factory->CreateBitmapFromMemory(kWidth, kHeight, GUID_WICPixelFormat32bppPBGRA, kWidth * 4,
                                        kWidth * kHeight * 4, reinterpret_cast<BYTE*>(pixels.data()), bitmap.put()),
        S_OK);

    for (std::uint16_t orientation = 1; orientation <= 8; ++orientation) {
        SCOPED_TRACE("orientation " + std::to_string(orientation));
        rt::com_ptr<IWICBitmapFlipRotator> rotator;
        ASSERT_EQ(factory->CreateBitmapFlipRotator(rotator.put()), S_OK);
        ASSERT_EQ(rotator->Initialize(bitmap.get(), FlipRotatorOption(orientation)), S_OK);
        UINT outWidth = 0, outHeight = 0;
        ASSERT_EQ(rotator->GetSize(&outWidth, &outHeight), S_OK);
        const auto expected = wic_support::PbgraPixels(rotator.get());

        const auto transform = MakeOrientationTransform(orientation, kWidth, kHeight);
        EXPECT_EQ(transform.swapsDimensions, orientation >= 5);
        EXPECT_EQ(transform.swapsDimensions ? kHeight : kWidth, outWidth);
        const auto& m = transform.matrix;
        std::vector<std::uint32_t> drawn(pixels.size(), 0);
        for (UINT y = 0; y < kHeight; ++y) {
            for (UINT x = 0; x < kWidth; ++x) {
                const float cx = x + 0.5f, cy = y + 0.5f;
                const float ox = cx * m.M11 + cy * m.M21 + m.M31, oy = cx * m.M12 + cy * m.M22 + m.M32;
                const long X = std::lround(ox - 0.5f), Y = std::lround(oy - 0.5f);
                ASSERT_TRUE(X >= 0 && Y >= 0 && X < long(outWidth) && Y < long(outHeight))
                    << "output starts at the origin";
                drawn[Y * outWidth + X] = pixels[y * kWidth + x];
            }
        }
        EXPECT_EQ(drawn, expected);
    }
}

TEST(MakeOrientationTransform, NoneOrUnknownIsTheIdentity) {
    for (std::uint16_t orientation : {0, 1, 9, 300}) {
        const auto t = MakeOrientationTransform(orientation, 40, 30);
        EXPECT_FALSE(t.swapsDimensions);
        EXPECT_EQ(t.matrix.M11, 1.0f);
        EXPECT_EQ(t.matrix.M12, 0.0f);
        EXPECT_EQ(t.matrix.M21, 0.0f);
        EXPECT_EQ(t.matrix.M22, 1.0f);
        EXPECT_EQ(t.matrix.M31, 0.0f);
        EXPECT_EQ(t.matrix.M32, 0.0f);
    }
}

// The orientation comes from the page's own directory: a 12 x 8 TIFF with orientation 6 (written
// by ImageMagick) lands 8 x 12, the stored image turned a quarter clockwise, on both bitmap kinds.
TEST(TiffOrientation, LoadsUpright) {
    const auto bytes = wic_support::FixtureBytes("tiff_orientation6.tif");
    const auto stored = images_test::DecodedByWic(bytes);
    for (const bool force : {false, true}) {
        SCOPED_TRACE(force ? "canvas bitmap" : "virtual bitmap");
        const auto bitmap = images_test::Load(bytes, force);
        ASSERT_EQ(bitmap.Dimensions().Width, 8u);
        ASSERT_EQ(bitmap.Dimensions().Height, 12u);
        const auto drawn = images_test::Drawn(bitmap);
        std::size_t mismatches = 0;
        for (std::uint32_t y = 0; y < 12; ++y)
            for (std::uint32_t x = 0; x < 8; ++x)
                if (drawn[y * 8 + x] != stored[(7 - x) * 12 + y]) ++mismatches;
        EXPECT_EQ(mismatches, 0u);
    }
}

}  // namespace
