// Gaussian blur, grayscale, hue rotation and highlights and shadows: what each realizer writes to
// its Win2D effects, and their pixels through a real draw against the formulas worked out here in
// double.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "BuiltInRealizerTest.h"
#include "component/Effects/BuiltIn/ColorMatrices.h"
#include "component/Effects/BuiltIn/GaussianBlurEffectData.h"
#include "component/Effects/BuiltIn/GaussianBlurEffectRealizer.h"
#include "component/Effects/BuiltIn/GrayscaleEffectData.h"
#include "component/Effects/BuiltIn/GrayscaleEffectRealizer.h"
#include "component/Effects/BuiltIn/HighlightsAndShadowsEffectData.h"
#include "component/Effects/BuiltIn/HighlightsAndShadowsEffectRealizer.h"
#include "component/Effects/BuiltIn/HueRotationEffectData.h"
#include "component/Effects/BuiltIn/HueRotationEffectRealizer.h"

namespace {

using namespace effects_test;
namespace BuiltIn = OrvinellComponent::Effects::BuiltIn;
namespace Impl = BuiltIn::implementation;
using gfx::render::Pixel;
using ::Microsoft::Graphics::Canvas::CanvasColorSpace;
using ::Microsoft::Graphics::Canvas::Effects::ArithmeticCompositeEffect;
using ::Microsoft::Graphics::Canvas::Effects::ColorManagementEffect;
using ::Microsoft::Graphics::Canvas::Effects::ColorManagementProfile;
using ::Microsoft::Graphics::Canvas::Effects::ColorMatrixEffect;
using ::Microsoft::Graphics::Canvas::Effects::EffectBorderMode;
using ::Microsoft::Graphics::Canvas::Effects::EffectOptimization;
using ::Microsoft::Graphics::Canvas::Effects::GaussianBlurEffect;
using ::Microsoft::Graphics::Canvas::Effects::HighlightsAndShadowsEffect;
using ::Microsoft::Graphics::Canvas::Effects::HueRotationEffect;
using ::Microsoft::Graphics::Canvas::Effects::Matrix5x4;
using ::Windows::Foundation::Numerics::Vector3;

// Runs four effect realizers on tiny float images in two kinds of test: some read back the
// properties written to the Win2D effects, others draw the output and compare pixels within a
// tolerance. A test keeps one record and one realizer, changes the record and applies again, so
// later checks depend on the effect kept from earlier calls. Handle equality stands for reuse, and
// a property read through an old handle shows the kept effect's current value. The highlights and
// shadows tests share a fixture and also look into the realizer's slots, which shows how the chain
// of inner effects is wired and what is dropped when a setting changes.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kPi = 3.141592653589793;

using ToneEffectsTest = BuiltInRealizerTest;

// Applies one record to one realizer again and again, so a mode that changes back by itself would
// show that creation is not the single moment when modes are written.
TEST_F(ToneEffectsTest, GaussianBlurTakesAThirdOfTheRadiusAndSetsItsModesOnce) {
    const auto data = rt::make<Impl::GaussianBlurEffectData>().as<BuiltIn::GaussianBlurEffectData>();
    const auto made = rt::make_self<Impl::GaussianBlurEffectRealizer>();
    const auto source = Row({{0.25f, 0.5f, 0.75f, 1}});
    const auto effect = Apply(*made, data.as<IEffectData>(), source).as<GaussianBlurEffect>();
    EXPECT_EQ(effect.BorderMode(), EffectBorderMode::Hard);
    EXPECT_EQ(effect.Optimization(), EffectOptimization::Balanced);

    // The amount is a third of the radius, held between 0 and 250: 750 gives exactly 250, 1000
    // would give 333 and is cut to 250, and -5 gives 0. NaN lands on the upper limit, not on 0.
    // For 10 the division is done in double and then narrowed, which the exact comparison relies
    // on.
    struct Case {
        double radius;
        float amount;
    } const cases[] = {{0, 0}, {30, 10}, {750, 250}, {1000, 250}, {-5, 0}, {kNaN, 250}, {10, float(10.0 / 3.0)}};
    // Changed by hand: a kept effect's modes are not written again.
    effect.BorderMode(EffectBorderMode::Soft);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.radius);
        data.BlurRadius(c.radius);
        // The result must be the same object as before. Otherwise the amount read on the next line
        // would come from an effect that is no longer the output.
        EXPECT_EQ(Apply(*made, data.as<IEffectData>(), source), effect);
        EXPECT_EQ(effect.BlurAmount(), c.amount);
    }
    // Seven updates later the hand-set Soft is still there, so changing the radius does not touch
    // the modes.
    EXPECT_EQ(effect.BorderMode(), EffectBorderMode::Soft);

    // Dropping the kept effect forces a new one, which gets its modes again. The old handle is
    // still held here, so the new object cannot reuse its address and the inequality below is
    // meaningful.
    made->ClearOutput(true);
    const auto fresh = Apply(*made, data.as<IEffectData>(), source).as<GaussianBlurEffect>();
    EXPECT_NE(fresh, effect);
    EXPECT_EQ(fresh.BorderMode(), EffectBorderMode::Hard);
}

