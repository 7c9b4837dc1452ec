// The colour-adjustment effects (invert, saturation, posterize, tint, levels, vignette): the
// values their realizers give the Win2D and shader effects, the graphs they keep, and their
// pixels through a real draw against the formulas worked in double or ImageMagick's results.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "BuiltInRealizerTest.h"
#include "LoadSupport.h"
#include "component/Effects/BuiltIn/ColorAdjustments.h"
#include "component/Effects/BuiltIn/InvertEffectData.h"
#include "component/Effects/BuiltIn/InvertEffectRealizer.h"
#include "component/Effects/BuiltIn/LevelsEffectData.h"
#include "component/Effects/BuiltIn/LevelsEffectRealizer.h"
#include "component/Effects/BuiltIn/PosterizeEffectData.h"
#include "component/Effects/BuiltIn/PosterizeEffectRealizer.h"
#include "component/Effects/BuiltIn/SaturationEffectData.h"
#include "component/Effects/BuiltIn/SaturationEffectRealizer.h"
#include "component/Effects/BuiltIn/TintEffectData.h"
#include "component/Effects/BuiltIn/TintEffectRealizer.h"
#include "component/Effects/BuiltIn/VignetteEffectData.h"
#include "component/Effects/BuiltIn/VignetteEffectRealizer.h"
#include "platform/graphics/BlendEffect.h"
#include "platform/graphics/ColorManagementProfile.h"
#include "platform/graphics/ColorMatrixEffect.h"
#include "platform/graphics/ColorSourceEffect.h"
#include "platform/graphics/CropEffect.h"
#include "platform/graphics/DiscreteTransferEffect.h"
#include "platform/graphics/OpacityEffect.h"

namespace {

using namespace effects_test;
namespace BuiltIn = OrvinellComponent::Effects::BuiltIn;
namespace Impl = BuiltIn::implementation;
using gfx::render::Pixel;
using ::Microsoft::Graphics::Canvas::CanvasAlphaMode;
using ::Microsoft::Graphics::Canvas::CanvasColorSpace;
using ::Microsoft::Graphics::Canvas::Effects::BlendEffect;
using ::Microsoft::Graphics::Canvas::Effects::ColorManagementProfile;
using ::Microsoft::Graphics::Canvas::Effects::ColorMatrixEffect;
using ::Microsoft::Graphics::Canvas::Effects::ColorSourceEffect;
using ::Microsoft::Graphics::Canvas::Effects::CropEffect;
using ::Microsoft::Graphics::Canvas::Effects::DiscreteTransferEffect;
using ::Microsoft::Graphics::Canvas::Effects::Matrix5x4;
using ::Microsoft::Graphics::Canvas::Effects::OpacityEffect;
using ::Windows::Foundation::Numerics::Vector2;
using ::Windows::Foundation::Numerics::Vector4;

// NaN compares false with every number, so what a limit makes of it depends on how the limit is
// written. The tables below pin that down: NaN becomes 1 as the amount of invert, tint and
// vignette, 2 as a saturation amount and 0 as the start of a levels mapping.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr float kNaNf = std::numeric_limits<float>::quiet_NaN();
constexpr float kInfinity = std::numeric_limits<float>::infinity();
// Red, green and blue weights in double, for expected values worked apart from the float code.
// Comparisons with float matrices therefore need a tolerance, such as the 1e-7 of the saturation
// matrix check.
constexpr double kWeights[3] = {0.2989, 0.587, 0.114};
// The luminance measure of a neutral multiplier: the weights sum to 0.9999, not 1.
const double kNeutralLuminanceScale = 1 / double(0.2989f + 0.587f + 0.114f);

// Both curves have a straight piece near 0, which negative values take as well, so pow never sees
// a negative base here. Linear 0.2140411 and encoded 0.5 are the pair several tests below rely on.
double SrgbToLinear(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }
double LinearToSrgb(double c) { return c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1 / 2.4) - 0.055; }

// Lets a test index the matrix as e[row * 4 + column]. That relies on the 20 floats lying in row
// order from M11 on, four to a row, with the fifth row holding the offsets. The pointer is valid
// only while the matrix lives.
const float* Elements(const Matrix5x4& m) { return &m.M11; }

// A new record of an effect-data class, as its projected class.
template <typename Data>
typename Data::class_type Make() {
    // The tests set properties through the projected class, while the realizers take the same
    // object as IEffectData; hence the as<IEffectData>() at the calls. Both refer to one record,
    // so a later setter is seen by the next realization.
    return rt::make<Data>().template as<typename Data::class_type>();
}

// Gives the nullable form the colour space properties take. A null reference is a case of its own
// in the tests below: the colour is then used as given, without conversion.
OrvinellComponent::ImageProcessingCore::ColorSpaceReference ColorSpaceReferenceOf(CanvasColorSpace space) {
    return graphics::ToReference(std::optional(space));
}

// A committed fixture's bytes: the effects' own fixtures.
std::vector<std::uint8_t> EffectFixture(const char* name) {
    // The temporary string lives until the end of the full expression, so the pointer from c_str()
    // holds for the whole call.
    return wic_support::FixtureBytes((std::string("../effects/") + name).c_str());
}

// Straight 8-bit RGBA rows as ImageMagick wrote them, premultiplied into floats.
std::vector<Pixel> StraightRows(const char* name) {
    const auto bytes = EffectFixture(name);
    std::vector<Pixel> pixels;
    // Testing i + 3 rather than subtracting from size() keeps the unsigned arithmetic from
    // wrapping on an empty file, and leaves out an incomplete last pixel.
    for (std::size_t i = 0; i + 3 < bytes.size(); i += 4) {
        // Colour is multiplied by alpha here because drawn pixels are premultiplied. Bytes 255, 0,
        // 0, 51 give a = 0.2 and the pixel {0.2, 0, 0, 0.2}.
        const double a = bytes[i + 3] / 255.0;
        pixels.push_back(
            {float(bytes[i] / 255.0 * a), float(bytes[i + 1] / 255.0 * a), float(bytes[i + 2] / 255.0 * a), float(a)});
    }
    return pixels;
}

// Widens a pixel to the doubles ExpectPixelNear compares with; float to double loses nothing.
std::array<double, 4> Channels(const Pixel& p) { return {p.r, p.g, p.b, p.a}; }

// ---- Invert ---------------------------------------------------------------------------------

TEST_F(BuiltInRealizerTest, InvertMovesEachChannelTowardsItsNegativeOnStraightColour) {
    const auto data = Make<Impl::InvertEffectData>();
    const auto made = rt::make_self<Impl::InvertEffectRealizer>();
    // An opaque pixel, a half transparent one that tells straight from premultiplied arithmetic,
    // and a fully transparent one that the offset in the matrix must not make visible.
    const std::vector<Pixel> pixels = {{0.2f, 0.5f, 0.9f, 1}, {0.1f, 0.2f, 0.3f, 0.5f}, {0, 0, 0, 0}};
    const auto source = Row(pixels);
    const auto first = Apply(*made, data.as<IEffectData>(), source);
    const auto effect = first.as<ColorMatrixEffect>();
    // The matrix adds an offset, which is right only on straight colour: added to premultiplied
    // values it would be too strong wherever alpha is below 1.
    EXPECT_EQ(effect.AlphaMode(), CanvasAlphaMode::Straight);
    EXPECT_FALSE(effect.ClampOutput());

    struct Case {
        double amount;
        // `used` is the amount after limiting to [0, 1]: 3 becomes 1, -2 becomes 0 and NaN becomes
        // 1.
        float used;
    } const cases[] = {{1, 1}, {0, 0}, {0.5, 0.5f}, {3, 1}, {-2, 0}, {kNaN, 1}, {0.25, 0.25f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.amount);
        data.Amount(c.amount);
        EXPECT_EQ(Apply(*made, data.as<IEffectData>(), source), first) << "one kept colour matrix";
        const Matrix5x4 m = effect.ColorMatrix();
        // Each colour channel becomes (1 - 2a) v + a, so amount 1 gives 1 - v and amount 0.5 gives
        // 0.5 for any v. The diagonal is compared exactly, so the expected value subtracts twice
        // in float, in this order, as a differently ordered expression could round otherwise.
        EXPECT_EQ(m.M11, (1 - c.used) - c.used);
        EXPECT_EQ(m.M51, c.used);
        EXPECT_EQ(m.M44, 1);
        EXPECT_EQ(m.M54, 0);
        const auto drawn = Drawn(first, 3);
        // The third pixel is left out because its alpha of 0 would make the division below 0 / 0;
        // it has its own check after the loop.
        for (std::size_t i = 0; i < 2; ++i) {
            const double a = pixels[i].a;
            // Unpremultiplies, inverts and premultiplies again. With amount 1, the second pixel's
            // red 0.1 at alpha 0.5 is 0.2 straight, 0.8 inverted and 0.4 as drawn.
            const auto inverted = [&](float premultiplied) {
                return ((1 - 2.0 * c.used) * (premultiplied / a) + c.used) * a;
            };
            ExpectPixelNear(
                drawn[i],
                {float(inverted(pixels[i].r)), float(inverted(pixels[i].g)), float(inverted(pixels[i].b)), pixels[i].a},
                1e-6);
        }
        EXPECT_EQ(drawn[2], (Pixel{0, 0, 0, 0})) << "a transparent pixel stays transparent";
    }
}

