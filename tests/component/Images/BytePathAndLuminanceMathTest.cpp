// Sizes of the byte paths in 64 bits, and the arithmetic of the luminance estimate.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "component/Images/CustomCanvasVirtualBitmapBytePath.h"
#include "component/Images/ImageCharacteristicsMath.h"
#include "platform/imaging/PixelFormats.h"

namespace {

using namespace OrvinellComponent::Images::implementation;
using Format = ::Windows::Graphics::DirectX::DirectXPixelFormat;

// Four channels of 8, 16 or 32 bits make 4, 8 or 16 bytes. A result of 0 means that the pair has
// no byte path.
TEST(BytePath, BytesPerPixelOnlyForMatchingPairs) {
    EXPECT_EQ(BytePathBytesPerPixel(GUID_WICPixelFormat32bppPBGRA, Format::B8G8R8A8UIntNormalized), 4u);
    EXPECT_EQ(BytePathBytesPerPixel(GUID_WICPixelFormat64bppPRGBA, Format::R16G16B16A16UIntNormalized), 8u);
    EXPECT_EQ(BytePathBytesPerPixel(GUID_WICPixelFormat64bppPRGBAHalf, Format::R16G16B16A16Float), 8u);
    EXPECT_EQ(BytePathBytesPerPixel(GUID_WICPixelFormat128bppPRGBAFloat, Format::R32G32B32A32Float), 16u);
    EXPECT_EQ(BytePathBytesPerPixel(GUID_WICPixelFormat32bppPBGRA, Format::R16G16B16A16UIntNormalized), 0u)
        << "a reusable bitmap of another format";
    EXPECT_EQ(BytePathBytesPerPixel(GUID_WICPixelFormat32bppR10G10B10A2, Format::R10G10B10A2UIntNormalized), 0u)
        << "ten-bit formats have no byte path";
}

TEST(BytePath, SizesThatWouldWrapInThirtyTwoBitsAreRefused) {
    // Rows are packed without padding: 4 x 5000 = 20000 bytes, times 3000 rows.
    const auto ordinary = TightLayout(4, 5000, 3000);
    ASSERT_TRUE(ordinary);
    EXPECT_EQ(ordinary->stride, 20000u);
    EXPECT_EQ(ordinary->size, 60000000u);
    // Here the stride, 2^20, still fits and only the total is too large; in the next case 16 x
    // 2^28 is already 2^32.
    EXPECT_FALSE(TightLayout(16, 65536, 65536)) << "2^36 bytes, 0 in 32 bits";
    EXPECT_FALSE(TightLayout(16, 0x10000000u, 1)) << "the stride alone wraps";
    EXPECT_FALSE(TightLayout(4, 0, 10));
    EXPECT_FALSE(TightLayout(4, 10, 0));

    // Ten pixels of 4 bytes need a stride of 40, and ten rows need 400 bytes. A stride one byte
    // short is refused however large the buffer is.
    EXPECT_TRUE(LockedPixelsHoldImage(4, 10, 10, 40, 400));
    EXPECT_FALSE(LockedPixelsHoldImage(4, 10, 10, 40, 399));
    EXPECT_FALSE(LockedPixelsHoldImage(4, 10, 10, 39, 1000));
    EXPECT_FALSE(LockedPixelsHoldImage(16, 0x10000000u, 1, 0, 0xFFFFFFFFu)) << "bpp x width wraps to 0 in 32 bits";
    EXPECT_FALSE(LockedPixelsHoldImage(4, 1, 0x40000001u, 4, 4)) << "stride x height wraps to 4 in 32 bits";
}

TEST(LuminanceMath, SampleScaleKeepsAQuarterMegapixelAtMostSixteenTimesSmaller) {
    EXPECT_EQ(HistogramSampleScale(100.0), 1.0);
    EXPECT_EQ(HistogramSampleScale(512.0 * 512.0), 1.0);
    // The argument is a pixel count and the scale applies to each side: 512 / 1024 = 0.5.
    EXPECT_DOUBLE_EQ(HistogramSampleScale(1024.0 * 1024.0), 0.5);
    // 512 / 20000 would be 0.0256, so the lower limit of 1/16 applies.
    EXPECT_EQ(HistogramSampleScale(20000.0 * 20000.0), 0.0625);
}

TEST(LuminanceMath, LevelBelowWhichAllButAFewPixelsLie) {
    const auto with = [](std::initializer_list<std::pair<int, float>> mass) {
        std::vector<float> bins(256, 0.0f);
        for (auto [bin, share] : mass) bins[bin] = share;
        return bins;
    };
    // -1 stands for no estimate: no bins, no mass, or all of it in bin 0.
    EXPECT_EQ(MaxLuminanceFromHistogram({}), -1.0f);
    EXPECT_EQ(MaxLuminanceFromHistogram(with({{0, 1.0f}})), -1.0f) << "black";
    // The power formula of the next check would give about 79.0 for bin 94, yet exactly 80 is
    // expected.
    EXPECT_EQ(MaxLuminanceFromHistogram(with({{0, 0.5f}, {94, 0.5f}})), 80.0f) << "white";
    EXPECT_EQ(MaxLuminanceFromHistogram(with({{40, 1.0f}})), std::pow(40.0f / 256.0f, 7.13f) * 100000.0f);
    // A tenth of the pixels is far more than the ignored share, so bin 200 sets the level: (200 /
    // 256)^7.13 x 100000.
    EXPECT_NEAR(MaxLuminanceFromHistogram(with({{10, 0.9f}, {200, 0.1f}})), 17202.55f, 0.1f);
    EXPECT_EQ(MaxLuminanceFromHistogram(with({{94, 0.99995f}, {200, 0.00005f}})), 80.0f)
        << "the brightest 0.005 % do not count";
    EXPECT_EQ(MaxLuminanceFromHistogram(std::vector<float>(256, 0.0f)), -1.0f) << "an empty image";
}

}  // namespace