TEST_F(ToneEffectsTest, GaussianBlurPixels) {
    // Radius 0 leaves every pixel as it is, through the kept blur.
    const auto data = rt::make<Impl::GaussianBlurEffectData>().as<BuiltIn::GaussianBlurEffectData>();
    // The record is not touched before the first draw, so this part also fixes that the default
    // radius does not blur.
    const auto made = rt::make_self<Impl::GaussianBlurEffectRealizer>();
    // Colours are premultiplied. The row covers an opaque mix, a saturated primary, a fully
    // transparent pixel and a half-transparent one.
    const std::vector<Pixel> row = {{0.25f, 0.5f, 0.75f, 1}, {1, 0, 0, 1}, {0, 0, 0, 0}, {0.1f, 0.2f, 0.1f, 0.5f}};
    const auto source = Row(row);
    const auto unblurred = Apply(*made, data.as<IEffectData>(), source);
    // Compared as IUnknown, the COM identity. A radius of 0 still yields a blur effect and does
    // not hand back the source itself.
    EXPECT_NE(rt::IUnknown(unblurred), rt::IUnknown(source));
    const auto drawn = Drawn(unblurred, int(row.size()));
    for (std::size_t i = 0; i < row.size(); ++i)
        ExpectPixelNear(drawn[i], {row[i].r, row[i].g, row[i].b, row[i].a}, 1e-6);

    // Radius 6, a deviation of 2: a point spreads as the product of two normal densities out to
    // three deviations, where the kernel ends (what lies beyond is below 1e-4), and the hard
    // border keeps the result to the image.
    constexpr int kSide = 21, kCentre = 10;
    // The centre at 10 is ten pixels from the nearest edge and the kernel reaches six, so the hard
    // border cuts off nothing and the sum over the image can be checked against 1.
    std::vector<Pixel> spot(kSide * kSide, Pixel{0, 0, 0, 0});
    spot[kCentre * kSide + kCentre] = {1, 1, 1, 1};
    data.BlurRadius(6);
    const auto blurred =
        Drawn(Apply(*made, data.as<IEffectData>(),
                    canvas_test::FloatBitmap(CanvasDevice::GetSharedDevice(false), kSide, kSide, spot)),
              kSide, kSide);
    ASSERT_EQ(blurred.size(), spot.size());
    // Normal density for a deviation of 2: the exponent is x squared over 2 * 2 * 2 = 8, and the
    // divisor is 2 times the root of 2 pi. At 0 it is about 0.1995, so the centre pixel is
    // expected near 0.0398.
    const auto density = [](double x) { return std::exp(-x * x / 8) / (2 * std::sqrt(2 * kPi)); };
    double total = 0;
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            const Pixel& p = blurred[std::size_t(y) * kSide + x];
            total += p.a;
            // The kernel is a square of 13 by 13 pixels, since the blur runs along x and y
            // separately; a corner such as (6, 6) belongs to it although its distance from the
            // centre is over 8.
            const bool inKernel = std::abs(x - kCentre) <= 6 && std::abs(y - kCentre) <= 6;
            const double expected = inKernel ? density(x - kCentre) * density(y - kCentre) : 0;
            // Inside, the tolerance is 3 percent of the expected value, so the faint corners are
            // tested as strictly as the centre. Outside, the expected value is 0 and a relative
            // tolerance would be 0 too, hence the absolute 1e-4: the full normal curve at (7, 0)
            // would give about 0.000087.
            EXPECT_NEAR(p.a, expected, inKernel ? expected * 0.03 : 1e-4) << x << ", " << y;
            // The point is opaque white in premultiplied form, so red and alpha start equal and
            // pass through the same arithmetic; they must match exactly.
            EXPECT_EQ(p.r, p.a);
        }
    }
    // Blurring spreads the alpha of 1 without adding or losing any, which catches a wrongly
    // normalised kernel even where single pixels stay within their tolerance.
    EXPECT_NEAR(total, 1, 1e-3);
}

