// What each custom shader computes, drawn through Win2D: per class one table of pixel cases from
// the effect's formulas (expected values worked out in double precision beside the kernel, not
// by it), each drawn at 8-bit, half and float precision.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "component/Effects/Custom/CustomEffects.g.h"
#include "component/module/Module.h"
#include "platform/graphics/ValueReference.h"
#include "platform/runtime/Windows.Foundation.g.h"
#include "tests/platform/graphics/canvas/CanvasTestUtil.h"

namespace {

namespace Custom = OrvinellComponent::Effects::Custom;
using canvas_test::Pixel;
using Microsoft::Graphics::Canvas::CanvasBufferPrecision;
using Windows::Foundation::Numerics::Vector2;
using Windows::Foundation::Numerics::Vector3;
using Windows::Foundation::Numerics::Vector4;

// Wraps the raw factory pointer with take_ownership, so the reference handed out by the module is
// released when the factory goes out of scope at the return. The new instance is then queried for
// E.
template <typename E>
E Activate(std::u16string_view name) {
    const Windows::Foundation::IActivationFactory factory(OrvinellComponent::module::GetActivationFactoryForClass(name),
                                                          rt::take_ownership);
    return factory.ActivateInstance().as<E>();
}

// One row of a table: set configures a new effect, in fills the whole source image, and out is
// what the single pixel at (x, y) must become. Rows that leave x and y out read the top left
// pixel, which is the only one in a 1x1 image.
template <typename E>
struct Case {
    const char* what;
    std::function<void(const E&)> set;
    Pixel in, out;
    int x = 0, y = 0;  // the pixel read, in an image of Size() pixels of `in`
};

// What each precision leaves of a value: the 8-bit level, half's 11 bits, float's own
// (the kernels' powers and quotients are a few float ulps from the formulas).
bool Near(CanvasBufferPrecision precision, float got, float expected) {
    // The tolerance follows the format the effect renders in, not the target, which is always
    // float.
    switch (precision) {
        case CanvasBufferPrecision::Precision8UIntNormalized:
            // A normalized format can't hold values outside 0 to 1, so the expected value is
            // clamped and then moved to its nearest level: 0.5 becomes 128/255, about 0.50196. One
            // level of difference is still accepted, and the extra 1e-6 absorbs float error in the
            // comparison itself.
            return std::abs(got - std::round(std::clamp(expected, 0.0f, 1.0f) * 255.0f) / 255.0f) <=
                   1.0f / 255.0f + 1e-6f;
        case CanvasBufferPrecision::Precision16Float:
            // The error allowed grows with the value, as half's spacing does. The fixed 1e-4 keeps
            // expectations at or near zero from demanding an exact match.
            return std::abs(got - expected) <= std::abs(expected) * 1.5e-3f + 1e-4f;
        // Absolute 2e-5 up to magnitude 1 and relative beyond it, so an expected 60 may be off by
        // 0.0012.
        default: return std::abs(got - expected) <= std::max(1.0f, std::abs(expected)) * 2e-5f;
    }
}

// Runs every case at all three precisions, on a square image of size by size pixels. Effects whose
// result depends on position need a size above 1; for the others one pixel says everything.
template <typename E>
void DrawCases(std::u16string_view name, const std::vector<Case<E>>& cases, int size = 1) {
    const auto device = canvas_test::Device();
    for (const auto precision : {CanvasBufferPrecision::Precision8UIntNormalized,
                                 CanvasBufferPrecision::Precision16Float, CanvasBufferPrecision::Precision32Float}) {
        for (const auto& c : cases) {
            // The helper is shared by all the tables, so a failure needs the case's text and the
            // precision number to be traced to its row.
            SCOPED_TRACE(::testing::Message() << c.what << " at precision " << int(precision));
            // Each case gets a new effect, so a property set by one row can't leak into the next,
            // and a row that sets nothing really sees the defaults.
            const auto effect = Activate<E>(name);
            c.set(effect);
            effect.Source(canvas_test::SolidBitmap(device, size, size, c.in));
            // BufferPrecision belongs to the interface common to the custom effects, not to E,
            // hence the query.
            effect.template as<Custom::ICustomEffect>().BufferPrecision(
                graphics::ToReference(std::optional(precision)));
            // A float target adds no rounding or clamping of its own, so any loss seen in the
            // result comes from the effect's buffer precision.
            auto target = canvas_test::FloatTarget(device, size, size);
            auto session = target.CreateDrawingSession();
            session.DrawImage(effect.Effect());
            // The session is closed before the target is read, so that the drawing has been
            // submitted by then.
            session.Close();
            // Pixels come back row by row: in a 9 pixel wide image, (8, 4) is element 4 * 9 + 8 =
            // 44.
            const Pixel got = canvas_test::ReadFloats(target)[std::size_t(c.y * size + c.x)];
            EXPECT_TRUE(Near(precision, got.r, c.out.r) && Near(precision, got.g, c.out.g) &&
                        Near(precision, got.b, c.out.b) && Near(precision, got.a, c.out.a))
                << "got " << got.r << ", " << got.g << ", " << got.b << ", " << got.a;
        }
    }
}

TEST(CustomEffectPixels, Vibrance) {
    using E = Custom::CustomVibranceEffect;
    // The setter is returned and run later, inside DrawCases, so it captures the arguments by
    // value.
    auto with = [](float amount, bool skin) {
        return [=](const E& e) { e.Amount(amount), e.PreserveSkinTones(skin); };
    };
    // The results lie on a line through the input's grey. For {0.5, 0.4, 0.3} that grey is 0.4185
    // and the distance from it grows about 1.388 times, so red goes to 0.4185 + 1.388 * 0.0815 =
    // 0.5317. The skin tone rows use the same input twice: its red to green spread of 0.3 grows by
    // about 0.060 with PreserveSkinTones and by about 0.116 without. Out of range input is clamped
    // even at amount 0.
    DrawCases<E>(
        u"OrvinellComponent.Effects.Custom.CustomVibranceEffect",
        {
            {"a grey is left alone", with(1, true), {0.4f, 0.4f, 0.4f, 1}, {0.4f, 0.4f, 0.4f, 1}},
            {"amount 0 clamps", with(0, true), {1.5f, 0.5f, -0.5f, 2}, {1, 0.5f, 0, 1}},
            {"pure red has no weight", with(1, true), {1, 0, 0, 1}, {1, 0, 0, 1}},
            {"-1 collapses a weak colour",
             with(-1, false),
             {0.6f, 0.5f, 0.5f, 1},
             {0.5438511f, 0.5239414f, 0.5239414f, 1}},
            {"amount 1", with(1, false), {0.5f, 0.4f, 0.3f, 1}, {0.5316583f, 0.3928176f, 0.2539769f, 1}},
            {"amount 5 acts as 1", with(5, false), {0.5f, 0.4f, 0.3f, 1}, {0.5316583f, 0.3928176f, 0.2539769f, 1}},
            {"a skin tone gets half", with(1, true), {0.8f, 0.5f, 0.5f, 1}, {0.8421226f, 0.4820393f, 0.4820393f, 1}},
            {"the same without care", with(1, false), {0.8f, 0.5f, 0.5f, 1}, {0.881324f, 0.4653242f, 0.4653242f, 1}},
            {"towards yellow more", with(1, true), {0.8f, 0.7f, 0.4f, 1}, {0.8166615f, 0.7006885f, 0.3527695f, 1}},
            {"pulled back under 1", with(1, false), {1.0f, 0.9f, 0.2f, 1}, {1.0f, 0.9001888f, 0.2015101f, 1}},
            {"blue is no skin", with(0.5f, true), {0.2f, 0.3f, 0.9f, 1}, {0.1963839f, 0.2989946f, 0.9146582f, 1}},
        });
}

TEST(CustomEffectPixels, VignetteAtPixelCentres) {
    using E = Custom::CustomVignetteEffect;
    // The colour defaults to opaque black, so in most rows the result is just the source times one
    // minus the vignette's weight.
    auto with = [](float amount, float strength, Vector4 bounds, Vector4 color = {0, 0, 0, 1}) {
        return [=](const E& e) { e.Amount(amount), e.Strength(strength), e.SourceBounds(bounds), e.Color(color); };
    };
    // The bounds match the 9x9 image. Pixel (4, 4) has its centre at 4.5, exactly the middle of
    // the bounds, and so gets no vignette at all.
    const Vector4 whole{0, 0, 9, 9};
    const Pixel grey{0.5f, 0.5f, 0.5f, 1};
    // Pixel (8, 4) has its centre at 8.5, which is 4 / 4.5 = 0.8889 of the way to the edge.
    // Divided by the square root of 2, so that the corner counts as 1, this is a weight of 0.62854
    // on the linear ramp, and 0.5 * (1 - 0.62854) = 0.18573. The premultiplied colour is laid over
    // the source first: red 0.2 + 0.5 * (1 - 0.8) = 0.3, and 0.5 moved towards 0.3 by 0.62854 is
    // 0.37429.
    DrawCases<E>(
        u"OrvinellComponent.Effects.Custom.CustomVignetteEffect",
        {
            {"the centre stays", with(1, 0.5f, whole), grey, grey, 4, 4},
            {"amount 0 changes nothing", with(0, 0.5f, whole), grey, grey, 0, 0},
            {"linear ramp", with(1, 0.5f, whole), grey, {0.1857303f, 0.1857303f, 0.1857303f, 1}, 8, 4},
            {"strength 0 rises late", with(1, 0, whole), grey, {0.4951883f, 0.4951883f, 0.4951883f, 1}, 8, 4},
            {"strength -1 acts as 0", with(1, -1, whole), grey, {0.4951883f, 0.4951883f, 0.4951883f, 1}, 8, 4},
            {"strength 1 rises early", with(1, 1, whole), grey, {2.5e-05f, 2.5e-05f, 2.5e-05f, 1}, 8, 4},
            {"strength 2 acts as 1", with(1, 2, whole), grey, {2.5e-05f, 2.5e-05f, 2.5e-05f, 1}, 8, 4},
            {"a smaller amount", with(0.5f, 0.25f, whole), grey, {0.4576978f, 0.4576978f, 0.4576978f, 1}, 8, 4},
            {"a premultiplied colour",
             with(1, 0.5f, whole, {0.2f, 0.4f, 0.6f, 0.8f}),
             grey,
             {0.3742921f, 0.5f, 0.6257079f, 1},
             8,
             4},
            {"outside the bounds is the corner", with(0.3f, 0.5f, {1, 1, 7, 7}), grey, {0, 0, 0, 1}, 0, 0},
            {"default bounds: (0.5, 0.5) is the centre", with(0.5f, 0.5f, {0, 0, 1, 1}), grey, grey, 0, 0},
            {"default bounds: from 1 on the corner", with(0.5f, 0.5f, {0, 0, 1, 1}), grey, {0, 0, 0, 1}, 1, 1},
            {"zero width and height", with(0.5f, 0.5f, {0, 0, 0, 0}), grey, {0, 0, 0, 1}, 4, 4},
        },
        9);
}

// The pixels here are not RGB: the channels carry hue, saturation, lightness and alpha, with hue
// running from 0 to 1 for a full turn.
TEST(CustomEffectPixels, HueSaturationOverHsl) {
    using E = Custom::HueSaturationEffect;
    // The four numbers of the range are corners of a ramp up, a plateau and a ramp down. They are
    // measured from the centre in half turns, so a hue difference of 0.1 stands at 0.2.
    auto range0 = [](float centre, Vector4 range, Vector3 adjust) {
        return [=](const E& e) { e.HueRangeCenterHue0(centre), e.HueRange0(range), e.HslAdjust0(adjust); };
    };
    auto none = [](const E&) {};
    // With centre 0.95 and hue 0.05 the difference wraps to 0.1, at position 0.2, half way up the
    // ramp from 0 to 0.4; a saturation adjustment of 1 then gives 0.4 * 1.5 = 0.6. On the falling
    // side the weight is (0.5 - 0.2) / 0.5 = 0.6, hence 0.4 * 1.6 = 0.64. Hue adjustments count in
    // half turns too: 0.9 + 0.4 / 2 = 1.1 wraps to 0.1.
    DrawCases<E>(
        u"OrvinellComponent.Effects.Custom.HueSaturationEffect",
        {
            {"defaults change nothing", none, {0.3f, 0.5f, 0.6f, 1}, {0.3f, 0.5f, 0.6f, 1}},
            {"defaults clamp, and hue 1 is 0", none, {1.2f, -0.1f, 0.5f, 1.5f}, {0, 0, 0.5f, 1}},
            {"a centre of 0.95 reaches 0.05",
             range0(0.95f, {0, 0.4f, 0.4f, 1}, {0, 1, 0}),
             {0.05f, 0.4f, 0.5f, 1},
             {0.05f, 0.6f, 0.5f, 1}},
            {"as 0.05 reaches 0.15",
             range0(0.05f, {0, 0.4f, 0.4f, 1}, {0, 1, 0}),
             {0.15f, 0.4f, 0.5f, 1},
             {0.15f, 0.6f, 0.5f, 1}},
            {"falling side",
             range0(0.5f, {-1, -0.5f, 0, 0.5f}, {0, 1, 0}),
             {0.6f, 0.4f, 0.5f, 1},
             {0.6f, 0.64f, 0.5f, 1}},
            {"corners above 1 select nothing",
             range0(0, {1.5f, 1.6f, 1.7f, 1.8f}, {0.5f, 1, 1}),
             {0.3f, 0.4f, 0.5f, 1},
             {0.3f, 0.4f, 0.5f, 1}},
            {"the hue wraps", range0(0, {-1, -1, 1, 1}, {0.4f, 0, 0}), {0.9f, 0.4f, 0.5f, 1}, {0.1f, 0.4f, 0.5f, 1}},
            {"and below 0", range0(0, {-1, -1, 1, 1}, {-0.4f, 0, 0}), {0.1f, 0.4f, 0.5f, 1}, {0.9f, 0.4f, 0.5f, 1}},
            {"lightness +1 is white", range0(0, {-1, -1, 1, 1}, {0, 0, 1}), {0.3f, 0.5f, 0.4f, 1}, {0.3f, 0, 1, 1}},
            {"lightness -1 is black", range0(0, {-1, -1, 1, 1}, {0, 0, -1}), {0.3f, 0.5f, 0.4f, 1}, {0.3f, 0, 0, 1}},
            {"white stays saturated", range0(0, {-1, -1, 1, 1}, {0, 0, 1}), {0.3f, 0.5f, 1, 1}, {0.3f, 0.5f, 1, 1}},
            {"chroma kept at a new lightness",
             range0(0, {-1, -1, 1, 1}, {0, 0, 0.5f}),
             {0.3f, 0.5f, 0.4f, 1},
             {0.3f, 1.0f / 3.0f, 0.7f, 1}},
            {"ranges add up",
             [](const E& e) {
                 // Both ranges keep their default centre and corners. The two adjustments sum
                 // before they are applied: 0.4 * (1 + 0.25 + 0.25) = 0.6, not 0.4 * 1.25 * 1.25 =
                 // 0.625.
                 e.HslAdjust0({0, 0.25f, 0}), e.HslAdjust1({0, 0.25f, 0});
             },
             {0.3f, 0.4f, 0.5f, 1},
             {0.3f, 0.6f, 0.5f, 1}},
        });
}

TEST(CustomEffectPixels, IdentityPassesEveryValue) {
    using E = Custom::IdentityEffect;
    // The out of range row must survive unchanged at half and float precision. At 8 bits Near
    // clamps the expectation, so -0.5 is compared as 0 and 2 as 1.
    DrawCases<E>(u"OrvinellComponent.Effects.Custom.IdentityEffect",
                 {
                     {"in range", [](const E&) {}, {0.25f, 0.5f, 0.75f, 1}, {0.25f, 0.5f, 0.75f, 1}},
                     {"out of range", [](const E&) {}, {-0.5f, 1.5f, 2, 0.7f}, {-0.5f, 1.5f, 2, 0.7f}},
                 });
}

TEST(CustomEffectPixels, LevelsOnEveryChannel) {
    using E = Custom::LevelsEffect;
    // Sets all four channels alike, alpha included, so that a single grey-like value per row
    // checks every channel's own set of properties.
    auto with = [](Vector2 start, Vector2 end, float gamma, bool clamp = false, bool disable = false) {
        return [=](const E& e) {
            e.RedStartPointMapping(start), e.RedEndPointMapping(end), e.RedInverseGamma(gamma), e.RedDisable(disable);
            e.GreenStartPointMapping(start), e.GreenEndPointMapping(end), e.GreenInverseGamma(gamma),
                e.GreenDisable(disable);
            e.BlueStartPointMapping(start), e.BlueEndPointMapping(end), e.BlueInverseGamma(gamma),
                e.BlueDisable(disable);
            e.AlphaStartPointMapping(start), e.AlphaEndPointMapping(end), e.AlphaInverseGamma(gamma),
                e.AlphaDisable(disable);
            // Clamping is one switch for the whole effect, not one per channel.
            e.ClampOutput(clamp);
        };
    };
    auto all = [](float v) { return Pixel{v, v, v, v}; };
    // X is the input point and Y the output it maps to: 0.2 becomes 0 and 0.8 becomes 1.
    const Vector2 s{0.2f, 0}, e{0.8f, 1};
    // The line isn't cut off at its points: 0.9 gives (0.9 - 0.2) / 0.6 = 7/6 unless the output is
    // clamped. When the end is not above the start, the width is taken as 0.000001, so 0.5001
    // lands near 0.2 + 0.6 * 100 = 60.2. That expectation is computed from the same float 0.5001f,
    // because the tiny width magnifies its rounding a million times. A disabled channel skips
    // mapping and gamma but not the clamp.
    DrawCases<E>(u"OrvinellComponent.Effects.Custom.LevelsEffect",
                 {
                     {"defaults: identity", [](const E&) {}, {-0.5f, 0.3f, 1.7f, 1}, {-0.5f, 0.3f, 1.7f, 1}},
                     {"middle", with(s, e, 1), all(0.5f), all(0.5f)},
                     {"start", with(s, e, 1), all(0.2f), all(0)},
                     {"end", with(s, e, 1), all(0.8f), all(1)},
                     {"above the end the line goes on", with(s, e, 1), all(0.9f), all(7.0f / 6.0f)},
                     {"below the start too", with(s, e, 1), all(0.1f), all(-1.0f / 6.0f)},
                     {"clamped above", with(s, e, 1, true), all(0.9f), all(1)},
                     {"clamped below", with(s, e, 1, true), all(0.1f), all(0)},
                     {"inverse gamma 2", with(s, e, 2), all(0.5f), all(0.25f)},
                     {"inverse gamma 0.5", with(s, e, 0.5f), all(0.5f), all(0.70710678f)},
                     {"an empty range at its point", with({0.5f, 0.2f}, {0.5f, 0.8f}, 1), all(0.5f), all(0.2f)},
                     {"an empty range is steep", with({0.5f, 0.2f}, {0.4f, 0.8f}, 1), all(0.5001f),
                      all(0.2f + 0.6f * ((0.5001f - 0.5f) / 0.000001f))},
                     {"inverted output", with({0, 1}, {1, 0}, 1), all(0.25f), all(0.75f)},
                     {"disabled keeps its value", with(s, e, 2, false, true), all(1.5f), all(1.5f)},
                     {"but is clamped", with(s, e, 2, true, true), all(1.5f), all(1)},
                 });
}

TEST(CustomEffectPixels, SrgbToScRgbBothWays) {
    using E = Custom::SrgbToScRgbEffect;
    auto decode = [](const E& e) { e.Invert(false); };
    auto encode = [](const E& e) { e.Invert(true); };
    // Up to the threshold the curve is a straight line of slope 12.92, so 0.04045 / 12.92 =
    // 0.0031308, and negatives stay on that line. Above 1 the power curve simply goes on: ((2 +
    // 0.055) / 1.055) ^ 2.4 = 4.95385. Alpha passes through in both directions.
    DrawCases<E>(
        u"OrvinellComponent.Effects.Custom.SrgbToScRgbEffect",
        {
            {"decode the middle", decode, {0.5f, 0.5f, 0.5f, 0.5f}, {0.21404114f, 0.21404114f, 0.21404114f, 0.5f}},
            {"decode negatives linearly", decode, {-0.5f, 0, 1, 1}, {-0.5f / 12.92f, 0, 1, 1}},
            {"decode above 1", decode, {2, 2, 2, 1}, {4.9538458f, 4.9538458f, 4.9538458f, 1}},
            {"decode at the threshold",
             decode,
             {0.04045f, 0.04045f, 0.04045f, 1},
             {0.0031308050f, 0.0031308050f, 0.0031308050f, 1}},
            {"encode the middle", encode, {0.21404114f, 0.21404114f, 0.21404114f, 0.25f}, {0.5f, 0.5f, 0.5f, 0.25f}},
            {"encode at the threshold",
             encode,
             {0.0031308f, 0.0031308f, 0.0031308f, 1},
             {0.040449936f, 0.040449936f, 0.040449936f, 1}},
            {"encode negatives linearly", encode, {-0.01f, 0, 1, 1}, {-0.1292f, 0, 1, 1}},
        });
}

TEST(CustomEffectPixels, ReinhardFrom800To80Nits) {
    using E = Custom::ReinhardToneMapEffect;
    auto with = [](float in, float out) {
        return [=](const E& e) { e.InputMaxLuminance(in), e.OutputMaxLuminance(out); };
    };
    // Luminances are in units of 80 nits, so 800 and 80 mean 10 and 1. The gain is (1 + L / 100) /
    // (1 + L): for L = 1 that is 1.01 / 2 = 0.505, for L = 10 it is 1.1 / 11, which brings 10 down
    // to 1. Input above the source maximum is not clamped, so 20 gives 1.142857. Coloured input
    // gets one gain, about 0.46485, for all three channels.
    DrawCases<E>(u"OrvinellComponent.Effects.Custom.ReinhardToneMapEffect",
                 {
                     {"the source maximum lands on the target's", with(800, 80), {10, 10, 10, 1}, {1, 1, 1, 1}},
                     {"luminance 1", with(800, 80), {1, 1, 1, 1}, {0.505f, 0.505f, 0.505f, 1}},
                     {"luminance 20", with(800, 80), {20, 20, 20, 1}, {1.1428571f, 1.1428571f, 1.1428571f, 1}},
                     {"black stays", with(800, 80), {0, 0, 0, 0.5f}, {0, 0, 0, 0.5f}},
                     {"channels keep their ratios",
                      with(800, 80),
                      {2, 1, 0.5f, 1},
                      {2 * 0.46485182f, 0.46485182f, 0.5f * 0.46485182f, 1}},
                     {"equal maxima change nothing", with(400, 400), {3, 2, 1, 0.5f}, {3, 2, 1, 0.5f}},
                 });
}

// Decoding then encoding gives every value back, in range or not.
TEST(CustomEffectPixels, SrgbDecodeThenEncodeRoundTrips) {
    std::vector<Pixel> values;
    for (int i = 0; i <= 400; ++i) {
        // Covers -1 to 3 in steps of 0.01. Blue is a hundredth of that, -0.01 to 0.03, and so
        // samples the straight part of the curve near black much more finely than red does.
        const float v = -1.0f + float(i) / 100.0f;
        values.push_back({v, v * 0.5f, v * 0.01f, 0.75f});
    }
    const auto device = canvas_test::Device();
    // Left at its defaults, because a new effect decodes; only the second one is inverted.
    const auto decode = Activate<Custom::SrgbToScRgbEffect>(u"OrvinellComponent.Effects.Custom.SrgbToScRgbEffect");
    const auto encode = Activate<Custom::SrgbToScRgbEffect>(u"OrvinellComponent.Effects.Custom.SrgbToScRgbEffect");
    decode.Source(canvas_test::FloatBitmap(device, int(values.size()), 1, values));
    encode.Invert(true);
    // Chains the two effects, so a single draw evaluates both and no bitmap is stored in between
    // by the test.
    encode.Source(decode.Effect());
    auto target = canvas_test::FloatTarget(device, int(values.size()), 1);
    auto session = target.CreateDrawingSession();
    session.DrawImage(encode.Effect());
    session.Close();
    const auto back = canvas_test::ReadFloats(target);
    // The tolerance scales with red, the largest channel: 4e-6 up to 1 and 1.2e-5 at 3.
    for (std::size_t i = 0; i < values.size(); ++i)
        canvas_test::expectNear(back[i], values[i], 4e-6f * std::max(1.0f, std::abs(values[i].r)));
}

}  // namespace
