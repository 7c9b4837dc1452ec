// Opacity, Sepia, TemperatureAndTint and Sharpen: the values each realizer gives its Win2D
// effects, the shape of its graph and its pixels through a real draw.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "BuiltInRealizerTest.h"
#include "component/Effects/BuiltIn/OpacityEffectData.h"
#include "component/Effects/BuiltIn/OpacityEffectRealizer.h"
#include "component/Effects/BuiltIn/SepiaEffectData.h"
#include "component/Effects/BuiltIn/SepiaEffectRealizer.h"
#include "component/Effects/BuiltIn/SharpenEffectData.h"
#include "component/Effects/BuiltIn/SharpenEffectRealizer.h"
#include "component/Effects/BuiltIn/TemperatureAndTintEffectData.h"
#include "component/Effects/BuiltIn/TemperatureAndTintEffectRealizer.h"

namespace {

using namespace effects_test;
namespace BuiltIn = OrvinellComponent::Effects::BuiltIn;
namespace Impl = BuiltIn::implementation;
using gfx::render::Pixel;
using ::Microsoft::Graphics::Canvas::Effects::ColorMatrixEffect;
using ::Microsoft::Graphics::Canvas::Effects::Matrix5x4;
using ::Microsoft::Graphics::Canvas::Effects::OpacityEffect;
using ::Microsoft::Graphics::Canvas::Effects::SharpenEffect;
using ::Microsoft::Graphics::Canvas::Effects::TemperatureAndTintEffect;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

using ToneAndDetailEffectsTest = BuiltInRealizerTest;

TEST_F(ToneAndDetailEffectsTest, OneEffectKindsLimitTheirParametersOnTheirKeptEffect) {
    const auto source = Row({{0.2f, 0.4f, 0.6f, 0.8f}});
    {
        const auto data = rt::make<Impl::OpacityEffectData>().as<BuiltIn::OpacityEffectData>();
        const auto made = rt::make_self<Impl::OpacityEffectRealizer>();
        const auto first = Apply(*made, data.as<IEffectData>(), source);
        ASSERT_NE(first, source) << "the neutral amount is still an effect";
        const auto effect = first.as<OpacityEffect>();
        EXPECT_EQ(effect.Opacity(), 1);
        struct Case {
            double amount;
            float written;
            bool writes;
        } const cases[] = {{0.5, 0.5f, true}, {1.7, 1, true}, {-1, 0, true}, {kNaN, 1, true}, {1, 1, false}};
        for (const auto& c : cases) {
            SCOPED_TRACE(c.amount);
            data.Amount(c.amount);
            const auto generation = Generation(first);
            EXPECT_EQ(Apply(*made, data.as<IEffectData>(), source), first) << "the Win2D effect is reused";
            EXPECT_EQ(effect.Opacity(), c.written);
            EXPECT_EQ(Generation(first), generation + (c.writes ? 1 : 0)) << "only a changed opacity is written";
        }
    }
    {
        const auto data = rt::make<Impl::SharpenEffectData>().as<BuiltIn::SharpenEffectData>();
        const auto made = rt::make_self<Impl::SharpenEffectRealizer>();
        const auto first = Apply(*made, data.as<IEffectData>(), source);
        const auto effect = first.as<SharpenEffect>();
        EXPECT_EQ(effect.Amount(), 0);
        EXPECT_EQ(effect.Threshold(), 0);
        // Both reach Win2D ten times over, the threshold as the amount.
        struct Case {
            double given;
            float written;
        } const cases[] = {{0.25, 2.5f}, {1, 10}, {3, 10}, {-0.5, 0}, {kNaN, 10}, {0.05, 0.5f}, {0, 0}};
        for (const auto& c : cases) {
            SCOPED_TRACE(c.given);
            data.Amount(c.given);
            data.Threshold(c.given);
            EXPECT_EQ(Apply(*made, data.as<IEffectData>(), source), first);
            EXPECT_EQ(effect.Amount(), c.written);
            EXPECT_EQ(effect.Threshold(), c.written);
        }
        // 2 and 1 both give 10, but the records differ, so the output is not reused.
        data.Amount(1);
        Apply(*made, data.as<IEffectData>(), source);
        data.Amount(2);
        const auto generation = Generation(first);
        Apply(*made, data.as<IEffectData>(), source);
        EXPECT_TRUE(Changed());
        EXPECT_EQ(Generation(first), generation) << "nothing to write";
    }
    {
        const auto data = rt::make<Impl::TemperatureAndTintEffectData>().as<BuiltIn::TemperatureAndTintEffectData>();
        const auto made = rt::make_self<Impl::TemperatureAndTintEffectRealizer>();
        const auto first = Apply(*made, data.as<IEffectData>(), source);
        ASSERT_NE(first, source);
        const auto effect = first.as<TemperatureAndTintEffect>();
        struct Case {
            double temperature, tint;
            float temperatureWritten, tintWritten;
        } const cases[] = {{-0.4, 0.25, -0.4f, 0.25f}, {3, -7, 1, -1}, {kNaN, kNaN, 1, 1}, {0, 0, 0, 0}};
        for (const auto& c : cases) {
            SCOPED_TRACE(c.temperature);
            data.Temperature(c.temperature);
            data.Tint(c.tint);
            EXPECT_EQ(Apply(*made, data.as<IEffectData>(), source), first);
            EXPECT_EQ(effect.Temperature(), c.temperatureWritten);
            EXPECT_EQ(effect.Tint(), c.tintWritten);
        }
    }
}

TEST_F(ToneAndDetailEffectsTest, OpacityScalesEveryPremultipliedChannel) {
    const auto data = rt::make<Impl::OpacityEffectData>().as<BuiltIn::OpacityEffectData>();
    data.Amount(0.5);
    const auto made = rt::make_self<Impl::OpacityEffectRealizer>();
    const auto drawn = Drawn(Apply(*made, data.as<IEffectData>(), Row({{0.2f, 0.4f, 0.6f, 0.8f}, {1, 0, 0.5f, 1}})), 2);
    ExpectPixelNear(drawn[0], {0.1, 0.2, 0.3, 0.4}, 1e-6);
    ExpectPixelNear(drawn[1], {0.5, 0, 0.25, 0.5}, 1e-6);
}

TEST_F(ToneAndDetailEffectsTest, SepiaBlendsTheImageTowardsAToneBetweenTwoMatrices) {
    // The two tones as decimals; the realizer's single-precision blend must land within a float
    // step of the same blend done here in double.
    using Rows = std::array<std::array<double, 3>, 3>;
    constexpr Rows weak{{{0.42, 0.30, 0.23}, {0.64, 0.52, 0.45}, {0.24, 0.12, 0.05}}};
    constexpr Rows strong{{{0.50, 0.35, 0.18}, {0.72, 0.57, 0.40}, {0.32, 0.17, 0.00}}};
    const auto expected = [&](double a, double i) {
        Rows m{};
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                m[r][c] = (1 - a) * (r == c ? 1 : 0) + a * ((1 - i) * weak[r][c] + i * strong[r][c]);
        return m;
    };
    const auto data = rt::make<Impl::SepiaEffectData>().as<BuiltIn::SepiaEffectData>();
    const auto made = rt::make_self<Impl::SepiaEffectRealizer>();
    const auto source = Row({{0.2f, 0.5f, 0.8f, 1}, {1, 1, 1, 1}, {0.1f, 0.2f, 0.3f, 0.5f}});
    const auto first = Apply(*made, data.as<IEffectData>(), source);
    const auto effect = first.as<ColorMatrixEffect>();
    EXPECT_FALSE(effect.ClampOutput());

    struct Case {
        double amount, intensity;  // as given
        double a, i;               // as they act
        bool exact;                // the blend ends on one of the tables' own floats
    } const cases[] = {{1, 0.5, 1, 0.5, false}, {1, 0, 1, 0, true},          {1, 1, 1, 1, true},
                       {0, 0.7, 0, 0.7, true},  {0.5, 0.5, 0.5, 0.5, false}, {1.5, -1, 1, 0, true},
                       {kNaN, kNaN, 1, 1, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.amount << ", " << c.intensity);
        data.Amount(c.amount);
        data.Intensity(c.intensity);
        EXPECT_EQ(Apply(*made, data.as<IEffectData>(), source), first);
        const Matrix5x4 m = effect.ColorMatrix();
        const float got[3][3] = {{m.M11, m.M12, m.M13}, {m.M21, m.M22, m.M23}, {m.M31, m.M32, m.M33}};
        const Rows want = expected(c.a, c.i);
        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 3; ++k) {
                if (c.exact)
                    EXPECT_EQ(got[r][k], float(want[r][k])) << r << k;
                else
                    EXPECT_NEAR(got[r][k], want[r][k], 3e-7) << r << k;
            }
        EXPECT_EQ(m.M44, 1);
        EXPECT_EQ(m.M14, 0);
        EXPECT_EQ(m.M41, 0);
        EXPECT_EQ(m.M51, 0);
        EXPECT_EQ(m.M54, 0);
    }