TEST_F(BuiltInRealizerTest, InvertOfImagesMatchesImageMagicksNegate) {
    // No amount is set: the comparison with a full negative also shows that the default amount is
    // 1.
    const auto data = Make<Impl::InvertEffectData>();
    const auto made = rt::make_self<Impl::InvertEffectRealizer>();
    struct Case {
        const char *image, *negated;
        int w, h;
    } const cases[] = {{"invert_photo.jpg", "invert_photo_negated.rgba", 24, 16},
                       {"invert_alpha.png", "invert_alpha_negated.rgba", 16, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.image);
        const auto bitmap = images_test::Load(EffectFixture(c.image));
        const auto drawn = Drawn(Apply(*made, data.as<IEffectData>(), bitmap.VirtualBitmap()), c.w, c.h);
        const auto expected = StraightRows(c.negated);
        // Fatal on a mismatch, because the loop indexes `expected` by the drawn pixels' count.
        ASSERT_EQ(drawn.size(), expected.size());
        for (std::size_t i = 0; i < drawn.size(); ++i) {
            SCOPED_TRACE(i);
            // One level for the decoders and the 8-bit premultiplied source.
            ExpectPixelNear(drawn[i], Channels(expected[i]), 1.01 / 255);
            // The tolerance above would let a faint colour through at alpha 0, so transparent
            // pixels are compared exactly as well.
            if (expected[i].a == 0) {
                EXPECT_EQ(drawn[i], (Pixel{0, 0, 0, 0}));
            }
        }
    }
}

// ---- Saturation -----------------------------------------------------------------------------

TEST(SaturationFactors, TargetAndMatrixFollowTheLuminanceMix) {
    // The factors follow 1 + (amount - 1) c / max, with max the target's largest channel. Amount 2
    // with target {0.5, 0.25, 0} gives 1 + 1, 1 + 0.5 and 1 + 0. A black target has no largest
    // channel to divide by, and a NaN one no usable value; both give the plain amount on all three
    // channels.
    struct Case {
        float amount;
        Vector4 target;
        std::array<float, 3> factors;
    } const cases[] = {{0, {1, 0, 0, 1}, {0, 1, 1}},
                       {2, {0.5f, 0.25f, 0, 1}, {2, 1.5f, 1}},
                       {1.5f, {0, 0, 0, 1}, {1.5f, 1.5f, 1.5f}},
                       {0.5f, {float(kNaN), 1, 0, 1}, {0.5f, 0.5f, 0.5f}},
                       {0, {0.2f, 0.4f, 0.4f, 1}, {0.5f, 0, 0}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.amount);
        const auto factors = Impl::TargetedSaturationFactors(c.amount, c.target);
        for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(factors[i], c.factors[i]) << i;
    }
    // Every output channel is s c + (1 - s) luminance, row by input channel.
    const std::array<float, 3> s = {0, 0.5f, 2};
    // A different factor per channel, so that a matrix with rows and columns swapped would fail.
    // Green with s = 0.5 spills 0.5 * 0.587 = 0.2935 into red and blue, and keeps 0.7935 for
    // itself.
    const Matrix5x4 m = Impl::SaturationMatrix(s);
    const float* e = Elements(m);
    for (int row = 0; row < 5; ++row) {
        for (int column = 0; column < 4; ++column) {
            double want = 0;
            // Within a row the spill (1 - s) w is the same in all three columns; the diagonal adds
            // s to it. Blue with s = 2 has a negative spill of -0.114 and a diagonal of 1.886.
            // Alpha passes through, and the offset row stays 0.
            if (row < 3 && column < 3) want = (row == column ? s[row] : 0) + (1 - s[row]) * kWeights[row];
            if (row == 3 && column == 3) want = 1;
            EXPECT_NEAR(e[row * 4 + column], want, 1e-7) << row << ", " << column;
        }
    }
}

