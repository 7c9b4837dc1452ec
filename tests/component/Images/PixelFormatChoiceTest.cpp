// The GPU pixel format chosen for a WIC format, the device's fallbacks, and buffer precisions.
#include <gtest/gtest.h>

#include <set>

#include "AwaitResult.h"
#include "ImagesTestSupport.h"
#include "component/ImageDecodingCore/ImageDecodingCorePixelFormatHelper.h"
#include "platform/graphics/DeviceProfile.h"

namespace {

using namespace OrvinellComponent::ImageDecodingCore;
using images_test::WrapperWith;

// Formats and precisions compared by their DXGI and Win2D numbers.
template <typename Enum>
std::int32_t Number(Enum value) {
    return static_cast<std::int32_t>(value);
}

TEST(ChooseDxgiFormatForWicPixelFormat, FollowsPrecisionAndBudget) {
    const rt::guid unknown{"0BADF00D-0000-4000-8000-000000000001"};
    struct Case {
        const char* name;
        WICPixelFormatGUID format;
        bool allowHighPrecision;
        std::uint32_t maxBitsPerPixel;
        std::int32_t expected;
    };
    const Case cases[] = {
        {"48bppRGB, 64 bits", GUID_WICPixelFormat48bppRGB, true, 64, 11},
        {"48bppRGB, 32 bits", GUID_WICPixelFormat48bppRGB, true, 32, 87},
        {"48bppRGB, no high precision", GUID_WICPixelFormat48bppRGB, false, 128, 87},
        {"24bppBGR, 128 bits", GUID_WICPixelFormat24bppBGR, true, 128, 87},
        {"64bppRGBAHalf, 32 bits", GUID_WICPixelFormat64bppRGBAHalf, true, 32, 10},
        {"128bppRGBAFloat, no budget", GUID_WICPixelFormat128bppRGBAFloat, true, 0, 2},
        {"128bppRGBAFloat, 64 bits", GUID_WICPixelFormat128bppRGBAFloat, true, 64, 10},
        {"128bppRGBAFloat, 128 bits", GUID_WICPixelFormat128bppRGBAFloat, true, 128, 2},
        {"32bppCMYK, 64 bits", GUID_WICPixelFormat32bppCMYK, true, 64, 11},
        {"ten bits HDR10", GUID_WICPixelFormat32bppR10G10B10A2HDR10, true, 32, 24},
        {"ten bits BGR101010", GUID_WICPixelFormat32bppBGR101010, true, 0, 24},
        {"ten bits, no high precision", GUID_WICPixelFormat32bppR10G10B10A2, false, 128, 87},
        {"unknown format", unknown, true, 128, 87},
    };
    auto factory = wic_support::Factory();
    for (const auto& c : cases)
        EXPECT_EQ(
            Number(ChooseDxgiFormatForWicPixelFormat(factory.get(), c.format, c.allowHighPrecision, c.maxBitsPerPixel)),
            c.expected)
            << c.name;
}

TEST(ChooseSupportedDxgiFormat, FallsBackToWhatTheDeviceHolds) {
    auto factory = wic_support::Factory();
    graphics::DeviceProfile noFloat32;
    noFloat32.pixelFormats = {87, 24, 11, 10};
    EXPECT_EQ(
        Number(ChooseSupportedDxgiFormat(*WrapperWith(noFloat32), factory.get(), GUID_WICPixelFormat128bppRGBAFloat)),
        10);
    graphics::DeviceProfile eightBitOnly;
    eightBitOnly.pixelFormats = {87};
    EXPECT_EQ(Number(ChooseSupportedDxgiFormat(*WrapperWith(eightBitOnly), factory.get(),
                                               GUID_WICPixelFormat128bppRGBAFloat)),
              87);
    EXPECT_EQ(Number(ChooseSupportedDxgiFormat(*WrapperWith(eightBitOnly), factory.get(),
                                               GUID_WICPixelFormat32bppR10G10B10A2)),
              87);
    graphics::DeviceProfile noTenBit;
    noTenBit.pixelFormats = {87, 11};
    EXPECT_EQ(
        Number(ChooseSupportedDxgiFormat(*WrapperWith(noTenBit), factory.get(), GUID_WICPixelFormat32bppR10G10B10A2)),
        11);
    EXPECT_EQ(Number(ChooseSupportedDxgiFormat(*WrapperWith({}), factory.get(), GUID_WICPixelFormat64bppRGBA)), 11);

    graphics::DeviceProfile failing;  // the wrapper takes a failing query as "not supported"
    failing.failingQueries = graphics::QueryPixelFormat;
    EXPECT_EQ(Number(ChooseSupportedDxgiFormat(*WrapperWith(failing), factory.get(), GUID_WICPixelFormat64bppRGBA)),
              87);
}

TEST(ChooseBufferPrecisionForDxgiFormat, PerFormatWithFallbacks) {
    struct Case {
        std::set<std::int32_t> precisions;
        std::int32_t format;
        std::int32_t expected;
    };
    const std::set<std::int32_t> all{0, 1, 2, 3, 4};
    const Case cases[] = {
        {all, 87, 0},   {all, 11, 2}, {all, 10, 3},       {all, 24, 3},    {all, 2, 4}, {all, 28, 0},
        {{0, 3}, 2, 3}, {{0}, 2, 0},  {{0, 3, 4}, 11, 0}, {{0, 2}, 10, 0}, {{}, 87, 0},
    };
    for (const auto& c : cases) {
        graphics::DeviceProfile profile;
        profile.bufferPrecisions = c.precisions;
        EXPECT_EQ(Number(ChooseBufferPrecisionForDxgiFormat(*WrapperWith(profile),
                                                            static_cast<DirectXPixelFormat>(c.format))),
                  c.expected)
            << "format " << c.format;
    }
}

TEST(WicPixelFormatToDxgiFormat, NamesTheFiveFormats) {
    EXPECT_EQ(Number(WicPixelFormatToDxgiFormat(GUID_WICPixelFormat32bppR10G10B10A2HDR10)), 24);
    EXPECT_EQ(Number(WicPixelFormatToDxgiFormat(GUID_WICPixelFormat64bppRGBA)), 11);
    EXPECT_EQ(Number(WicPixelFormatToDxgiFormat(GUID_WICPixelFormat64bppPRGBA)), 11);
    EXPECT_EQ(Number(WicPixelFormatToDxgiFormat(GUID_WICPixelFormat64bppPRGBAHalf)), 10);
    EXPECT_EQ(Number(WicPixelFormatToDxgiFormat(GUID_WICPixelFormat128bppPRGBAFloat)), 2);
    EXPECT_EQ(Number(WicPixelFormatToDxgiFormat(GUID_WICPixelFormat32bppBGRA)), 87);
    EXPECT_EQ(Number(WicPixelFormatToDxgiFormat(GUID_WICPixelFormat32bppRGBA1010102)), 87);
}

}  // namespace
