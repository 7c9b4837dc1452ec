// Opacity, Sepia, TemperatureAndTint, Vibrance, Sharpen and Morphology: the values each realizer
// gives its Win2D effects, the shape of its graph and its pixels through a real draw.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "BuiltInRealizerTest.h"
#include "component/Effects/BuiltIn/MorphologyEffectData.h"
#include "component/Effects/BuiltIn/MorphologyEffectRealizer.h"
#include "component/Effects/BuiltIn/OpacityEffectData.h"
#include "component/Effects/BuiltIn/OpacityEffectRealizer.h"
#include "component/Effects/BuiltIn/SepiaEffectData.h"
#include "component/Effects/BuiltIn/SepiaEffectRealizer.h"
#include "component/Effects/BuiltIn/SharpenEffectData.h"
#include "component/Effects/BuiltIn/SharpenEffectRealizer.h"
#include "component/Effects/BuiltIn/TemperatureAndTintEffectData.h"
#include "component/Effects/BuiltIn/TemperatureAndTintEffectRealizer.h"
#include "component/Effects/BuiltIn/VibranceEffectData.h"
#include "component/Effects/BuiltIn/VibranceEffectRealizer.h"

namespace {

using namespace effects_test;
namespace BuiltIn = OrvinellComponent::Effects::BuiltIn;
namespace Impl = BuiltIn::implementation;
using gfx::render::Pixel;
using ::Microsoft::Graphics::Canvas::CanvasEdgeBehavior;
using ::Microsoft::Graphics::Canvas::Effects::BorderEffect;
using ::Microsoft::Graphics::Canvas::Effects::ColorMatrixEffect;
using ::Microsoft::Graphics::Canvas::Effects::CropEffect;
using ::Microsoft::Graphics::Canvas::Effects::EffectBorderMode;
using ::Microsoft::Graphics::Canvas::Effects::Matrix5x4;
using ::Microsoft::Graphics::Canvas::Effects::MorphologyEffect;
using ::Microsoft::Graphics::Canvas::Effects::MorphologyEffectMode;
using ::Microsoft::Graphics::Canvas::Effects::OpacityEffect;
using ::Microsoft::Graphics::Canvas::Effects::SharpenEffect;
using ::Microsoft::Graphics::Canvas::Effects::TemperatureAndTintEffect;

// In these tests a NaN is expected to act as the parameter's upper limit: 1 for an opacity, 100
// for a morphology side.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The source of an effect, as an identity.
rt::IUnknown SourceOf(const auto& effect) { return rt::IUnknown(effect.Source()); }

using ToneAndDetailEffectsTest = BuiltInRealizerTest;

// Each block keeps the first output and reads its properties after later calls. That works because
// the realizer must hand back the same object, so `first` doubles as the identity check.
TEST_F(ToneAndDetailEffectsTest, OneEffectKindsLimitTheirParametersOnTheirKeptEffect) {
    const auto source = Row({{0.2f, 0.4f, 0.6f, 0.8f}});
    {
        const auto data = rt::make<Impl::OpacityEffectData>().as<BuiltIn::OpacityEffectData>();
        const auto made = rt::make_self<Impl::OpacityEffectRealizer>();
        const auto first = Apply(*made, data.as<IEffectData>(), source);
        ASSERT_NE(first, source) << "the neutral amount is still an effect";
        const auto effect = first.as<OpacityEffect>();
        EXPECT_EQ(effect.Opacity(), 1);
        // The order of the rows matters, since `writes` compares with the row before. The last row
        // writes nothing because the NaN before it already left the opacity at 1.
        struct Case {
            double amount;
            float written;
            bool writes;
        } const cases[] = {{0.5, 0.5f, true}, {1.7, 1, true}, {-1, 0, true}, {kNaN, 1, true}, {1, 1, false}};
        for (const auto& c : cases) {
            SCOPED_TRACE(c.amount);
            data.Amount(c.amount);
            // Read after the data changes but before Apply, so the difference counts the
            // realizer's own writes.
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
            // The value is limited to [0, 1] before it is multiplied: 3 becomes 1 and then 10,
            // while 0.25 becomes 2.5.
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
        // Brings the effect from 0 to 10 first, so that the step from 1 to 2 below has nothing
        // left to write.
        Apply(*made, data.as<IEffectData>(), source);
        data.Amount(2);
        const auto generation = Generation(first);
        Apply(*made, data.as<IEffectData>(), source);
        // A changed record and a write to the effect are separate matters: this call counts as
        // changed while the generation stands still.
        EXPECT_TRUE(Changed());
        EXPECT_EQ(Generation(first), generation) << "nothing to write";
    }
    {
        const auto data = rt::make<Impl::TemperatureAndTintEffectData>().as<BuiltIn::TemperatureAndTintEffectData>();
        const auto made = rt::make_self<Impl::TemperatureAndTintEffectRealizer>();
        const auto first = Apply(*made, data.as<IEffectData>(), source);
        ASSERT_NE(first, source);
        const auto effect = first.as<TemperatureAndTintEffect>();
        // Both values are limited to [-1, 1] and passed on unscaled. The closing zeros check that
        // the effect comes back from its limits.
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

// The pixels are premultiplied, so opacity has to scale colour and alpha alike: (0.2, 0.4, 0.6,
// 0.8) at 0.5 becomes (0.1, 0.2, 0.3, 0.4).
TEST_F(ToneAndDetailEffectsTest, OpacityScalesEveryPremultipliedChannel) {
    const auto data = rt::make<Impl::OpacityEffectData>().as<BuiltIn::OpacityEffectData>();
    data.Amount(0.5);
    const auto made = rt::make_self<Impl::OpacityEffectRealizer>();
    const auto drawn = Drawn(Apply(*made, data.as<IEffectData>(), Row({{0.2f, 0.4f, 0.6f, 0.8f}, {1, 0, 0.5f, 1}})), 2);
    ExpectPixelNear(drawn[0], {0.1, 0.2, 0.3, 0.4}, 1e-6);
    ExpectPixelNear(drawn[1], {0.5, 0, 0.25, 0.5}, 1e-6);
}

// Checks the matrix written to Win2D against a reference blend first, then the drawn pixels
// against the same reference.
TEST_F(ToneAndDetailEffectsTest, SepiaBlendsTheImageTowardsAToneBetweenTwoMatrices) {
    // The two tones as decimals; the realizer's single-precision blend must land within a float
    // step of the same blend done here in double.
    using Rows = std::array<std::array<double, 3>, 3>;
    constexpr Rows weak{{{0.42, 0.30, 0.23}, {0.64, 0.52, 0.45}, {0.24, 0.12, 0.05}}};
    constexpr Rows strong{{{0.50, 0.35, 0.18}, {0.72, 0.57, 0.40}, {0.32, 0.17, 0.00}}};
    // Blends the tone between the two tables by `i`, then blends the identity towards that tone by
    // `a`. For the first entry at a = 0.5 and i = 0.5, the tone is 0.46 and the result 0.5 * 1 +
    // 0.5 * 0.46 = 0.73. Rows stand for input channels, columns for output channels.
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
    // Tones above 1 have to survive the effect; the white pixel drawn below depends on it.
    EXPECT_FALSE(effect.ClampOutput());

    // Pairs what the data is given with the values limited to [0, 1]: (1.5, -1) acts as (1, 0),
    // and a NaN acts as 1. At amount 0 the result is the identity whatever the intensity.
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
        // Laid out like the tables, one row for each input channel, so both can be compared index
        // by index.
        const float got[3][3] = {{m.M11, m.M12, m.M13}, {m.M21, m.M22, m.M23}, {m.M31, m.M32, m.M33}};
        const Rows want = expected(c.a, c.i);
        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 3; ++k) {
                // At the ends of both blends the other terms vanish, so the stored float must
                // match exactly. In between, rounding in single precision differs from double, and
                // a small tolerance is needed.
                if (c.exact)
                    EXPECT_EQ(got[r][k], float(want[r][k])) << r << k;
                else
                    EXPECT_NEAR(got[r][k], want[r][k], 3e-7) << r << k;
            }
        // The rest of the matrix must leave alpha alone: no colour feeds into it, it feeds nothing
        // into red, and the red and alpha offsets in the fifth row are 0.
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
    // Takes one output channel as the input colour times a matrix column. Red of the first pixel
    // is 0.46 * 0.2 + 0.68 * 0.5 + 0.28 * 0.8 = 0.656.
    const auto tone = [&](double r, double g, double b, int column) {
        return m[0][column] * r + m[1][column] * g + m[2][column] * b;
    };
    ExpectPixelNear(drawn[0], {tone(0.2, 0.5, 0.8, 0), tone(0.2, 0.5, 0.8, 1), tone(0.2, 0.5, 0.8, 2), 1}, 1e-5);
    // White sums the first column to 1.42, which a clamped output would have cut to 1.
    EXPECT_NEAR(drawn[1].r, 0.46 + 0.68 + 0.28, 1e-5);
    // The source pixel is half transparent, so this shows alpha passing through unscaled.
    EXPECT_NEAR(drawn[2].a, 0.5, 1e-6);

    // A new options object with the same values misses the prior output but writes nothing.
    const auto generation = Generation(first);
    const EffectRealizerOptions other = Options();
    // With the precision copied over, the options object itself is the difference, and that alone
    // is enough to count as a change.
    other.BufferPrecision(m_options.BufferPrecision());
    EXPECT_EQ(Apply(*made, data.as<IEffectData>(), source, true, other), first);
    EXPECT_TRUE(Changed());
    EXPECT_EQ(Generation(first), generation);
}

// Exact at zero, but just the direction of the shift is checked elsewhere, so the test does not
// depend on how Win2D computes its white balance.
TEST_F(ToneAndDetailEffectsTest, TemperatureAndTintAtZeroLeaveTheImageAndOtherwiseShiftTheWhite) {
    const auto data = rt::make<Impl::TemperatureAndTintEffectData>().as<BuiltIn::TemperatureAndTintEffectData>();
    const auto made = rt::make_self<Impl::TemperatureAndTintEffectRealizer>();
    const std::vector<Pixel> pixels = {{0.5f, 0.5f, 0.5f, 1}, {0.9f, 0.3f, 0.1f, 1}};
    // Makes a new source on each call while the realizer stays the same, so the kept effect has to
    // take up the new source as well as the new values.
    const auto drawn = [&] { return Drawn(Apply(*made, data.as<IEffectData>(), Row(pixels)), 2); };
    auto p = drawn();
    // The tolerance is 0: although the effect stays in the graph at its defaults, the pixels must
    // come through unchanged to the bit.
    for (std::size_t i = 0; i < pixels.size(); ++i)
        ExpectPixelNear(p[i], {pixels[i].r, pixels[i].g, pixels[i].b, pixels[i].a}, 0);

    data.Temperature(0.5);
    p = drawn();
    // The first pixel starts as a grey with equal channels, so a move of red up and blue down from
    // 0.5 is the shift itself.
    EXPECT_GT(p[0].r, 0.5f) << "warmer";
    EXPECT_LT(p[0].b, 0.5f);
    data.Temperature(-0.5);
    p = drawn();
    EXPECT_LT(p[0].r, 0.5f) << "cooler";
    EXPECT_GT(p[0].b, 0.5f);
    // Temperature goes back to 0 first, so that the tint alone accounts for the next shift.
    data.Temperature(0);
    data.Tint(0.5);
    p = drawn();
    // Magenta is a lack of green, so green has to fall below both other channels.
    EXPECT_LT(p[0].g, std::min(p[0].r, p[0].b)) << "towards magenta";
    EXPECT_EQ(p[0].a, 1);
}

// The vibrance shader's formula over a pixel already in [0, 1], in double.
std::array<double, 3> Vibrance(std::array<double, 3> c, double amount, bool preserveSkinTones) {
    // Limits the amount as the realizer does. The colour itself is not limited here, so callers
    // must pass channels already in [0, 1].
    const double a = std::clamp(amount, -1.0, 1.0);
    // `chroma` is the spread between the largest and smallest channel, 0 for a grey and 1 for a
    // fully saturated colour.
    const double mx = std::max({c[0], c[1], c[2]}), mn = std::min({c[0], c[1], c[2]}), chroma = mx - mn;
    // Where red is the largest channel, the amount is cut to between half and all of itself, by
    // how far green and blue lie apart. For (0.8, 0.6, 0.3) that is 0.3 / 0.5 = 0.6, so the factor
    // is 1.6 * 0.5 = 0.8 and an amount of 0.6 acts as 0.48. The 1e-6 avoids dividing by zero for a
    // grey.
    const double used = preserveSkinTones && c[0] == mx
                            ? a * (1 + std::min(std::fabs(c[1] - c[2]) / std::max(chroma, 1e-6), 1.0)) * 0.5
                            : a;
    // Dull colours move most: the effect falls with the square of 1 - chroma and is gone at chroma
    // 1. With 0.48 and chroma 0.5, f = 1 + 0.25 * 0.48 = 1.12. A negative amount gives a factor
    // below 1.
    const double f = 1 + (1 - chroma) * (1 - chroma) * used;
    const auto luminance = [](const std::array<double, 3>& v) { return 0.2989 * v[0] + 0.587 * v[1] + 0.114 * v[2]; };
    std::array<double, 3> stretched{};
    // Scales the distance from the smallest channel, which therefore stays put. Red goes from 0.8
    // to 0.3 + 0.5 * 1.12 = 0.86, and a grey has no distance to scale.
    for (int k = 0; k < 3; ++k) stretched[k] = mn + (c[k] - mn) * f;
    const double l0 = luminance(c), l1 = luminance(stretched);
    std::array<double, 3> restored{};
    // Stretching changed the brightness, so the colour is scaled back to the luminance it started
    // with. The lower bound on the divisor covers black.
    for (int k = 0; k < 3; ++k) restored[k] = stretched[k] * l0 / std::max(l1, 1e-6);
    const double m2 = std::max({restored[0], restored[1], restored[2]});
    if (m2 <= 1) return restored;
    // A channel above 1 would be cut off, so the colour is drawn in around l1 instead, which
    // brings the largest channel down to 1 and keeps the order of the channels.
    for (int k = 0; k < 3; ++k) restored[k] = l1 + (restored[k] - l1) * std::max(1 - l1, 0.0) / std::max(m2 - l1, 1e-6);
    return restored;
}

// Follows the graph from source through clamp to shader, then checks the limited amount, the
// pixels and the detaching of the source.
TEST_F(ToneAndDetailEffectsTest, VibranceClampsItsSourceThenRunsTheShader) {
    const auto data = rt::make<Impl::VibranceEffectData>().as<BuiltIn::VibranceEffectData>();
    const auto made = rt::make_self<Impl::VibranceEffectRealizer>();
    // A grey, a colour led by red, one led by green and one out of range. Red leads in the second
    // but not in the third, so the skin tone option can change the second alone of those two.
    const std::vector<Pixel> pixels = {
        {0.5f, 0.5f, 0.5f, 1}, {0.8f, 0.6f, 0.3f, 1}, {0.2f, 0.6f, 0.4f, 1}, {1.5f, -0.5f, 0.25f, 1}};
    const auto source = Row(pixels);
    const auto output = Apply(*made, data.as<IEffectData>(), source);
    const auto shader =
        made->ShaderSlot().Cache().CachedOutput().as<OrvinellComponent::Effects::Custom::CustomVibranceEffect>();
    // The slot caches a wrapper, while the realizer returns the wrapper's inner effect, so
    // identities are compared through IUnknown.
    EXPECT_EQ(rt::IUnknown(output), rt::IUnknown(shader.Effect()));
    const auto clamp = made->ClampSlot().Cache().CachedOutput().as<ColorMatrixEffect>();
    EXPECT_EQ(SourceOf(shader), rt::IUnknown(clamp));
    EXPECT_EQ(SourceOf(clamp), rt::IUnknown(source));
    EXPECT_TRUE(clamp.ClampOutput());
    // An identity matrix changes no colour, so this stage does nothing but the clamp that the
    // shader's formula relies on.
    EXPECT_EQ(clamp.ColorMatrix(), (Matrix5x4{.M11 = 1, .M22 = 1, .M33 = 1, .M44 = 1}));

    // Ends on 0 on purpose: the draw after the loop needs the amount left there.
    for (const auto& [amount, written] : {std::pair{2.0, 1.0f}, {-3.0, -1.0f}, {kNaN, 1.0f}, {0.0, 0.0f}}) {
        SCOPED_TRACE(amount);
        data.Amount(amount);
        EXPECT_EQ(Apply(*made, data.as<IEffectData>(), source), output);
        EXPECT_EQ(shader.Amount(), written);
    }
    // Amount 0 is the source clamped to [0, 1].
    auto p = Drawn(output, 4);
    // The source is (1.5, -0.5, 0.25), so red is cut to 1 and green raised to 0, before the shader
    // sees them.
    ExpectPixelNear(p[3], {1, 0, 0.25, 1}, 1e-6);
    ExpectPixelNear(p[1], {0.8, 0.6, 0.3, 1}, 1e-6);

    // Combines both options with both signs, so saturation is raised and lowered with and without
    // the skin tone rule.
    for (const bool skin : {true, false})
        for (const double amount : {0.6, -0.6}) {
            SCOPED_TRACE(::testing::Message() << skin << ", " << amount);
            data.PreserveSkinTones(skin);
            data.Amount(amount);
            p = Drawn(Apply(*made, data.as<IEffectData>(), source), 4);
            ExpectPixelNear(p[0], {0.5, 0.5, 0.5, 1}, 1e-6);  // greys stay grey
            // These two are inside [0, 1], as the reference formula requires. The out-of-range
            // pixel was covered at amount 0.
            for (int i : {1, 2}) {
                const auto want = Vibrance({pixels[i].r, pixels[i].g, pixels[i].b}, amount, skin);
                ExpectPixelNear(p[i], {want[0], want[1], want[2], 1}, 1e-5);
            }
        }
    // The loop ended with the option off, so this shows that the setting reached the shader.
    EXPECT_EQ(shader.PreserveSkinTones(), false);

    // Detached from the source, then both inputs set again.
    made->ClearOutputSource();
    EXPECT_FALSE(shader.Source());
    EXPECT_FALSE(clamp.Source());
    // Data and source are the same as in the last call, yet the call may not simply return the
    // cached output, or the graph would stay without its inputs.
    Apply(*made, data.as<IEffectData>(), source);
    EXPECT_EQ(SourceOf(shader), rt::IUnknown(clamp));
    EXPECT_EQ(SourceOf(clamp), rt::IUnknown(source));
}

// Compares drawn pixels with a reference mask computed in double, with amounts and thresholds on
// both sides of the point where the mask acts.
TEST_F(ToneAndDetailEffectsTest, SharpenIsTheUnsharpMaskAtTenTimesTheRecordsValues) {
    // One row, so the 3 x 3 mean (edges repeated) is the mean of the pixel and its two neighbours.
    const std::vector<float> values = {0.2f, 0.2f, 0.8f, 0.8f, 0.2f};
    std::vector<Pixel> pixels;
    for (const float v : values) pixels.push_back({v, v, v, 1});
    const auto source = Row(pixels);
    // Adds a multiple of the difference between a pixel and its mean, where that difference
    // exceeds the threshold. At index 1 the mean is (0.2 + 0.2 + 0.8) / 3 = 0.4 and the detail
    // -0.2, so an amount of 0.5 gives 0.1. Index 2 has the detail 0.2 and goes to 0.9.
    const auto sharpened = [&](double amount, double threshold) {
        std::vector<double> out;
        for (std::size_t i = 0; i < values.size(); ++i) {
            // Repeats the end pixels, so the first has itself as its left neighbour and the last
            // itself as its right.
            const double left = values[i == 0 ? 0 : i - 1], right = values[std::min(i + 1, values.size() - 1)];
            const double detail = values[i] - (left + values[i] + right) / 3;
            out.push_back(std::fabs(detail) > threshold ? values[i] + amount * detail : values[i]);
        }
        return out;
    };
    const auto data = rt::make<Impl::SharpenEffectData>().as<BuiltIn::SharpenEffectData>();
    const auto made = rt::make_self<Impl::SharpenEffectRealizer>();
    // The details here are 0 or 0.2 in size. Thresholds of 0.01 and 0.025 act as 0.1 and 0.25, one
    // below that and one above it, so the first sharpens and the second leaves the row as it is.
    // Neither sits on 0.2, where rounding would decide.
    struct Case {
        double amount, threshold;
    } const cases[] = {{0, 0}, {0.1, 0}, {0.05, 0.01}, {0.05, 0.025}, {1, 0.5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.amount << ", " << c.threshold);
        data.Amount(c.amount);
        data.Threshold(c.threshold);
        const auto p = Drawn(Apply(*made, data.as<IEffectData>(), source), int(values.size()));
        // The reference takes the values as Win2D receives them, hence the factor of ten.
        const auto want = sharpened(10 * c.amount, 10 * c.threshold);
        for (std::size_t i = 0; i < values.size(); ++i) {
            EXPECT_NEAR(p[i].r, want[i], 1e-5) << i;
            EXPECT_NEAR(p[i].a, 1, 1e-6);
        }
        // Without an amount the detail is multiplied by 0, so the floats must match exactly, with
        // no tolerance.
        if (c.amount == 0) {
            for (std::size_t i = 0; i < values.size(); ++i) EXPECT_EQ(p[i].g, values[i]) << "0 leaves the image";
        }
    }
}

// Drives one realizer through its modes, so the border stage is seen missing, added, closed and
// made again.
TEST_F(ToneAndDetailEffectsTest, MorphologySidesModesAndItsBorderStage) {
    // A side is cut to a whole number and held within 1 to 100: 2.9 gives 2, 0.5 would give 0 and
    // is raised to 1, and 250 is lowered to 100.
    for (const auto& [given, side] :
         {std::pair{2.9, 2}, {0.5, 1}, {0.0, 1}, {-4.0, 1}, {100.0, 100}, {250.0, 100}, {1000.0, 100}, {kNaN, 100}}) {
        EXPECT_EQ(Impl::MorphologyEffectRealizer::Side(given), side) << given;
    }
    const auto data = rt::make<Impl::MorphologyEffectData>().as<BuiltIn::MorphologyEffectData>();
    const auto made = rt::make_self<Impl::MorphologyEffectRealizer>();
    const auto source = Image(3, 2, std::vector<Pixel>(6, Pixel{0.5f, 0.5f, 0.5f, 1}));
    // Asks the slot on each use, so the checks see the effect it holds at that moment.
    const auto morphology = [&] { return made->MorphologySlot().Cache().CachedOutput().as<MorphologyEffect>(); };

    // Any mode but 0 dilates straight from the source; the crop keeps the source's bounds.
    for (const std::int32_t mode : {1, 7, -1}) {
        SCOPED_TRACE(mode);
        data.Mode(mode);
        // The crop is the last stage of the graph. Dilation can spread past the source, and the
        // hard-edged rectangle of 3 x 2 cuts it back.
        const auto crop = Apply(*made, data.as<IEffectData>(), source).as<CropEffect>();
        EXPECT_EQ(crop.BorderMode(), EffectBorderMode::Hard);
        EXPECT_EQ(crop.SourceRectangle(), (::Windows::Foundation::Rect{0, 0, 3, 2}));
        EXPECT_EQ(SourceOf(crop), rt::IUnknown(morphology()));
        EXPECT_EQ(morphology().Mode(), MorphologyEffectMode::Dilate);
        EXPECT_EQ(SourceOf(morphology()), rt::IUnknown(source));
        // Dilation needs no border stage, so its slot stays empty.
        EXPECT_FALSE(made->BorderSlot().Cache().HoldsOutput());
    }

    // Erosion reads the source through a mirroring border.
    data.Mode(0);
    data.Width(3.7);
    data.Height(kNaN);
    Apply(*made, data.as<IEffectData>(), source);
    // This reference is kept for the checks below, which need the old border after the realizer
    // has let go of it.
    const auto border = made->BorderSlot().Cache().CachedOutput().as<BorderEffect>();
    EXPECT_EQ(border.ExtendX(), CanvasEdgeBehavior::Mirror);
    EXPECT_EQ(border.ExtendY(), CanvasEdgeBehavior::Mirror);
    EXPECT_EQ(SourceOf(border), rt::IUnknown(source));
    EXPECT_EQ(SourceOf(morphology()), rt::IUnknown(border));
    EXPECT_EQ(morphology().Mode(), MorphologyEffectMode::Erode);
    // The sides go through the same limits as Side: 3.7 is cut to 3 and the NaN height becomes
    // 100.
    EXPECT_EQ(morphology().Width(), 3);
    EXPECT_EQ(morphology().Height(), 100);

    // Back to dilation closes the border; erosion again makes a new one.
    data.Mode(1);
    Apply(*made, data.as<IEffectData>(), source);
    // Reading a property through the kept reference fails with this code because the realizer
    // closed the effect, which dropping its own reference would not do.
    EXPECT_EQ(CodeOf([&] { (void)border.ExtendX(); }), RO_E_CLOSED);
    EXPECT_EQ(SourceOf(morphology()), rt::IUnknown(source));
    data.Mode(0);
    Apply(*made, data.as<IEffectData>(), source);
    // The old border is still referenced here, so its address cannot be taken by a new object and
    // the comparison is reliable.
    EXPECT_NE(made->BorderSlot().Cache().CachedOutput(), rt::IUnknown(border));

    // No source: nothing to measure, so an empty crop and no device needed.
    const auto empty =
        made->ApplyEffectToImageSource(data.as<IEffectData>(), nullptr, nullptr, nullptr, m_options, true, nullptr);
    EXPECT_EQ(empty.as<CropEffect>().SourceRectangle(), (::Windows::Foundation::Rect{0, 0, 0, 0}));
}

// The crop needs the size of the source, and measuring that takes a device. Without a source the
// same call succeeds with an empty crop, so the combination of source and no device is what fails.
TEST_F(ToneAndDetailEffectsTest, MorphologyWithASourceButNoDeviceFailsAsAnInvalidArgument) {
    const auto data = rt::make<Impl::MorphologyEffectData>().as<IEffectData>();
    const auto made = rt::make_self<Impl::MorphologyEffectRealizer>();
    const auto source = Row({{0, 0, 0, 1}});
    const auto failure =
        FailureOf([&] { made->ApplyEffectToImageSource(data, nullptr, source, nullptr, m_options, true, nullptr); });
    EXPECT_EQ(failure.code, E_INVALIDARG);
    EXPECT_EQ(failure.message.view(), u"Morphology needs a device wrapper to measure its source.");
    // The failed call must leave nothing behind that would stop the next one, which gets its
    // device from the fixture.
    EXPECT_TRUE(Apply(*made, data, source)) << "the realizer is still usable";
}

// The source has one white column, so the reach of a mode can be read off as a range of white
// columns. One realizer serves all the cases, switching from dilation to erosion on the way.
TEST_F(ToneAndDetailEffectsTest, MorphologyDilatesAndErodesALineWithinTheSourceBounds) {
    // 5 x 3, opaque black with a white line down column 3; drawn on a 7 x 4 target.
    constexpr int w = 5, h = 3, tw = 7, th = 4;
    const Pixel black{0, 0, 0, 1}, white{1, 1, 1, 1};
    std::vector<Pixel> pixels(std::size_t(w * h), black);
    // Index y * 5 + 3 is column 3 of row y in the source, whose rows are 5 wide.
    for (int y = 0; y < h; ++y) pixels[std::size_t(y * w + 3)] = white;
    const auto source = Image(w, h, pixels);
    const auto data = rt::make<Impl::MorphologyEffectData>().as<BuiltIn::MorphologyEffectData>();
    const auto made = rt::make_self<Impl::MorphologyEffectRealizer>();
    // Indexes the drawn target, whose rows are 7 wide, not the source.
    const auto at = [](const std::vector<Pixel>& p, int x, int y) { return p[std::size_t(y * tw + x)]; };

    // Four wide reaches one column back and two on, so the line at 3 covers 2 to 5 and is cropped
    // to 4. Five wide covers 1 to 5 and is cropped alike. Eroding 3 wide takes the minimum of
    // three columns, and with black beside the line nothing white is left, written as 1 to 0.
    // Eroding 1 x 3 looks along the line, which is white from top to bottom.
    struct Case {
        const char* what;
        std::int32_t mode;
        double width, height;
        int firstWhite, lastWhite;  // the white columns; none when first > last
    } const cases[] = {
        {"dilate 1 x 1 keeps the line", 1, 1, 1, 3, 3},
        {"dilate 3 wide", 1, 3, 1, 2, 4},
        {"dilate 4 wide: one back, two on, cropped at the edge", 1, 4, 1, 2, 4},
        {"dilate 5 wide, cropped at the edge", 1, 5, 1, 1, 4},
        {"erode 3 wide removes the line", 0, 3, 1, 1, 0},
        {"erode 1 x 3 keeps the full-height line", 0, 1, 3, 3, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        data.Mode(c.mode);
        data.Width(c.width);
        data.Height(c.height);
        const auto p = Drawn(Apply(*made, data.as<IEffectData>(), source), tw, th);
        for (int y = 0; y < th; ++y)
            for (int x = 0; x < tw; ++x) {
                SCOPED_TRACE(::testing::Message() << x << ", " << y);
                const Pixel q = at(p, x, y);
                // The target is two columns and one row larger than the source, so whatever
                // spreads past the crop would show up here.
                if (x >= w || y >= h) {
                    EXPECT_EQ(q.a, 0) << "outside the source's bounds";
                    continue;
                }
                // The mirrored border keeps erosion from eating into the edges.
                EXPECT_EQ(q.a, 1);
                // The source is pure black and white, and a minimum or maximum of such values is
                // again one of them, so the comparison can be exact.
                EXPECT_EQ(q.r, x >= c.firstWhite && x <= c.lastWhite ? 1 : 0);
            }
    }
}

}  // namespace
