// The brightness of a large image is measured on a scaled-down copy. Sparse bright pixels tell
// the scales apart: linear sampling at pixel centres averages a 2 x 2 block at scale 1/2 and the
// pair of middle pixels of each group of four at 1/4, so a lone white pixel every fourth pixel
// is seen at a quarter of its light at 1/2 and not at all at 1/4.
#include <gtest/gtest.h>

#include <cmath>

#include "LoadSupport.h"
#include "component/Images/ImageCharacteristicsCalculator.h"

namespace {

using namespace images_test;
using ::Microsoft::Graphics::Canvas::CanvasAlphaMode;
using ::Microsoft::Graphics::Canvas::CanvasBitmap;
using ::Microsoft::Graphics::Canvas::CanvasColorSpace;
using Calculator = OrvinellComponent::Images::implementation::ImageCharacteristicsCalculator;

// What the histogram makes of an image whose brightest pixels (more than 0.01 %) have the scRGB
// level `level`: the bin of its encoded luminance, read back as nits, 80 at the reference bin.
float ExpectedNits(double level) {
    const double encoded = std::pow(level * 80.0 / 100000.0, 0.14025246);
    const int bin = int(std::floor(encoded * 256.0));
    const int reference = int(std::lround(256.0 * std::pow(0.0008, 1.0 / 7.13)));
    if (bin >= reference) return bin == reference ? 80.0f : std::pow(float(bin) / 256.0f, 7.13f) * 100000.0f;
    return std::min(std::pow(float(bin) / 256.0f, 7.13f) * 100000.0f, 80.0f);
}

// Black with white where `lit` says, on a side x side sRGB bitmap.
CanvasBitmap Pattern(std::int32_t side, bool (*lit)(std::int32_t x, std::int32_t y)) {
    std::vector<::Windows::UI::Color> colors(std::size_t(side) * side, ::Windows::UI::Color{255, 0, 0, 0});
    for (std::int32_t y = 0; y < side; ++y)
        for (std::int32_t x = 0; x < side; ++x)
            if (lit(x, y)) colors[std::size_t(y) * side + x] = {255, 255, 255, 255};
    return CanvasBitmap::CreateFromColors(DeviceWrapperImpl::From(SharedDevice()).Device(), colors, side, side, 96.0f,
                                          CanvasAlphaMode::Premultiplied);
}

bool LoneEveryFourth(std::int32_t x, std::int32_t y) { return x % 4 == 0 && y % 4 == 0; }
bool MiddleBlockOfFour(std::int32_t x, std::int32_t y) {
    return (x % 4 == 1 || x % 4 == 2) && (y % 4 == 1 || y % 4 == 2);
}

TEST(LuminanceSampling, LargeImagesAreMeasuredAtTheirScale) {
    ASSERT_EQ(ExpectedNits(1.0), 80.0f);
    const struct {
        std::int32_t side;
        bool (*lit)(std::int32_t, std::int32_t);
        double seenLevel;  // what the scaled copy holds where the white pixels were
    } cases[] = {
        {512, LoneEveryFourth, 1.0},     // 262144 pixels: measured as it is
        {1024, LoneEveryFourth, 0.25},   // scale 1/2
        {2048, MiddleBlockOfFour, 1.0},  // scale 1/4 (at 1/2 this would be 0.25)
        {2048, LoneEveryFourth, 0.0},    // scale 1/4 misses them
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.side << " x " << c.side << ", level " << c.seenLevel);
        const auto measured =
            Calculator::Calculate(SharedDevice(), Pattern(c.side, c.lit), nullptr, CanvasColorSpace::Srgb);
        ASSERT_TRUE(measured);
        EXPECT_FLOAT_EQ(measured.MaxLuminance(), c.seenLevel == 0.0 ? -1.0f : ExpectedNits(c.seenLevel));
    }
}

TEST(LuminanceSampling, NoEstimateWithoutHistogramsOrHalfFloatBuffers) {
    for (const bool histogram : {false, true}) {
        graphics::DeviceProfile abilities;
        abilities.histogram = histogram;
        if (histogram) abilities.bufferPrecisions = {0, 1, 2};  // no 16-bit float
        const auto device = WrapperWith(abilities);
        const auto wrapper = rt::as_projected<OrvinellComponent::Win2DCore::DeviceWrapper>(device);
        std::vector<::Windows::UI::Color> white(64 * 64, ::Windows::UI::Color{255, 255, 255, 255});
        const auto image =
            CanvasBitmap::CreateFromColors(device->Device(), white, 64, 64, 96.0f, CanvasAlphaMode::Premultiplied);
        EXPECT_EQ(Calculator::Calculate(wrapper, image, nullptr, CanvasColorSpace::Srgb).MaxLuminance(), -1.0f);
    }
    EXPECT_EQ(Calculator::Calculate(nullptr, nullptr, nullptr, CanvasColorSpace::Srgb).MaxLuminance(), -1.0f);
}

}  // namespace