TEST_F(BuiltInRealizerTest, SaturationMixesWithLuminanceUniformlyPerChannelOrTowardsATarget) {
    const auto data = Make<Impl::SaturationEffectData>();
    const auto made = rt::make_self<Impl::SaturationEffectRealizer>();
    const std::vector<Pixel> pixels = {{0.9f, 0.4f, 0.1f, 1}, {0.2f, 0.6f, 0.8f, 1}};
    const auto source = Row(pixels);
    // Realized once with the defaults. The realizer keeps this effect and rewrites its matrix on
    // later calls, so `effect` and `first` can be read after each new Apply.
    const auto first = Apply(*made, data.as<IEffectData>(), source);
    const auto effect = first.as<ColorMatrixEffect>();
    EXPECT_TRUE(effect.ClampOutput());
    EXPECT_EQ(effect.ColorMatrix(), Impl::SaturationMatrix({1, 1, 1})) << "defaults: the identity";
    for (std::size_t i = 0; i < pixels.size(); ++i) ExpectPixelNear(Drawn(first, 2)[i], Channels(pixels[i]), 1e-6);

    // Target 0 applies Amount to all channels, 1 takes the per-channel amounts and 2 weighs Amount
    // by the target colour; other codes act like 0. `factors` holds the amounts after limiting to
    // [0, 2], where NaN gives 2. The unknown-target row sets the per-channel amounts to 0, so
    // reading them by mistake would draw grey instead of half saturation.
    struct Case {
        const char* what;
        std::int32_t target;
        double amount, perChannel[3];
        std::array<double, 3> factors;
    } const cases[] = {
        {"grey", 0, 0, {1, 1, 1}, {0, 0, 0}},
        {"doubled, clamped", 0, 2, {1, 1, 1}, {2, 2, 2}},
        {"above the range", 0, 5, {1, 1, 1}, {2, 2, 2}},
        {"below it", 0, -1, {1, 1, 1}, {0, 0, 0}},
        {"NaN", 0, kNaN, {1, 1, 1}, {2, 2, 2}},
        {"per channel", 1, 1, {0, 1, 1.5}, {0, 1, 1.5}},
        {"per channel, limited", 1, 1, {-3, kNaN, 0.5}, {0, 2, 0.5}},
        {"an unknown target is uniform", 3, 0.5, {0, 0, 0}, {0.5, 0.5, 0.5}},
        {"towards red", 2, 0, {1, 1, 1}, {0, 1, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // One record serves all rows, so each row writes every property the rows vary; otherwise
        // values of the row before would leak in. The target colour is left at its default, which
        // the last row shows to act as red.
        data.SaturationTarget(c.target);
        data.Amount(c.amount);
        data.AmountR(c.perChannel[0]), data.AmountG(c.perChannel[1]), data.AmountB(c.perChannel[2]);
        EXPECT_EQ(Apply(*made, data.as<IEffectData>(), source), first);
        const auto drawn = Drawn(first, 2);
        for (std::size_t i = 0; i < pixels.size(); ++i) {
            const Pixel& p = pixels[i];
            const double luma = kWeights[0] * p.r + kWeights[1] * p.g + kWeights[2] * p.b;
            // Row by input channel: each output is its own share plus every input's spill.
            double out[3];
            const double in[3] = {p.r, p.g, p.b};
            for (int o = 0; o < 3; ++o) {
                out[o] = c.factors[o] * in[o];
                // The spill is weighted by the input channel's factor k, not by the output's. With
                // unequal factors the two differ, which is what the per-channel rows test.
                for (int k = 0; k < 3; ++k) out[o] += (1 - c.factors[k]) * kWeights[k] * in[k];
                // The output clamp is on by default. Doubling the first pixel, of luminance
                // 0.51521, gives red 1.8 - 0.51521 = 1.28479, clamped to 1, green 0.28479 and blue
                // -0.31521, clamped to 0.
                out[o] = std::clamp(out[o], 0.0, 1.0);
            }
            // Checks the expected value itself: with all factors 0 the formula above must reduce
            // to the luminance, so an error in it shows up here and not as a puzzling pixel.
            if (c.factors[0] == c.factors[1] && c.factors[1] == c.factors[2] && c.factors[0] == 0) {
                EXPECT_NEAR(out[0], luma, 1e-9) << "grey is the luminance";
            }
            ExpectPixelNear(drawn[i], {float(out[0]), float(out[1]), float(out[2]), 1}, 2e-6);
        }
    }

    // The target is brought into the working space before its largest channel is taken.
    data.SaturationTarget(2);
    data.Amount(2);
    // With amount 2 and the largest channel at 1, green's factor is 1 plus the target's green in
    // the working space, so M22 shows which conversion was made.
    data.TargetColor({1, 0.5f, 0, 1});
    m_options.EffectProcessingColorSpace(CanvasColorSpace::ScRgb);
    Apply(*made, data.as<IEffectData>(), source);
    // The encoded 0.5 becomes 0.21404 in the linear working space. The factor is then 1.21404, and
    // M22 is 1.21404 - 0.21404 * 0.587 = 1.0884.
    const float greenFactor = 1 + float(SrgbToLinear(0.5));
    EXPECT_NEAR(effect.ColorMatrix().M22, greenFactor + (1 - greenFactor) * kWeights[1], 1e-6);
    data.TargetColorColorSpace(ColorSpaceReferenceOf(CanvasColorSpace::ScRgb));
    m_options.EffectProcessingColorSpace(CanvasColorSpace::Srgb);
    Apply(*made, data.as<IEffectData>(), source);
    // The opposite direction: a linear 0.5 encodes to about 0.7354, which gives a factor of about
    // 1.7354.
    const float encodedFactor = 1 + float(LinearToSrgb(0.5));
    EXPECT_NEAR(effect.ColorMatrix().M22, encodedFactor + (1 - encodedFactor) * kWeights[1], 1e-6);
    data.TargetColorColorSpace(nullptr);
    m_options.EffectProcessingColorSpace(CanvasColorSpace::ScRgb);
    Apply(*made, data.as<IEffectData>(), source);
    EXPECT_NEAR(effect.ColorMatrix().M22, 1.5f + (1 - 1.5f) * kWeights[1], 1e-6) << "null: as given";

    data.ClampOutput(false);
    Apply(*made, data.as<IEffectData>(), source);
    EXPECT_FALSE(effect.ClampOutput());
    // Letting go of the source drops the realizer's hold on the input image but keeps the effect
    // object for the next realization.
    made->ClearOutputSource();
    EXPECT_FALSE(effect.Source()) << "kept, detached";
    EXPECT_TRUE(made->HasCachedResources());
}

// ---- Posterize ------------------------------------------------------------------------------

TEST(PosterizeTables, CountsAreLimitedAveragedAndSpacedEvenly) {
    // Steps are k times the float 1 / (n - 1), not k / (n - 1). The comparisons are exact, so the
    // expected values have to be formed by the same multiplication.
    const auto third = 1.0f / 3.0f;
    EXPECT_EQ(Impl::PosterizeTable(4), (std::vector<float>{0, third, 2 * third, 1}));
    EXPECT_EQ(Impl::PosterizeTable(2), (std::vector<float>{0, 1}));
    // One value cannot span 0 to 1, so a count of 1 is raised to 2.
    EXPECT_EQ(Impl::PosterizeTable(1), (std::vector<float>{0, 1}));
    const auto wide = Impl::PosterizeTable(256);
    ASSERT_EQ(wide.size(), 256u);
    // The last entry is exactly 1. Multiplying 255 by a rounded 1 / 255 need not give that, so it
    // is asked for by itself.
    EXPECT_EQ(wide[255], 1);
    EXPECT_EQ(wide[51], 51 * (1.0f / 255));
    struct Case {
        // Counts are limited to [2, 256] first, then averaged and rounded to the nearest. 1, 300,
        // -5 become 2, 256, 2, whose mean 86.67 rounds to 87; averaging the raw counts would give
        // 98.67. 2, 2, 3 average 2.33 and give 2, while 2, 3, 3 average 2.67 and give 3.
        std::int32_t r, g, b, uniform;
    } const cases[] = {{2, 2, 3, 2},     {2, 3, 3, 3}, {4, 4, 256, 88},
                       {1, 300, -5, 87}, {0, 0, 0, 2}, {256, 256, 255, 256}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.r << " " << c.g << " " << c.b);
        EXPECT_EQ(Impl::UniformValueCount(c.r, c.g, c.b), c.uniform);
    }
    EXPECT_EQ(Impl::ClampValueCount(-5), 2);
    EXPECT_EQ(Impl::ClampValueCount(300), 256);
    EXPECT_EQ(Impl::ClampValueCount(std::numeric_limits<std::int32_t>::min()), 2);
}

TEST_F(BuiltInRealizerTest, PosterizeRewritesOnlyTheTablesWhoseCountsChanged) {
    const auto data = Make<Impl::PosterizeEffectData>();
    const auto record = data.as<IEffectData>();
    const auto made = rt::make_self<Impl::PosterizeEffectRealizer>();
    // Green and blue sit where mistakes would show: 0.74 and 0.76 lie on either side of the step
    // at 0.75, and the last pixel's 0.6 and 0.95 at alpha 0.5 are 1.2 and 1.9 as straight colour,
    // above the range.
    const std::vector<Pixel> pixels = {{0.1f, 0.3f, 0.5f, 1}, {0.74f, 0.76f, 1, 1}, {0.2f, 0.6f, 0.95f, 0.5f}};
    const auto source = Row(pixels);
    const auto first = Apply(*made, record, source);
    const auto effect = first.as<DiscreteTransferEffect>();
    EXPECT_TRUE(effect.AlphaDisable());
    EXPECT_FALSE(effect.RedDisable());
    const auto blue = effect.BlueTable();
    EXPECT_EQ(std::vector<float>(blue.begin(), blue.end()), Impl::PosterizeTable(4));

    // Levels of straight colour: the n steps' values V[floor(c n)], the top one for 1.
    const auto posterized = [](double c, int n) {
        // With n = 4, c = 0.3 gives floor(1.2) = 1 and so the value 1/3. c = 1 gives 4, one past
        // the table, which the min brings back to the last entry.
        const int k = std::min(int(std::floor(std::clamp(c, 0.0, 1.0) * n)), n - 1);
        return k == n - 1 ? 1.0 : k * double(1.0f / float(n - 1));
    };
    // Takes the counts per channel as they should be in effect, after limiting and averaging. It
    // draws `first`, so it sees whatever the latest Apply wrote into the kept effect.
    const auto expectPixels = [&](const int counts[3]) {
        const auto drawn = Drawn(first, 3);
        for (std::size_t i = 0; i < pixels.size(); ++i) {
            const double a = pixels[i].a;
            ExpectPixelNear(
                drawn[i],
                {float(posterized(pixels[i].r / a, counts[0]) * a), float(posterized(pixels[i].g / a, counts[1]) * a),
                 float(posterized(pixels[i].b / a, counts[2]) * a), pixels[i].a},
                1e-6);
        }
    };
    const int four[3] = {4, 4, 4};
    expectPixels(four);

    // Red and green stay at the default 4, so leaving uniform mode with only blue at 2 leaves a
    // single table out of date.
    data.UniformRgb(false);
    data.BlueValueCount(2);
    // Read just before Apply and compared just after, because the counter stands for writes to the
    // effect. A rise of one means that neither the other tables nor the source were written again.
    auto generation = Generation(first);
    EXPECT_EQ(Apply(*made, record, source), first);
    EXPECT_EQ(Generation(first), generation + 1) << "the blue table alone";
    EXPECT_EQ(effect.BlueTable().size(), 2u);
    const int blueTwo[3] = {4, 4, 2};
    expectPixels(blueTwo);

    // Uniform again averages 4, 4, 2 to 3 for all three: every table is rewritten.
    data.UniformRgb(true);
    generation = Generation(first);
    Apply(*made, record, source);
    EXPECT_EQ(Generation(first), generation + 3);
    // Toggling the flag over equal counts realizes again but writes nothing.
    data.BlueValueCount(4);
    Apply(*made, record, source);
    data.UniformRgb(false);
    generation = Generation(first);
    Apply(*made, record, source);
    // The record differs, so the realization is reported as a change, yet the counts in effect are
    // still 4, 4, 4. Reuse of a whole realization and rewriting of a table are decided separately.
    EXPECT_TRUE(Changed());
    EXPECT_EQ(Generation(first), generation);

    // Counts beyond the limits reach the effect as 2, 256 and 2. The record keeps these values to
    // the end of the test, which the last check depends on.
    data.RedValueCount(1), data.GreenValueCount(300), data.BlueValueCount(-5);
    Apply(*made, record, source);
    EXPECT_EQ(effect.RedTable().size(), 2u);
    EXPECT_EQ(effect.GreenTable().size(), 256u);
    EXPECT_EQ(effect.BlueTable().size(), 2u);

    made->ClearOutputSource();
    EXPECT_FALSE(effect.Source());
    // The record has not changed since the last realization, but the source was detached, so reuse
    // must not skip setting it.
    EXPECT_EQ(Apply(*made, record, source), first);
    EXPECT_TRUE(effect.Source()) << "set again after the source was let go";

    // A new effect gets every table, whatever was recorded for the old one.
    made->ClearOutput(true);
    const auto second = Apply(*made, record, source);
    EXPECT_NE(second, first);
    // The counts are the same as before ClearOutput, so a comparison with remembered counts alone
    // would find nothing to write and leave the new effect with its initial tables.
    EXPECT_EQ(second.as<DiscreteTransferEffect>().GreenTable().size(), 256u);
}

TEST_F(BuiltInRealizerTest, PosterizeWorksOnSrgbEncodedValuesOverALinearWorkingSpace) {
    const auto data = Make<Impl::PosterizeEffectData>();
    const auto made = rt::make_self<Impl::PosterizeEffectRealizer>();
    const std::vector<Pixel> pixels = {{0.05f, 0.2f, 0.5f, 1}};
    m_options.EffectProcessingColorSpace(CanvasColorSpace::ScRgb);
    const auto drawn = Drawn(Apply(*made, data.as<IEffectData>(), Row(pixels)), 1)[0];
    // Encodes, takes the step and decodes. Linear 0.2 encodes to about 0.4845, which is step 1,
    // value 1/3, and decodes to about 0.0908. Stepping the linear value directly would give
    // floor(0.8) = 0, that is black.
    const auto level = [](double linear) {
        const double encoded = LinearToSrgb(linear);
        const int k = std::min(int(std::floor(encoded * 4)), 3);
        return SrgbToLinear(k * double(1.0f / 3.0f));
    };
    ExpectPixelNear(drawn, {float(level(0.05)), float(level(0.2)), float(level(0.5)), 1}, 1e-5);

    // Code 0 works in the working space itself: no conversion around the transfer.
    data.EffectColorSpace(0);
    const auto output = Apply(*made, data.as<IEffectData>(), Row(pixels));
    // With conversions around it the outermost effect would not be the transfer; that it is one
    // shows that nothing was wrapped around it.
    EXPECT_TRUE(output.try_as<DiscreteTransferEffect>());
}

// ---- Tint -----------------------------------------------------------------------------------

TEST(TintWhiteLevel, ScalesBackWhatTheMultiplyTakes) {
    // The scale is 1 over a measure of what white turns into. Each channel of white becomes 1 -
    // amount * alpha + amount * c, with c premultiplied. Red at 0.5 gives {1, 0.5, 0.5}: the
    // maximum is 1, the mid-range of largest and smallest 0.75 and the luminance 0.6494. A measure
    // of 0 is replaced by 0.00001, so black at full strength gives a large but finite scale.
    struct Case {
        const char* what;
        std::int32_t mode;
        Vector4 color;  // premultiplied
        float amount;
        double explicitScale;
        double scale;
    } const cases[] = {
        {"default red, luminance", 3, {1, 0, 0, 1}, 0.5f, 1, 1 / (0.2989 + 0.587 * 0.5 + 0.114 * 0.5)},
        {"maximum", 1, {1, 0, 0, 1}, 0.5f, 1, 1},
        {"mid-range", 2, {1, 0, 0, 1}, 0.5f, 1, 1 / 0.75},
        {"amount 0", 1, {0.2f, 0.4f, 0, 1}, 0, 1, 1},
        {"amount 0 by luminance: the weights' sum", 3, {0.2f, 0.4f, 0, 1}, 0, 1, kNeutralLuminanceScale},
        {"black at full strength", 2, {0, 0, 0, 1}, 1, 1, 1 / double(0.00001f)},
        {"explicit", 4, {1, 0, 0, 1}, 0.5f, 2.5, 2.5},
        {"explicit, not positive", 4, {1, 0, 0, 1}, 0.5f, -1, 0},
        {"explicit NaN", 4, {1, 0, 0, 1}, 0.5f, kNaN, 0},
        {"none", 0, {1, 0, 0, 1}, 0.5f, 1, 1},
        {"unknown", 7, {1, 0, 0, 1}, 0.5f, 1, 1},
        {"translucent white leaves the image", 2, {0.5f, 0.5f, 0.5f, 0.5f}, 0.8f, 1, 1},
        {"translucent red", 1, {0.5f, 0, 0, 0.5f}, 1, 1, 1},
        {"translucent grey", 1, {0.25f, 0.25f, 0.25f, 0.5f}, 1, 1, 1 / 0.75},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The tolerance is relative, as the scales run from 0 to about 100000. Where 0 is expected
        // it is 0 too, so the result must match exactly.
        EXPECT_NEAR(Impl::TintWhiteLevelScale(c.mode, c.color, c.amount, c.explicitScale), c.scale, c.scale * 1e-6);
    }
}

TEST_F(BuiltInRealizerTest, TintMultipliesByAFadedColourCutToTheImageAndRescales) {
    const auto data = Make<Impl::TintEffectData>();
    const auto record = data.as<IEffectData>();
    const auto made = rt::make_self<Impl::TintEffectRealizer>();
    const std::vector<Pixel> pixels = {{1, 1, 1, 1}, {0.8f, 0.4f, 0.2f, 1}, {0.3f, 0.3f, 0.3f, 0.5f}};
    const auto source = Row(pixels);

    // Defaults: colour source, crop, opacity 0.5, multiply, the luminance scale.
    const auto output = Apply(*made, record, source);
    // The graph is followed from the output back to its inputs. These handles stay in use below,
    // because the realizer rewrites the same effects on later calls.
    const auto matrix = output.as<ColorMatrixEffect>();
    const double s = 1 / (0.2989 + 0.587 * 0.5 + 0.114 * 0.5);
    EXPECT_NEAR(matrix.ColorMatrix().M11, s, 1e-6);
    EXPECT_EQ(matrix.ColorMatrix().M22, matrix.ColorMatrix().M11);
    EXPECT_EQ(matrix.ColorMatrix().M44, 1);
    EXPECT_FALSE(matrix.ClampOutput());
    const auto blend = matrix.Source().as<BlendEffect>();
    EXPECT_EQ(blend.Mode(), ::Microsoft::Graphics::Canvas::Effects::BlendEffectMode::Multiply);
    // Compared as IUnknown, since interface pointers of different types to one object need not be
    // equal, while its IUnknown identity is.
    EXPECT_EQ(rt::IUnknown(blend.Background()), rt::IUnknown(source));
    const auto opacity = blend.Foreground().as<OpacityEffect>();
    EXPECT_EQ(opacity.Opacity(), 0.5f);
    const auto crop = opacity.Source().as<CropEffect>();
    // A colour source has no edges of its own. The cut to the image's 3 by 1 bounds keeps the
    // tint, and with it the output, from spreading over the whole plane.
    EXPECT_EQ(crop.SourceRectangle(), (::Windows::Foundation::Rect{0, 0, 3, 1}));
    EXPECT_EQ(crop.BorderMode(), ::Microsoft::Graphics::Canvas::Effects::EffectBorderMode::Hard);
    EXPECT_EQ(crop.Source().as<ColorSourceEffect>().ColorHdr(), (Vector4{1, 0, 0, 1}));

    // Direct2D's basic blend with Multiply over the image: the colour c (straight) faded to a
    // is F = a c alpha premultiplied, and each channel comes out F (1 - aB) + B (1 - aF) + F B
    // with alpha aF + aB - aF aB; then the scale on red, green and blue.
    const auto expectTinted = [&](const std::vector<Pixel>& drawn, Vector4 c, double a, double scale) {
        // For the half transparent grey under red at 0.5, F and aF are 0.5: red is 0.5 * 0.5 + 0.3
        // * 0.5 + 0.5 * 0.3 = 0.55 before the scale and alpha is 0.75. Where the image is not
        // opaque the tint adds coverage, so plain multiplication would be the wrong expectation.
        const double aF = a * c.W, f[3] = {aF * c.X, aF * c.Y, aF * c.Z};
        for (std::size_t i = 0; i < pixels.size(); ++i) {
            SCOPED_TRACE(i);
            const double b[3] = {pixels[i].r, pixels[i].g, pixels[i].b}, aB = pixels[i].a;
            double out[3];
            for (int k = 0; k < 3; ++k) out[k] = (f[k] * (1 - aB) + b[k] * (1 - aF) + f[k] * b[k]) * scale;
            ExpectPixelNear(drawn[i], {float(out[0]), float(out[1]), float(out[2]), float(aF + aB - aF * aB)}, 2e-6);
        }
    };
    auto drawn = Drawn(output, 3);
    expectTinted(drawn, {1, 0, 0, 1}, 0.5, s);
    EXPECT_NEAR(kWeights[0] * drawn[0].r + kWeights[1] * drawn[0].g + kWeights[2] * drawn[0].b, 1, 1e-6)
        << "white keeps its luminance";

    struct Case {
        const char* what;
        Vector4 color;
        double amount;
        std::int32_t mode;
        bool clamp;
        // Whether the output ends in the colour matrix. It is needed when the scale differs from 1
        // or the output is clamped; otherwise the blend itself is returned. That is why amount 0
        // by luminance still has it: the weights sum to 0.9999, which makes the scale slightly
        // more than 1.
        bool matrixStage;
        double scale;
    } const cases[] = {
        {"amount 0: the image as it is", {1, 0, 0, 1}, 0, 1, false, false, 1},
        {"amount 0 by luminance: scaled by the weights' sum", {1, 0, 0, 1}, 0, 3, false, true, kNeutralLuminanceScale},
        {"full strength, no opacity", {0.5f, 1, 0.25f, 1}, 4, 1, false, false, 1},
        {"full strength by mid-range", {0.5f, 1, 0.25f, 1}, 1, 2, false, true, 1 / 0.625},
        {"NaN amount: full strength", {0.5f, 1, 0.25f, 1}, kNaN, 0, false, false, 1},
        {"white is neutral", {1, 1, 1, 1}, 0.7, 2, false, false, 1},
        {"translucent white is neutral too", {1, 1, 1, 0.5f}, 0.5, 2, false, false, 1},
        {"no compensation but clamped", {0, 1, 0, 1}, 0.5, 0, true, true, 1},
        {"explicit 0: black", {0, 1, 0, 1}, 0.5, 4, false, true, 0},
    };
    data.WhiteLevelScale(0);  // the explicit mode's
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        data.Color(c.color), data.Amount(c.amount), data.WhiteLevelCompensationMode(c.mode), data.ClampOutput(c.clamp);
        const auto out = Apply(*made, record, source);
        EXPECT_EQ(bool(out.try_as<ColorMatrixEffect>()), c.matrixStage);
        if (!c.matrixStage) {
            // The same blend object as in the first realization, so skipping the last stage does
            // not rebuild the ones before it.
            EXPECT_EQ(out, blend);
            EXPECT_FALSE(matrix.Source()) << "the matrix is kept, detached";
        }
        const double a = std::isnan(c.amount) ? 1 : std::clamp(c.amount, 0.0, 1.0);
        // At full strength, which NaN also means, the crop feeds the blend directly; below that
        // the opacity effect stands between them. The comparison checks both directions at once.
        EXPECT_EQ(a >= 1, rt::IUnknown(blend.Foreground()) == rt::IUnknown(crop));
        expectTinted(Drawn(out, 3), c.color, a, c.scale);
    }

    // A colour given linear is brought into the sRGB working space by colour management.
    data.Color({0.2140411f, 0.2140411f, 0.2140411f, 1});
    // Full strength, no compensation and no clamp, so over opaque white the drawn value is the
    // tint colour itself as it stands in the working space.
    data.Amount(1), data.WhiteLevelCompensationMode(0), data.ClampOutput(false);
    data.ColorColorSpace(ColorSpaceReferenceOf(CanvasColorSpace::ScRgb));
    EXPECT_NEAR(Drawn(Apply(*made, record, Row({{1, 1, 1, 1}})), 1)[0].r, 0.5, 1e-4);
    data.ColorColorSpace(nullptr);
    EXPECT_NEAR(Drawn(Apply(*made, record, Row({{1, 1, 1, 1}})), 1)[0].r, 0.2140411, 1e-6) << "null: as given";

    // Without keeping resources nothing stays, and the output stays drawable.
    const auto once = Apply(*made, record, source, false);
    EXPECT_FALSE(made->HasCachedResources());
    // The handle returned to the caller keeps the graph alive once the realizer has let go of it.
    // Full strength over an opaque pixel is a plain product, here green 0.4 by 0.2140411.
    EXPECT_NEAR(Drawn(once, 3)[1].g, 0.4 * 0.2140411, 1e-6);
}