// The matrix the grayscale step is to write for weights w (already normalised) and strength t.
Matrix5x4 ExpectedGrayscale(Vector3 w, float t) {
    // Blends the identity, with share 1 - t, and the grey matrix, with share t. Rows are input
    // channels and columns output channels, so M21 is what green adds to red. With the default
    // weights and t = 0.5, M11 is 0.5 + 0.2989 * 0.5 = 0.64945 and M12 is 0.14945. Alpha passes
    // unchanged and the offset row stays 0. The caller compares exactly, so regrouping this float
    // arithmetic can make the test fail by a rounding step.
    const float c = 1 - t;
    Matrix5x4 m{};
    m.M11 = c + w.X * t, m.M12 = w.X * t, m.M13 = w.X * t;
    m.M21 = w.Y * t, m.M22 = c + w.Y * t, m.M23 = w.Y * t;
    m.M31 = w.Z * t, m.M32 = w.Z * t, m.M33 = c + w.Z * t;
    m.M44 = 1;
    return m;
}

// Checks how amount and weights are settled before they reach the matrix, by comparing the
// effect's matrix with the one built from the expected settled values.
TEST_F(ToneEffectsTest, GrayscaleMatrixFromAmountAndWeights) {
    constexpr Vector3 kFallback{0.2989f, 0.587f, 0.114f};
    // The amount is held between 0 and 1, and NaN counts as 1. Custom weights are divided by their
    // sum, so {2, 0, 0} becomes {1, 0, 0}. A sum that is zero, negative or NaN cannot be used as a
    // divisor, and the fallback weights take over. A single negative weight is allowed as long as
    // the sum is positive: {2, -1, 0} sums to 1 and stays as it is.
    struct Case {
        const char* what;
        double amount;
        bool useDefault;
        Vector3 weights;
        Vector3 used;
        float t;
    } const cases[] = {
        {"defaults", 1, true, kFallback, kFallback, 1},
        {"amount 0 is the identity", 0, true, kFallback, kFallback, 0},
        {"half", 0.5, true, kFallback, kFallback, 0.5f},
        {"below the range", -1, true, kFallback, kFallback, 0},
        {"above the range", 2, true, kFallback, kFallback, 1},
        {"a NaN amount", kNaN, true, kFallback, kFallback, 1},
        {"equal weights", 1, false, {1, 1, 1}, {1.0f / 3, 1.0f / 3, 1.0f / 3}, 1},
        {"red alone", 1, false, {2, 0, 0}, {1, 0, 0}, 1},
        {"a negative weight summing to 1", 1, false, {2, -1, 0}, {2, -1, 0}, 1},
        {"zero sum", 1, false, {0, 0, 0}, kFallback, 1},
        {"negative sum", 1, false, {1, -2, 0}, kFallback, 1},
        {"a NaN weight", 1, false, {1, std::numeric_limits<float>::quiet_NaN(), 0}, kFallback, 1},
        {"stored weights ignored by default", 1, true, {5, 1, 1}, kFallback, 1},
    };
    const auto data = rt::make<Impl::GrayscaleEffectData>().as<BuiltIn::GrayscaleEffectData>();
    const auto made = rt::make_self<Impl::GrayscaleEffectRealizer>();
    const auto source = Row({{0.25f, 0.5f, 0.75f, 1}});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Record and realizer carry over from case to case, so all three properties are set each
        // time; leaving one out would let the previous case leak in.
        data.Amount(c.amount);
        data.UseDefaultGrayscaleRgbWeights(c.useDefault);
        data.GrayscaleRgbWeights(c.weights);
        const auto effect = Apply(*made, data.as<IEffectData>(), source).as<ColorMatrixEffect>();
        EXPECT_EQ(effect.ColorMatrix(), ExpectedGrayscale(c.used, c.t));
        EXPECT_EQ(effect.ClampOutput(), false) << "Win2D's defaults stay";
    }

    // A new source misses the prior output, but the equal matrix is not written again.
    const auto output = Apply(*made, data.as<IEffectData>(), source);
    // Taken before the source changes, so the rise by exactly 1 below accounts for the new input
    // and leaves no room for a second write of the matrix.
    const auto generation = Generation(output);
    EXPECT_EQ(Apply(*made, data.as<IEffectData>(), Row({{0.25f, 0.5f, 0.75f, 1}})), output);
    // The output is the same object but now shows another image, so whoever uses it further on
    // still has to be told that it changed.
    EXPECT_TRUE(Changed());
    EXPECT_EQ(Generation(output), generation + 1) << "only the input moved";
}