    // Through a draw at the defaults: the tone of each pixel, white beyond 1 (no clamp), alpha kept.
    data.Amount(1);
    data.Intensity(0.5);
    const auto drawn = Drawn(Apply(*made, data.as<IEffectData>(), source), 3);
    const Rows m = expected(1, 0.5);
    const auto tone = [&](double r, double g, double b, int column) {
        return m[0][column] * r + m[1][column] * g + m[2][column] * b;
    };
    ExpectPixelNear(drawn[0], {tone(0.2, 0.5, 0.8, 0), tone(0.2, 0.5, 0.8, 1), tone(0.2, 0.5, 0.8, 2), 1}, 1e-5);
    EXPECT_NEAR(drawn[1].r, 0.46 + 0.68 + 0.28, 1e-5);
    EXPECT_NEAR(drawn[2].a, 0.5, 1e-6);

    // A new options object with the same values misses the prior output but writes nothing.
    const auto generation = Generation(first);
    const EffectRealizerOptions other = Options();
    other.BufferPrecision(m_options.BufferPrecision());
    EXPECT_EQ(Apply(*made, data.as<IEffectData>(), source, true, other), first);
    EXPECT_TRUE(Changed());
    EXPECT_EQ(Generation(first), generation);
}

TEST_F(ToneAndDetailEffectsTest, TemperatureAndTintAtZeroLeaveTheImageAndOtherwiseShiftTheWhite) {
    const auto data = rt::make<Impl::TemperatureAndTintEffectData>().as<BuiltIn::TemperatureAndTintEffectData>();
    const auto made = rt::make_self<Impl::TemperatureAndTintEffectRealizer>();
    const std::vector<Pixel> pixels = {{0.5f, 0.5f, 0.5f, 1}, {0.9f, 0.3f, 0.1f, 1}};
    const auto drawn = [&] { return Drawn(Apply(*made, data.as<IEffectData>(), Row(pixels)), 2); };
    auto p = drawn();
    for (std::size_t i = 0; i < pixels.size(); ++i)
        ExpectPixelNear(p[i], {pixels[i].r, pixels[i].g, pixels[i].b, pixels[i].a}, 0);

    data.Temperature(0.5);
    p = drawn();
    EXPECT_GT(p[0].r, 0.5f) << "warmer";
    EXPECT_LT(p[0].b, 0.5f);
    data.Temperature(-0.5);
    p = drawn();
    EXPECT_LT(p[0].r, 0.5f) << "cooler";
    EXPECT_GT(p[0].b, 0.5f);
    data.Temperature(0);
    data.Tint(0.5);
    p = drawn();
    EXPECT_LT(p[0].g, std::min(p[0].r, p[0].b)) << "towards magenta";
    EXPECT_EQ(p[0].a, 1);
}