TEST_F(BuiltInRealizerTest, TintCutsItsColourToThePassBoundsAndKeysReuseByThem) {
    const auto data = Make<Impl::TintEffectData>();
    const auto record = data.as<IEffectData>();
    const auto made = rt::make_self<Impl::TintEffectRealizer>();
    const auto source = Row({{1, 1, 1, 1}, {1, 1, 1, 1}});
    // The handle is const, but the effect behind it can still be changed. The test uses this to
    // alter the bounds while passing the very same source object.
    const CropEffect cut;
    cut.Source(source);
    cut.SourceRectangle({0, 0, 1, 1});

    // Another realizer of the pass asked first, for the whole row: the colour layer covers it,
    // not the cut's one pixel.
    m_state.BeginProcessing(source);
    (void)m_state.GetCurrentImageSourceBounds(source, m_device.Device());
    // Called directly because the fixture's Apply begins a new pass, which would discard the
    // bounds just asked for.
    const auto output = made->ApplyEffectToImageSource(record, nullptr, cut, m_device, m_options, true, m_state);
    const auto crop = output.as<ColorMatrixEffect>()
                          .Source()
                          .as<BlendEffect>()
                          .Foreground()
                          .as<OpacityEffect>()
                          .Source()
                          .as<CropEffect>();
    EXPECT_EQ(crop.SourceRectangle(), (::Windows::Foundation::Rect{0, 0, 2, 1}));

    // Without a state the source's own bounds, and a change of them alone realizes again.
    const auto alone = [&] {
        // The null state leaves the realizer to work out the bounds from the source it is given.
        return made->ApplyEffectToImageSource(record, nullptr, cut, m_device, m_options, true, nullptr);
    };
    const auto first = alone();
    EXPECT_EQ(crop.SourceRectangle(), (::Windows::Foundation::Rect{0, 0, 1, 1}));
    EXPECT_EQ(alone(), first);
    EXPECT_TRUE(made->HasCachedRealizedEffect(first, false));
    // Same source object, same record and same options: what follows differs in the bounds alone.
    // Without them in the reuse key the old one-pixel cut would be kept and half the row left
    // untinted.
    const auto generation = Generation(crop);
    cut.SourceRectangle({0, 0, 2, 1});
    alone();
    EXPECT_GT(Generation(crop), generation) << "realized again for the new bounds";
    EXPECT_EQ(crop.SourceRectangle(), (::Windows::Foundation::Rect{0, 0, 2, 1}));

    // A null source: an empty cut and no background.
    const auto none = made->ApplyEffectToImageSource(record, nullptr, nullptr, m_device, m_options, true, nullptr);
    EXPECT_EQ(crop.SourceRectangle(), (::Windows::Foundation::Rect{0, 0, 0, 0}));
    // The graph is still built for a null source, with an empty cut, so callers get an effect and
    // not null.
    EXPECT_FALSE(none.as<ColorMatrixEffect>().Source().as<BlendEffect>().Background());
}