TEST_F(ToneEffectsTest, GrayscalePixelsOfThePrimaries) {
    // The last pixel is premultiplied: its straight colour is (1, 0.5, 0), whose grey is 0.2989 +
    // 0.2935 = 0.5924. At amount 1 the three channels are therefore expected at 0.5924 * 0.5 =
    // 0.2962.
    const std::vector<Pixel> row = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}, {1, 1, 1, 1}, {0.5f, 0.25f, 0, 0.5f}};
    const auto data = rt::make<Impl::GrayscaleEffectData>().as<BuiltIn::GrayscaleEffectData>();
    const auto made = rt::make_self<Impl::GrayscaleEffectRealizer>();
    // The second amount runs on the realizer that already served the first, so its pixels also
    // show that a kept effect picks up the new matrix.
    for (const double amount : {1.0, 0.5}) {
        SCOPED_TRACE(amount);
        data.Amount(amount);
        const auto drawn = Drawn(Apply(*made, data.as<IEffectData>(), Row(row)), int(row.size()));
        for (std::size_t i = 0; i < row.size(); ++i) {
            SCOPED_TRACE(i);
            // Straight colour: c (1 - t) + t (0.2989 r + 0.587 g + 0.114 b), premultiplied again.
            const Pixel& in = row[i];
            // Dividing by alpha needs a pixel that is not fully transparent. Adding one with alpha
            // 0 to the row would put NaN into the expected values.
            const double r = in.r / in.a, g = in.g / in.a, b = in.b / in.a;
            const double grey = 0.2989 * r + 0.587 * g + 0.114 * b;
            const auto mixed = [&](double c) { return float((c * (1 - amount) + grey * amount) * in.a); };
            ExpectPixelNear(drawn[i], {mixed(r), mixed(g), mixed(b), in.a}, 2e-6);
        }
    }
}

// Fixes the blend as a plain straight line between two matrices: first plus t times the
// difference, for the offset row as well.
TEST(ColorMatrices, LerpMixesElementByElement) {
    Matrix5x4 expected{};
    // A quarter of the way from the identity to the zero matrix leaves 0.75 on the diagonal and 0
    // elsewhere.
    expected.M11 = expected.M22 = expected.M33 = expected.M44 = 0.75f;
    EXPECT_EQ(BuiltIn::LerpColorMatrix(BuiltIn::kIdentityMatrix, Matrix5x4{}, 0.25f), expected);
    Matrix5x4 offset{};
    offset.M51 = 2;
    // The two ends must be exact: t = 0 returns the first matrix and t = 1 the second, without a
    // rounding remainder.
    EXPECT_EQ(BuiltIn::LerpColorMatrix(BuiltIn::kIdentityMatrix, offset, 0), BuiltIn::kIdentityMatrix);
    EXPECT_EQ(BuiltIn::LerpColorMatrix(BuiltIn::kIdentityMatrix, offset, 1), offset);
    // With t = 1.5 the value runs past the second matrix, 0 + 1.5 * 2 = 3. Callers that need t
    // between 0 and 1 have to limit it themselves.
    EXPECT_EQ(BuiltIn::LerpColorMatrix(Matrix5x4{}, offset, 1.5f).M51, 3) << "t is not limited";
}