TEST_F(ToneAndDetailEffectsTest, SharpenIsTheUnsharpMaskAtTenTimesTheRecordsValues) {
    // One row, so the 3 x 3 mean (edges repeated) is the mean of the pixel and its two neighbours.
    const std::vector<float> values = {0.2f, 0.2f, 0.8f, 0.8f, 0.2f};
    std::vector<Pixel> pixels;
    for (const float v : values) pixels.push_back({v, v, v, 1});
    const auto source = Row(pixels);
    const auto sharpened = [&](double amount, double threshold) {
        std::vector<double> out;
        for (std::size_t i = 0; i < values.size(); ++i) {
            const double left = values[i == 0 ? 0 : i - 1], right = values[std::min(i + 1, values.size() - 1)];
            const double detail = values[i] - (left + values[i] + right) / 3;
            out.push_back(std::fabs(detail) > threshold ? values[i] + amount * detail : values[i]);
        }
        return out;
    };
    const auto data = rt::make<Impl::SharpenEffectData>().as<BuiltIn::SharpenEffectData>();
    const auto made = rt::make_self<Impl::SharpenEffectRealizer>();
    struct Case {
        double amount, threshold;
    } const cases[] = {{0, 0}, {0.1, 0}, {0.05, 0.01}, {0.05, 0.025}, {1, 0.5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.amount << ", " << c.threshold);
        data.Amount(c.amount);
        data.Threshold(c.threshold);
        const auto p = Drawn(Apply(*made, data.as<IEffectData>(), source), int(values.size()));
        const auto want = sharpened(10 * c.amount, 10 * c.threshold);
        for (std::size_t i = 0; i < values.size(); ++i) {
            EXPECT_NEAR(p[i].r, want[i], 1e-5) << i;
            EXPECT_NEAR(p[i].a, 1, 1e-6);
        }
        if (c.amount == 0) {
            for (std::size_t i = 0; i < values.size(); ++i) EXPECT_EQ(p[i].g, values[i]) << "0 leaves the image";
        }
    }
}

}  // namespace