// ---- Levels ---------------------------------------------------------------------------------

TEST(LevelsMappings, StartEndAndGammaAreSettledForTheShader) {
    // The start's input is kept at 0 or above and the end's input above it, at 1e-6 in the rows
    // that need it, so the shader does not divide by an empty range. Gamma is handed over as its
    // inverse and limited to 1000000, which 0 and NaN give; an infinite gamma gives 0. The
    // outputs, the Y values, pass unchanged, even reversed or outside [0, 1].
    struct Case {
        const char* what;
        Vector2 start, end;
        float gamma;
        Vector2 startUsed, endUsed;
        float inverseGamma;
        bool identity;
    } const cases[] = {
        {"defaults", {0, 0}, {1, 1}, 1, {0, 0}, {1, 1}, 1, true},
        {"gamma 0", {0, 0}, {1, 1}, 0, {0, 0}, {1, 1}, 1000000, false},
        {"NaN gamma", {0, 0}, {1, 1}, kNaNf, {0, 0}, {1, 1}, 1000000, false},
        {"infinite gamma", {0, 0}, {1, 1}, kInfinity, {0, 0}, {1, 1}, 0, false},
        {"gamma 2", {0, 0}, {1, 1}, 2, {0, 0}, {1, 1}, 0.5f, false},
        {"below 0, end before start", {-0.5f, 0.2f}, {-1, 0.8f}, 1, {0, 0.2f}, {1e-6f, 0.8f}, 1, false},
        {"NaN levels", {kNaNf, 0}, {kNaNf, 1}, 1, {0, 0}, {1e-6f, 1}, 1, false},
        {"outputs reversed, not clamped", {0, 1}, {1, 0}, 1, {0, 1}, {1, 0}, 1, false},
        {"outputs beyond [0, 1]", {0.25f, -0.5f}, {0.75f, 1.5f}, 1, {0.25f, -0.5f}, {0.75f, 1.5f}, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto m = Impl::NormalizeLevels(c.start, c.end, c.gamma);
        EXPECT_EQ(m.start, c.startUsed);
        EXPECT_EQ(m.end, c.endUsed);
        EXPECT_EQ(m.inverseGamma, c.inverseGamma);
        // Decides whether a stage or channel can be skipped. Reversed outputs with gamma 1 still
        // change pixels, so only the defaults among these rows count as the identity.
        EXPECT_EQ(m.identity, c.identity);
    }
}

TEST_F(BuiltInRealizerTest, LevelsBuildsOnlyTheStagesThatDoSomething) {
    const auto data = Make<Impl::LevelsEffectData>();
    const auto record = data.as<IEffectData>();
    const auto made = rt::make_self<Impl::LevelsEffectRealizer>();
    // 1.5 and -0.25 lie outside [0, 1] on purpose: they show whether a clamp took place, as the
    // other values would look the same either way.
    const auto source = Row({{1.5f, 0.5f, -0.25f, 1}, {0.2f, 0.4f, 0.6f, 1}});

    // Defaults: the source itself over sRGB; over a linear space the sRGB encoding and back.
    EXPECT_EQ(Apply(*made, record, source), source);
    EXPECT_FALSE(made->ClampSlot().Cache().HoldsOutput());
    EXPECT_FALSE(made->ChannelSlot().Cache().HoldsOutput());
    const auto linear = Options();
    // Separate options, so that the fixture's own keep the sRGB working space for the rest of the
    // test. The precision is copied because values above 1 must survive the conversions.
    linear.BufferPrecision(m_options.BufferPrecision());
    linear.EffectProcessingColorSpace(CanvasColorSpace::ScRgb);
    const auto encoded = Apply(*made, record, source, true, linear);
    EXPECT_NE(encoded, source);
    EXPECT_TRUE(made->EntrySlot().HasCachedResources());
    for (int i = 0; i < 2; ++i) ExpectPixelNear(Drawn(encoded, 2)[i], Channels(Drawn(source, 2)[i]), 1e-5);

    // Only the output clamp: the clamping colour matrix alone, in the working space.
    data.ClampOutput(true);
    const auto clamped = Apply(*made, record, source).as<ColorMatrixEffect>();
    EXPECT_TRUE(clamped.ClampOutput());
    // The matrix reads the source directly: no conversion or shader is put in between for a clamp
    // alone.
    EXPECT_EQ(rt::IUnknown(clamped.Source()), rt::IUnknown(source));
    ExpectPixelNear(Drawn(clamped, 2)[0], {1, 0.5, 0, 1}, 1e-6);

    // A colour space of the effect's own forces the clamp; the conversions go through colour
    // management (sRGB into sRGB: the values come back).
    data.ClampOutput(false);
    data.EffectColorSpace(2);
    const auto own = Apply(*made, record, source);
    EXPECT_TRUE(made->ClampSlot().Cache().HoldsOutput());
    EXPECT_TRUE(made->EntrySlot().HasCachedResources());
    ExpectPixelNear(Drawn(own, 2)[0], {1, 0.5, 0, 1}, 1e-5);
    // Back to code 1, which does not force the clamp; the next realization must therefore drop the
    // clamp effect it no longer needs.
    data.EffectColorSpace(1);

    // Only the value group: the channel stage is skipped, the value shader maps red, green and
    // blue and leaves alpha alone.
    data.ValueStartPointMapping({0.25f, 0}), data.ValueEndPointMapping({0.75f, 1}), data.ValueGamma(0.5f);
    const auto valueOnly = Apply(*made, record, source);
    EXPECT_FALSE(made->ClampSlot().Cache().HoldsOutput()) << "a skipped clamp is let go";
    EXPECT_FALSE(made->ChannelSlot().Cache().HoldsOutput());
    // This handle outlives the stage's use: it is read again below to see what the shader's source
    // is once the value stage is skipped.
    const auto value = made->ValueSlot().Cache().CachedOutput().as<OrvinellComponent::Effects::Custom::LevelsEffect>();
    EXPECT_EQ(rt::IUnknown(value.Effect()), rt::IUnknown(valueOnly));
    EXPECT_TRUE(value.AlphaDisable());
    EXPECT_FALSE(value.RedDisable());
    EXPECT_EQ(value.GreenStartPointMapping(), (Vector2{0.25f, 0}));
    // The shader gets the inverse of the gamma, 1 / 0.5 = 2, settled by NormalizeLevels.
    EXPECT_EQ(value.BlueInverseGamma(), 2);
    EXPECT_FALSE(value.ClampOutput());

    // Clamping before the value mapping without channel mappings: the clamp comes first.
    data.ClampBeforeValueAdjustment(true);
    Apply(*made, record, source);
    const auto clampFirst = made->ClampSlot().Cache().CachedOutput().as<ColorMatrixEffect>();
    EXPECT_EQ(rt::IUnknown(value.Source()), rt::IUnknown(clampFirst));
    data.ClampBeforeValueAdjustment(false);

    // A channel mapping: the channel shader, which then leaves the value shader detached once
    // the value group is the identity again, kept for later.
    data.RedStartPointMapping({-0.5f, 0.2f}), data.RedEndPointMapping({-1, 0.8f}), data.RedGamma(0);
    // These are the identity values, so the value stage has nothing left to do, while the red
    // mapping brings in the channel stage. The red numbers repeat a row of the mapping test: start
    // -0.5 becomes 0, end -1 becomes 1e-6 and gamma 0 an inverse of 1000000.
    data.ValueStartPointMapping({0, 0}), data.ValueEndPointMapping({1, 1}), data.ValueGamma(1);
    Apply(*made, record, source);
    const auto channels =
        made->ChannelSlot().Cache().CachedOutput().as<OrvinellComponent::Effects::Custom::LevelsEffect>();
    EXPECT_EQ(channels.RedStartPointMapping(), (Vector2{0, 0.2f}));
    EXPECT_EQ(channels.RedEndPointMapping(), (Vector2{1e-6f, 0.8f}));
    EXPECT_EQ(channels.RedInverseGamma(), 1000000);
    EXPECT_FALSE(channels.RedDisable());
    EXPECT_TRUE(channels.GreenDisable()) << "an identity channel is switched off";
    EXPECT_TRUE(made->ValueSlot().Cache().HoldsOutput());
    EXPECT_FALSE(value.Source()) << "kept, detached";

    // A NaN record is never reused; an unchanged one is.
    Apply(*made, record, source);
    EXPECT_FALSE(Changed());
    // NaN is unequal to itself, so a record holding it differs even from its own copy. The second
    // Apply below changes nothing and is still reported as a change.
    data.GreenGamma(kNaNf);
    Apply(*made, record, source);
    Apply(*made, record, source);
    EXPECT_TRUE(Changed());

    EXPECT_TRUE(made->HasCachedResources());
    (void)Apply(*made, record, source, false);
    EXPECT_FALSE(made->HasCachedResources()) << "nothing kept without keeping resources";
}

TEST_F(BuiltInRealizerTest, LevelsPixelsFollowEachMappingThenTheValueMapping) {
    const auto data = Make<Impl::LevelsEffectData>();
    const auto made = rt::make_self<Impl::LevelsEffectRealizer>();
    const std::vector<Pixel> pixels = {{0.1f, 0.3f, 0.5f, 1}, {0.6f, 0.85f, 0.95f, 1}, {0.5f, 0.05f, 0.7f, 1}};
    // Inside [start, end] the curve start.y + (end.y - start.y) t^(1 / gamma), outside the line.
    const auto level = [](double v, Vector2 s, Vector2 e, double gamma) {
        // Red 0.5 with start {0.2, 0.1}, end {0.8, 0.9} and gamma 2 has t = 0.5, whose root 0.7071
        // gives 0.1 + 0.8 * 0.7071 = 0.6657. Red 0.1 lies below the start: t = -1/6 stays on the
        // line and gives -0.0333. A power there would be NaN for a negative t.
        const double t = (v - s.X) / (e.X - s.X);
        return s.Y + (e.Y - s.Y) * (v >= s.X && v <= e.X ? std::pow(t, 1 / gamma) : t);
    };
    struct Group {
        Vector2 start, end;
        float gamma;
    };
    // Green is the identity, so it shows the value mapping alone, while blue is reversed: 0.5 with
    // gamma 0.5 gives t * t = 0.25 and so 0.75.
    const Group red{{0.2f, 0.1f}, {0.8f, 0.9f}, 2}, green{{0, 0}, {1, 1}, 1}, blue{{0.1f, 1}, {0.9f, 0}, 0.5f};
    const Group value{{0.05f, 0}, {0.95f, 1}, 1.5f};
    data.RedStartPointMapping(red.start), data.RedEndPointMapping(red.end), data.RedGamma(red.gamma);
    data.BlueStartPointMapping(blue.start), data.BlueEndPointMapping(blue.end), data.BlueGamma(blue.gamma);
    data.ValueStartPointMapping(value.start), data.ValueEndPointMapping(value.end), data.ValueGamma(value.gamma);
    for (const bool clamp : {false, true}) {
        SCOPED_TRACE(clamp);
        data.ClampOutput(clamp);
        const auto drawn = Drawn(Apply(*made, data.as<IEffectData>(), Row(pixels)), 3);
        for (std::size_t i = 0; i < pixels.size(); ++i) {
            SCOPED_TRACE(i);
            const double in[3] = {pixels[i].r, pixels[i].g, pixels[i].b};
            const Group* groups[3] = {&red, &green, &blue};
            std::array<double, 4> want{0, 0, 0, 1};
            for (int c = 0; c < 3; ++c) {
                // The channel result enters the value mapping unclamped, even when the output is
                // clamped. A red of -0.0333 goes on as it is; cutting it to 0 first would change
                // the unclamped result.
                const double mapped = level(in[c], groups[c]->start, groups[c]->end, groups[c]->gamma);
                want[c] = level(mapped, value.start, value.end, value.gamma);
                if (clamp) want[c] = std::clamp(want[c], 0.0, 1.0);
            }
            ExpectPixelNear(drawn[i], want, 2e-5);
        }
    }
}

// ---- Vignette -------------------------------------------------------------------------------

TEST_F(BuiltInRealizerTest, VignetteGivesItsShaderLimitedValuesAPremultipliedColourAndThePassBounds) {
    using Custom = OrvinellComponent::Effects::Custom::CustomVignetteEffect;
    const auto data = Make<Impl::VignetteEffectData>();
    const auto record = data.as<IEffectData>();
    const auto made = rt::make_self<Impl::VignetteEffectRealizer>();
    const auto source = Image(4, 2, std::vector<Pixel>(8, Pixel{0.5f, 0.5f, 0.5f, 1}));
    const auto output = Apply(*made, record, source);
    const auto shader = made->Slot().Cache().CachedOutput().as<Custom>();
    EXPECT_EQ(rt::IUnknown(shader.Effect()), rt::IUnknown(output));
    EXPECT_EQ(shader.SourceBounds(), (Vector4{0, 0, 4, 2}));
    EXPECT_EQ(shader.Color(), (Vector4{0, 0, 0, 1}));

    struct Limit {
        double given;
        // Amount and Strength share one rule: limited to [0, 1], with NaN taken as 1.
        float used;
    } const limits[] = {{1.7, 1}, {-0.2, 0}, {kNaN, 1}, {0.3, 0.3f}};
    for (const auto& l : limits) {
        SCOPED_TRACE(l.given);
        data.Amount(l.given), data.Strength(l.given);
        EXPECT_EQ(Apply(*made, record, source), output);
        EXPECT_EQ(shader.Amount(), l.used);
        EXPECT_EQ(shader.Strength(), l.used);
    }

    const auto srgb = ColorSpaceReferenceOf(CanvasColorSpace::Srgb);
    const auto scrgb = ColorSpaceReferenceOf(CanvasColorSpace::ScRgb);
    struct Colour {
        const char* what;
        Vector4 color;
        OrvinellComponent::ImageProcessingCore::ColorSpaceReference space;
        CanvasColorSpace working;
        bool scrgbProfile;
        // What the shader should receive: converted first, premultiplied last. Linear 0.5 encodes
        // to 0.7354, and times alpha 0.5 gives 0.3677. Premultiplying first would encode 0.25
        // instead, to about 0.5371. The last row shows that a colour profile in the options wins
        // over their colour space: the working space says sRGB, yet the colour is made linear.
        Vector4 written;
    } const colours[] = {
        {"translucent, as given", {1, 0.5f, 0, 0.5f}, nullptr, CanvasColorSpace::Srgb, false, {0.5f, 0.25f, 0, 0.5f}},
        {"opaque, as given", {1, 0.5f, 0, 1}, nullptr, CanvasColorSpace::ScRgb, false, {1, 0.5f, 0, 1}},
        {"linear into sRGB, then premultiplied",
         {0.5f, 0.5f, 0.5f, 0.5f},
         scrgb,
         CanvasColorSpace::Srgb,
         false,
         {float(LinearToSrgb(0.5)) * 0.5f, float(LinearToSrgb(0.5)) * 0.5f, float(LinearToSrgb(0.5)) * 0.5f, 0.5f}},
        {"the profile says linear",
         {0.5f, 0.5f, 0.5f, 1},
         srgb,
         CanvasColorSpace::Srgb,
         true,
         {float(SrgbToLinear(0.5)), float(SrgbToLinear(0.5)), float(SrgbToLinear(0.5)), 1}},
    };
    for (const auto& c : colours) {
        SCOPED_TRACE(c.what);
        data.Color(c.color), data.ColorColorSpace(c.space);
        m_options.EffectProcessingColorSpace(c.working);
        // Both branches need one type, so the null is wrapped as a profile. Rows without a profile
        // must write the null, or one set earlier would stay in the shared options.
        m_options.EffectProcessingColorProfile(c.scrgbProfile ? ColorManagementProfile(CanvasColorSpace::ScRgb)
                                                              : ColorManagementProfile(nullptr));
        Apply(*made, record, source);
        const Vector4 got = shader.Color();
        EXPECT_NEAR(got.X, c.written.X, 1e-6);
        EXPECT_NEAR(got.Y, c.written.Y, 1e-6);
        EXPECT_NEAR(got.Z, c.written.Z, 1e-6);
        // Alpha takes no part in the conversion and has to come through exactly.
        EXPECT_EQ(got.W, c.written.W);
    }
    m_options.EffectProcessingColorProfile(nullptr);

    // The pass's bounds, asked first for another image, place the vignette.
    const CropEffect cut;
    cut.Source(source);
    cut.SourceRectangle({0, 0, 1, 1});
    m_state.BeginProcessing(source);
    (void)m_state.GetCurrentImageSourceBounds(source, m_device.Device());
    // Bypasses the fixture's Apply, which would begin a new pass and forget the bounds asked for
    // above.
    made->ApplyEffectToImageSource(record, nullptr, cut, m_device, m_options, true, m_state);
    EXPECT_EQ(shader.SourceBounds(), (Vector4{0, 0, 4, 2}));
    // Without a state the source's own, and their change alone realizes again.
    const auto alone = [&](const ICanvasImage& image) {
        return made->ApplyEffectToImageSource(record, nullptr, image, m_device, m_options, true, nullptr);
    };
    const auto first = alone(cut);
    EXPECT_EQ(shader.SourceBounds(), (Vector4{0, 0, 1, 1}));
    EXPECT_EQ(alone(cut), first);
    // The image object stays the same and only its extent changes, so the new bounds in the shader
    // prove that reuse looks at them.
    cut.SourceRectangle({0, 0, 2, 1});
    alone(cut);
    EXPECT_EQ(shader.SourceBounds(), (Vector4{0, 0, 2, 1}));
    // A null source: empty bounds and no input.
    alone(nullptr);
    EXPECT_EQ(shader.SourceBounds(), (Vector4{0, 0, 0, 0}));
    EXPECT_FALSE(shader.Source());

    const auto once = Apply(*made, record, source, false);
    EXPECT_FALSE(made->HasCachedResources());
    EXPECT_EQ(Drawn(once, 4, 2).size(), 8u) << "the output stays drawable";
}

TEST_F(BuiltInRealizerTest, VignettePixelsRampFromTheCentreToTheCorners) {
    const auto data = Make<Impl::VignetteEffectData>();
    const auto made = rt::make_self<Impl::VignetteEffectRealizer>();
    constexpr int w = 8, h = 6;
    const Pixel grey{0.6f, 0.4f, 0.2f, 1};
    const auto source = Image(w, h, std::vector<Pixel>(w * h, grey));
    const Vector4 colour{0.2f, 0.4f, 0.8f, 0.5f};  // straight; premultiplied by the realizer
    data.Color(colour);
    // Null keeps the colour as given, so the formula below can use `colour` without converting it.
    data.ColorColorSpace(nullptr);
    struct Case {
        double amount, strength;
    } const cases[] = {{0, 0.5}, {1, 0.5}, {0.5, 0.5}, {1, 0.8}, {0.7, 0.2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.amount << ", " << c.strength);
        data.Amount(c.amount), data.Strength(c.strength);
        const auto drawn = Drawn(Apply(*made, data.as<IEffectData>(), source), w, h);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                // The weight at the pixel's centre, 0 at the centre and 1 at the corners.
                const double u = (x + 0.5) / w - 0.5, v = (y + 0.5) / h - 0.5;
                // The factor of the square root of 2 scales the distance so that a corner, at u =
                // v = 0.5, is exactly 1. The corner pixel's centre lies a little inside: u =
                // -0.4375 and v = -0.4167 give d = 0.854.
                const double d = std::sqrt(2.0) * std::sqrt(u * u + v * v);
                const double inner = 1 - c.amount;
                // Amount sets how far the ramp reaches inwards. At 0.5 it starts at d = 0.5, so
                // the corner pixel has t = 0.709; at 1 it starts in the centre. At 0 no pixel
                // centre gets past `inner`, so t is 0 throughout, and the max keeps the divisor
                // from being 0.
                const double t = inner >= d ? 0 : (d - inner) / std::max(c.amount, 1e-6);
                double weight;
                if (c.strength > 0.5) {
                    // The two branches mirror each other around strength 0.5, where e is 1 and the
                    // ramp is straight. Strength 0.8 gives e = 0.46, which at t = 0.5 makes a
                    // weight of about 0.78; strength 0.2 has the same e and gives about 0.22.
                    const double e = 0.1 + 0.9 * 2 * (1 - c.strength);
                    weight = 1 - std::pow(std::abs(1 - t), 1 / e);
                } else {
                    const double e = 0.1 + 0.9 * 2 * c.strength;
                    weight = std::pow(std::abs(t), 1 / e);
                }
                const double a = colour.W;
                // The colour is laid over the image with coverage a * weight. At weight 1 the red
                // would be 0.6 * 0.5 + 0.2 * 0.5 = 0.4; alpha adds up to 1, as the image is
                // opaque.
                const double keep = 1 - a * weight;
                ExpectPixelNear(drawn[y * w + x],
                                {grey.r * keep + colour.X * a * weight, grey.g * keep + colour.Y * a * weight,
                                 grey.b * keep + colour.Z * a * weight, keep + a * weight},
                                2e-5);
            }
        }
        if (c.amount == 0) {
            // Exact, unlike the comparison above: with weight 0 the pixel must come through
            // without any rounding.
            EXPECT_EQ(drawn[0], grey) << "amount 0 leaves the image";
        }
    }
}

}  // namespace