// An amount of 1 is half a turn, or pi radians; a negative amount is written as the matching
// positive angle.
TEST_F(ToneEffectsTest, HueRotationTurnsHalfTurnsIntoAnAngle) {
    const auto data = rt::make<Impl::HueRotationEffectData>().as<BuiltIn::HueRotationEffectData>();
    const auto made = rt::make_self<Impl::HueRotationEffectRealizer>();
    const auto source = Row({{0.25f, 0.5f, 0.75f, 1}});
    const auto output = Apply(*made, data.as<IEffectData>(), source);
    const auto effect = output.as<HueRotationEffect>();
    EXPECT_EQ(effect.Angle(), 0);
    // An angle of 0 still goes through a real effect wired to the source, and the source is not
    // returned directly.
    EXPECT_EQ(rt::IUnknown(effect.Source()), rt::IUnknown(source));

    // The amount is first held between -1 and 1, then multiplied by pi, and a negative angle gets
    // a full turn added: -0.5 gives -pi/2 + 2 pi = 4.712389. So 3 and -7 both end at pi, as do 1
    // and -1. NaN counts as 1.
    struct Case {
        double amount;
        float angle;
    } const cases[] = {{0.5, 1.5707964f}, {-0.5, 4.712389f}, {1, 3.1415927f},    {-1, 3.1415927f},
                       {3, 3.1415927f},   {-7, 3.1415927f},  {kNaN, 3.1415927f}, {0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.amount);
        data.Amount(c.amount);
        EXPECT_EQ(Apply(*made, data.as<IEffectData>(), source), output);
        EXPECT_EQ(effect.Angle(), c.angle);
    }
    // The loop's last call moved the angle from pi to 0. This one finds nothing new, so it must
    // report no change.
    EXPECT_EQ(Apply(*made, data.as<IEffectData>(), source), output);
    EXPECT_FALSE(Changed()) << "an unchanged amount reuses the prior output";
}

TEST_F(ToneEffectsTest, HueRotationPixels) {
    // The hue rotation matrix of SVG's feColorMatrix, which Direct2D's effect documents too.
    const auto rotated = [](const Pixel& p, double angle) {
        // Row i of the matrix gives output channel i. The constant parts of a row add up to 1 and
        // its cosine and sine parts to 0, so greys stay put at any angle, and at angle 0 the
        // matrix is the identity. Pure red turned by pi becomes about (-0.574, 0.426, 0.426): the
        // negative red must survive the draw, so the comparison needs values that are not cut to 0
        // to 1.
        const double c = std::cos(angle), s = std::sin(angle);
        const double m[3][3] = {
            {0.213 + c * 0.787 - s * 0.213, 0.715 - c * 0.715 - s * 0.715, 0.072 - c * 0.072 + s * 0.928},
            {0.213 - c * 0.213 + s * 0.143, 0.715 + c * 0.285 + s * 0.140, 0.072 - c * 0.072 - s * 0.283},
            {0.213 - c * 0.213 - s * 0.787, 0.715 - c * 0.715 + s * 0.715, 0.072 + c * 0.928 + s * 0.072}};
        // Alpha is copied. The pixels tested are opaque, so premultiplied and straight colour are
        // the same here.
        std::array<double, 4> out{0, 0, 0, p.a};
        for (int i = 0; i < 3; ++i) out[i] = m[i][0] * p.r + m[i][1] * p.g + m[i][2] * p.b;
        return out;
    };
    const std::vector<Pixel> row = {{1, 0, 0, 1}, {0.2f, 0.6f, 0.4f, 1}, {0.9f, 0.8f, 0.1f, 1}};
    const auto data = rt::make<Impl::HueRotationEffectData>().as<BuiltIn::HueRotationEffectData>();
    const auto made = rt::make_self<Impl::HueRotationEffectRealizer>();
    // The angle is stated on its own, not computed from the amount, so a mistake in the conversion
    // cannot hide in the expected values.
    struct Case {
        double amount, angle;
    } const cases[] = {{0, 0}, {0.5, kPi / 2}, {1, kPi}, {-1, kPi}, {-0.5, 3 * kPi / 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.amount);
        data.Amount(c.amount);
        const auto drawn = Drawn(Apply(*made, data.as<IEffectData>(), Row(row)), int(row.size()));
        for (std::size_t i = 0; i < row.size(); ++i) ExpectPixelNear(drawn[i], rotated(row[i], c.angle), 1e-5);
    }
}

// Holds one record, one realizer and one source for a whole test, so successive calls differ just
// in the settings a test changes, and what the realizer keeps or drops can be followed.
class HighlightsAndShadowsTest : public BuiltInRealizerTest {
protected:
    // Returns the end of the whole chain. Passing keep as false leaves nothing cached, after which
    // Adjusted has nothing to read.
    ICanvasImage Realize(const EffectRealizerOptions& options = nullptr, bool keep = true) {
        return Apply(*m_made, m_data.as<IEffectData>(), m_source, keep, options);
    }
    // The Win2D effect's own output, before the output range is settled.
    ICanvasImage Adjusted() const { return m_made->EffectSlot().Cache().CachedOutput().as<ICanvasImage>(); }

