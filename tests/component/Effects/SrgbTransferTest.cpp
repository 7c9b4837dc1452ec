// The sRGB transfer helpers against the curve's formulas in double precision.
#include <gtest/gtest.h>

#include <cmath>

#include "component/ImageProcessingCore/SrgbTransfer.h"

namespace {

using namespace OrvinellComponent::ImageProcessingCore;

double Decoded(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }
double Encoded(double c) { return c <= 0.0031308 ? c * 12.92 : 1.055 * std::pow(c, 1 / 2.4) - 0.055; }

TEST(SrgbTransfer, FollowsTheCurveWithoutClampingAndKeepsAlpha) {
    const float cases[] = {0.04045f, 0.5f, 1, 0, -0.1f, 2, 0.0031308f, 0.001f, 0.9f};
    for (float c : cases) {
        const auto linear = SrgbToLinear({c, c, c, -3});
        EXPECT_EQ(linear.X, float(Decoded(c))) << c;
        EXPECT_EQ(linear.Z, float(Decoded(c))) << c;
        EXPECT_EQ(linear.W, -3) << "alpha passes unchanged";
        const auto encoded = LinearToSrgb({c, c, c, 7});
        EXPECT_EQ(encoded.Y, float(Encoded(c))) << c;
        EXPECT_EQ(encoded.W, 7);
    }
    EXPECT_FLOAT_EQ(SrgbToLinear({0.04045f, 0, 0, 0}).X, 0.04045f / 12.92f) << "the threshold takes the linear segment";
    EXPECT_FLOAT_EQ(SrgbToLinear({-0.1f, 0, 0, 0}).X, -0.1f / 12.92f);
    EXPECT_FLOAT_EQ(LinearToSrgb({-0.1f, 0, 0, 0}).X, -0.1f * 12.92f);
    EXPECT_GT(SrgbToLinear({2, 0, 0, 0}).X, 1);
    EXPECT_TRUE(std::isnan(SrgbToLinear({NAN, 0, 0, 0}).X));

    const auto back = LinearToSrgb(SrgbToLinear({0.04045f, 0.5f, 1, 0.3f}));
    EXPECT_NEAR(back.X, 0.04045f, 1e-6);
    EXPECT_NEAR(back.Y, 0.5f, 1e-6);
    EXPECT_NEAR(back.Z, 1, 1e-6);
    EXPECT_EQ(back.W, 0.3f);
}

}  // namespace