    const BuiltIn::HighlightsAndShadowsEffectData m_data = rt::make<Impl::HighlightsAndShadowsEffectData>();
    const rt::com_ptr<Impl::HighlightsAndShadowsEffectRealizer> m_made =
        rt::make_self<Impl::HighlightsAndShadowsEffectRealizer>();
    // The second pixel lies outside 0 to 1 on both sides, with red above and green below. It
    // separates the clamped path from the one that carries the excess along.
    const std::vector<Pixel> m_pixels = {{0.25f, 0.5f, 0.75f, 1}, {1.5f, -0.2f, 0.5f, 1}};
    // Initialised from m_pixels, so it must stay declared after it.
    const CanvasBitmap m_source = Row(m_pixels);
};

// Follows a single kept effect through several records and reads back the limited values.
TEST_F(HighlightsAndShadowsTest, LimitsItsParameters) {
    (void)Realize();
    const auto effect = Adjusted().as<HighlightsAndShadowsEffect>();
    // Read before the record is changed, so this is the blur that the default radius gives.
    EXPECT_EQ(effect.MaskBlurAmount(), 1.25f);
    // The amounts are held between -1 and 1. The mask blur is a third of the radius, held between
    // 0 and 10: 6 gives 2, 100 would give 33 and is cut to 10, and -2 gives 0. NaN goes to the
    // upper limit in both.
    struct Case {
        double amount, radius;
        float written, blur;
    } const cases[] = {{5, 100, 1, 10}, {-7, -2, -1, 0}, {kNaN, kNaN, 1, 10}, {0.25, 6, 0.25f, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.amount);
        m_data.Highlights(c.amount), m_data.Shadows(c.amount), m_data.Clarity(c.amount);
        m_data.TransitionRadius(c.radius);
        (void)Realize();
        EXPECT_EQ(effect.Highlights(), c.written);
        EXPECT_EQ(effect.Shadows(), c.written);
        EXPECT_EQ(effect.Clarity(), c.written);
        EXPECT_EQ(effect.MaskBlurAmount(), c.blur);
    }
    EXPECT_FALSE(effect.SourceIsLinearGamma()) << "no other property is written";
}

TEST_F(HighlightsAndShadowsTest, DefaultsLeaveTheImageClampedToItsRange) {
    // Clamp of the effect of the clamped source; nothing else is made in the sRGB working space.
    const auto output = Realize();
    // Walks the chain back from the output: two colour matrices form the output clamp, then comes
    // the Win2D effect, then another colour matrix that clamps the input, then the source. The
    // casts fail if a link has another type.
    const auto restore = output.as<ColorMatrixEffect>();
    const auto normalize = restore.Source().as<ColorMatrixEffect>();
    EXPECT_EQ(rt::IUnknown(normalize.Source()), rt::IUnknown(Adjusted()));
    const auto inputClamp = Adjusted().as<HighlightsAndShadowsEffect>().Source().as<ColorMatrixEffect>();
    // An identity matrix with ClampOutput set does nothing but cut values to 0 to 1, which gives
    // the effect input within its range.
    EXPECT_TRUE(inputClamp.ClampOutput());
    EXPECT_EQ(inputClamp.ColorMatrix(), BuiltIn::kIdentityMatrix);
    EXPECT_EQ(rt::IUnknown(inputClamp.Source()), rt::IUnknown(m_source));
    // The excess and restore steps belong to the path without the clamp, and the two conversions
    // to a linear working space. Neither applies here, so their slots must stay empty.
    for (const auto* unused : {&m_made->ExcessSlot().Cache(), &m_made->RestoreSlot().Cache(),
                               &m_made->ToSrgbSlot().Cache(), &m_made->FromSrgbSlot().Cache()}) {
        EXPECT_FALSE(unused->HoldsOutput());
    }
    const auto p = Drawn(output, 2);
    ExpectPixelNear(p[0], {0.25, 0.5, 0.75, 1}, 1e-6);
    ExpectPixelNear(p[1], {1, 0, 0.5, 1}, 1e-6);

    // A reversed output range reaches the nested record as it is; the Clamp settles it.
    m_data.ClampOutputStart(0.8);
    // Start 0.8 now lies above end 0.2. The start wins: 0.25 and the -0.2 already cut to 0 both
    // come out just under 0.8, at about 0.7996. Swapping the two ends would have left 0.25 alone.
    m_data.ClampOutputEnd(0.2);
    const auto reversed = Drawn(Realize(), 2);
    EXPECT_EQ(m_made->OutputClamp().Record().ClampGreenStart(), 0.8);
    EXPECT_EQ(m_made->OutputClamp().Record().ClampBlueEnd(), 0.2);
    EXPECT_NEAR(reversed[0].r, 0.8 - 0.0003921568627450981, 1e-6);
    EXPECT_NEAR(reversed[1].g, 0.8 - 0.0003921568627450981, 1e-6);
}

TEST_F(HighlightsAndShadowsTest, WithoutTheClampWhatLiesOutsideIsCarriedPast) {
    // 1.5 comes out as the effect's value at 1 plus 0.5, -0.2 as its value at 0 minus 0.2.
    m_data.ClampOutput(false);
    m_data.Shadows(0.6);
    m_data.Highlights(-0.4);
    const auto output = Realize();
    // Here the output is a sum and not a clamp: the adjusted image plus the excess, with both
    // inputs counted in full.
    const auto restore = output.as<ArithmeticCompositeEffect>();
    EXPECT_EQ(restore.Source2Amount(), 1);
    // The factor -1 makes this step a subtraction, which leaves what the input clamp cut off.
    EXPECT_EQ(m_made->ExcessSlot().Cache().CachedOutput().as<ArithmeticCompositeEffect>().Source2Amount(), -1);
    // The effect's own curve is not recomputed here. Its output is drawn separately and used as
    // the base, so the test covers just the adding back.
    const auto adjusted = Drawn(Adjusted(), 2), p = Drawn(output, 2);
    // Without this check an effect that did nothing would pass the comparison below just as well.
    EXPECT_GT(adjusted[0].r, 0.26f) << "the effect lifts the shadows";
    for (int i = 0; i < 2; ++i) {
        const Pixel& in = m_pixels[i];
        // What lies beyond the range, with its sign: 1.5 gives 0.5, -0.2 gives -0.2, and 0.5 gives
        // 0.
        const auto excess = [](float v) { return v - std::clamp(v, 0.0f, 1.0f); };
        ExpectPixelNear(
            p[i], {adjusted[i].r + excess(in.r), adjusted[i].g + excess(in.g), adjusted[i].b + excess(in.b), 1}, 1e-6);
    }
    // With neutral settings the parts must add up to the source again: 1 + 0.5 and 0 - 0.2.
    m_data.Shadows(0), m_data.Highlights(0);
    const auto unchanged = Drawn(Realize(), 2);
    ExpectPixelNear(unchanged[1], {1.5, -0.2, 0.5, 1}, 1e-6);
}

TEST_F(HighlightsAndShadowsTest, ALinearWorkingSpaceGoesThroughSrgb) {
    // A colour profile, when set, decides over the plain colour space. The last case has to come
    // after converting ones, because it then also shows that the conversions kept from them are
    // dropped.
    struct Case {
        const char* what;
        CanvasColorSpace space;
        CanvasColorSpace profile;  // Custom: no profile
        bool converts;
    } const cases[] = {
        {"scRGB", CanvasColorSpace::ScRgb, CanvasColorSpace::Custom, true},
        {"an scRGB profile", CanvasColorSpace::Srgb, CanvasColorSpace::ScRgb, true},
        {"an sRGB profile over scRGB", CanvasColorSpace::ScRgb, CanvasColorSpace::Srgb, false},
    };
    m_data.ClampOutput(false);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const EffectRealizerOptions options = Options();
        // A 16-bit float holds -0.2 only to about 0.00005, which is coarser than the 1e-5 allowed
        // below.
        options.BufferPrecision(::Microsoft::Graphics::Canvas::CanvasBufferPrecision::Precision32Float);
        options.EffectProcessingColorSpace(c.space);
        if (c.profile != CanvasColorSpace::Custom)
            options.EffectProcessingColorProfile(ColorManagementProfile(c.profile));
        const auto output = Realize(options);
        const auto toSrgb = m_made->ToSrgbSlot().Cache().CachedOutput();
        EXPECT_EQ(bool(toSrgb), c.converts);
        EXPECT_EQ(m_made->FromSrgbSlot().HasCachedResources(), c.converts);
        if (c.converts) {
            const auto there = toSrgb.as<ColorManagementEffect>();
            EXPECT_EQ(there.SourceColorProfile().ColorSpace(), CanvasColorSpace::ScRgb);
            EXPECT_EQ(there.OutputColorProfile().ColorSpace(), CanvasColorSpace::Srgb);
            const auto back = m_made->FromSrgbSlot().Cache().CachedOutput().as<ColorManagementEffect>();
            EXPECT_EQ(back.SourceColorProfile().ColorSpace(), CanvasColorSpace::Srgb);
            // Nothing sits between the conversion and the Win2D effect, so the effect works
            // directly on sRGB values.
            EXPECT_EQ(rt::IUnknown(Adjusted().as<HighlightsAndShadowsEffect>().Source()), rt::IUnknown(there));
        }
        // At 0 the round trip through sRGB leaves the values, the excess added back in scRGB.
        const auto p = Drawn(output, 2);
        ExpectPixelNear(p[0], {0.25, 0.5, 0.75, 1}, 1e-5);
        ExpectPixelNear(p[1], {1.5, -0.2, 0.5, 1}, 1e-5);
    }

    // Without a device wrapper the conversions keep their default quality instead of failing.
    const EffectRealizerOptions linear = Options();
    linear.EffectProcessingColorSpace(CanvasColorSpace::ScRgb);
    // Clears what the loop left, so the conversions read below come from the call without a
    // device.
    m_made->ClearOutput(true);
    EXPECT_TRUE(
        m_made->ApplyEffectToImageSource(m_data.as<IEffectData>(), nullptr, m_source, nullptr, linear, true, nullptr));
    EXPECT_EQ(m_made->ToSrgbSlot().Cache().CachedOutput().as<ColorManagementEffect>().Quality(),
              ::Microsoft::Graphics::Canvas::Effects::ColorManagementEffectQuality::Normal);
}

// Follows the two alternative endings of the chain as the clamp goes off and on again. Effects of
// the ending not in use are closed, while the nested clamp's realizer and record live on.
TEST_F(HighlightsAndShadowsTest, SwitchingTheClampKeepsTheNestedPairAndClosesWhatGoes) {
    const auto clamped = Realize();
    const auto realizer = m_made->OutputClamp().Realizer();
    const auto record = m_made->OutputClamp().Record();
    ASSERT_TRUE(realizer);
    EXPECT_TRUE(m_made->HasCachedRealizedEffect(clamped, false));

    m_data.ClampOutput(false);
    const auto carried = Realize();
    // The handle still keeps the object alive, but the effect behind it was closed with the
    // switch, so even reading a property fails.
    EXPECT_EQ(CodeOf([&] { (void)clamped.as<ColorMatrixEffect>().ClampOutput(); }), RO_E_CLOSED);
    EXPECT_EQ(m_made->OutputClamp().Realizer(), realizer) << "kept for the next clamp";
    // The pair stays, but the effects it made are gone; keeping the realizer does not mean keeping
    // its output.
    EXPECT_FALSE(m_made->OutputClamp().HasCachedResources());
    const auto excess = m_made->ExcessSlot().Cache().CachedOutput().as<ArithmeticCompositeEffect>();

    m_data.ClampOutput(true);
    m_data.ClampOutputEnd(0.5);
    const auto again = Realize();
    EXPECT_EQ(m_made->OutputClamp().Realizer(), realizer);
    // The same record object is reused and updated, so the new end of 0.5 shows up in the handle
    // taken at the start. Blue goes in at 0.75 and comes out at 0.5.
    EXPECT_EQ(m_made->OutputClamp().Record(), record);
    EXPECT_EQ(record.ClampRedEnd(), 0.5);
    EXPECT_NEAR(Drawn(again, 2)[0].b, 0.5, 1e-6);
    EXPECT_FALSE(m_made->HasCachedRealizedEffect(carried, false)) << "the restore went";
    EXPECT_FALSE(m_made->HasCachedRealizedEffect(excess, false));
    // The excess step is closed as well as dropped from the cache, in the same way as the clamp
    // was before.
    EXPECT_EQ(CodeOf([&] { (void)excess.Source1Amount(); }), RO_E_CLOSED);

    // Cuts the link to the source image but keeps the effects, so a later call can wire them up
    // again.
    m_made->ClearOutputSource();
    EXPECT_FALSE(Adjusted().as<HighlightsAndShadowsEffect>().Source());
    EXPECT_TRUE(m_made->HasCachedResources());

    // Without keeping resources nothing stays cached, the nested clamp's neither.
    (void)Realize(nullptr, false);
    EXPECT_FALSE(m_made->HasCachedResources());
    EXPECT_EQ(m_made->OutputClamp().Realizer(), realizer);
}

}  // namespace
