/*
 * Checks the blend, composite and arithmetic composite nodes by drawing small images and comparing
 * the pixels with formulas written out here or with hand-worked values. Small builders wire the
 * sources into a node, and reading a pixel or a region is what makes the node render. Pixels held
 * in images are premultiplied, whereas the blend formulas take straight colour, so the tests
 * convert on the way in. In both builders source 0 is the bottom image: the background of a blend
 * and the destination of a composite.
 */
#include <functional>

#include "RenderTestUtil.h"

#include "platform/graphics/render/effects/ArithmeticCompositeNode.h"
#include "platform/graphics/render/effects/BlendNode.h"
#include "platform/graphics/render/effects/ColorSourceNode.h"
#include "platform/graphics/render/effects/CompositeNode.h"
#include "platform/graphics/render/effects/CropNode.h"

namespace gfx::render::test {
namespace {

// Wires the background to source 0 and the foreground to source 1. The order matters because many
// modes are not symmetric: Subtract, for one, gives background minus foreground.
std::shared_ptr<BlendNode> blend(ImagePtr background, ImagePtr foreground, BlendMode mode) {
    auto b = std::make_shared<BlendNode>();
    b->setSource(0, std::move(background));
    b->setSource(1, std::move(foreground));
    b->setProperty(BlendNode::kMode, std::uint32_t(mode));
    return b;
}

// Direct2D's basic blend on straight colour: alpha aF + aB - aF aB, and premultiplied colour
// F (1 - aB) + B (1 - aF) + aF aB f(F, B) per channel.
Pixel basicBlend(const Pixel& fs, const Pixel& bs, const std::function<double(double, double)>& f) {
    // Takes straight channels and returns a premultiplied one. Multiply with foreground 0.3 at
    // alpha 0.6 over background 0.8 at alpha 0.75 gives 0.3 x 0.6 x 0.25 + 0.8 x 0.75 x 0.4 + 0.45
    // x 0.24 = 0.393.
    auto channel = [&](float fc, float bc) {
        return float(double(fc) * fs.a * (1 - bs.a) + double(bc) * bs.a * (1 - fs.a) + double(fs.a) * bs.a * f(fc, bc));
    };
    // The alpha does not depend on the mode: 0.6 over 0.75 gives 1.35 - 0.45 = 0.9.
    return {channel(fs.r, bs.r), channel(fs.g, bs.g), channel(fs.b, bs.b), fs.a + bs.a - fs.a * bs.a};
}

// A point-wise layer whose source reaches past it (a crop of an endless source) is transparent
// beyond its bounds when a blend asks it for a wider tile.
TEST(Blend, ACroppedEndlessLayerShowsOnlyInsideItsCrop) {
    // The flood has no bounds of its own, so the crop alone limits where the foreground may show.
    auto flood = std::make_shared<ColorSourceNode>();
    flood->setProperty(ColorSourceNode::kColorHdr, Vector4{0.5f, 0.25f, 1, 1});
    auto crop = std::make_shared<CropNode>();
    crop->setSource(0, flood);
    // The rectangle holds edges, not a size: left 4, top 0, right 8, bottom 4. That is why x = 8
    // is checked as outside below and x = 7 as the last column inside.
    crop->setProperty(CropNode::kSourceRectangle, Vector4{4, 0, 8, 4});
    // Multiply over opaque white returns the foreground's own colour, and white where the
    // foreground is transparent, so each pixel tells directly whether the crop covered it.
    auto layered = blend(solid(12, 4, {1, 1, 1, 1}), crop, BlendMode::Multiply);
    for (int x : {0, 3, 8, 11}) expectNear(pixelAt(*layered, x, 1), {1, 1, 1, 1}, 0, "outside the crop");
    // 0.5 x 255 = 127.5 lies between two byte values, so the tolerance of one 8-bit step admits a
    // result that passed through bytes.
    for (int x : {4, 7}) expectNear(pixelAt(*layered, x, 1), {0.5f, 0.25f, 1, 1}, 1.0f / 255, "inside the crop");
}

// Draws one pair of partly transparent colours in each listed mode and compares with the same
// formula in double. Dissolve and the modes that mix whole colours do not fit a per-channel
// formula and have their own tests.
TEST(Blend, EverySeparableModeFollowsItsFormulaWithAlphaOnBothSides) {
    struct Case {
        BlendMode mode;
        // Several formulas divide by f, by 1 - f or by twice either. The foreground channels used
        // below are 0.3, 0.7 and 0.55, so no divisor is zero.
        std::function<double(double, double)> f;  // f(foreground, background), straight
    } cases[] = {
        {BlendMode::Multiply, [](double f, double b) { return f * b; }},
        {BlendMode::Screen, [](double f, double b) { return f + b - f * b; }},
        {BlendMode::Darken, [](double f, double b) { return std::min(f, b); }},
        {BlendMode::Lighten, [](double f, double b) { return std::max(f, b); }},
        {BlendMode::ColorBurn, [](double f, double b) { return 1 - std::min(1.0, (1 - b) / f); }},
        {BlendMode::LinearBurn, [](double f, double b) { return std::max(0.0, f + b - 1); }},
        {BlendMode::ColorDodge, [](double f, double b) { return std::min(1.0, b / (1 - f)); }},
        {BlendMode::LinearDodge, [](double f, double b) { return std::min(1.0, f + b); }},
        {BlendMode::Overlay, [](double f, double b) { return b < 0.5 ? 2 * f * b : 1 - 2 * (1 - f) * (1 - b); }},
        {BlendMode::SoftLight,
         [](double f, double b) {
             // Both halves meet at f = 0.5, where each reduces to b.
             return f <= 0.5 ? 2 * f * b + b * b * (1 - 2 * f) : 2 * b * (1 - f) + std::sqrt(b) * (2 * f - 1);
         }},
        {BlendMode::HardLight, [](double f, double b) { return f < 0.5 ? 2 * f * b : 1 - 2 * (1 - f) * (1 - b); }},
        {BlendMode::VividLight,
         [](double f, double b) {
             // Foreground 0.3 over 0.8 takes the burn half, 1 - 0.2 / 0.6 = 0.667; foreground 0.7
             // over 0.25 takes the dodge half, 0.25 / 0.6 = 0.417.
             return f < 0.5 ? 1 - std::min(1.0, (1 - b) / (2 * f)) : std::min(1.0, b / (2 - 2 * f));
         }},
        {BlendMode::LinearLight, [](double f, double b) { return std::clamp(b + 2 * f - 1, 0.0, 1.0); }},
        {BlendMode::PinLight, [](double f, double b) { return f < 0.5 ? std::min(b, 2 * f) : std::max(b, 2 * f - 1); }},
        {BlendMode::HardMix, [](double f, double b) { return f + b >= 1 ? 1.0 : 0.0; }},
        {BlendMode::Difference, [](double f, double b) { return std::fabs(f - b); }},
        {BlendMode::Exclusion, [](double f, double b) { return f + b - 2 * f * b; }},
        {BlendMode::Subtract, [](double f, double b) { return std::max(0.0, b - f); }},
        {BlendMode::Division, [](double f, double b) { return std::min(1.0, b / f); }},
    };
    // Channels on both sides of 1/2 and of each other, so every branch of a mode is taken.
    const Pixel fs{0.3f, 0.7f, 0.55f, 0.6f}, bs{0.8f, 0.25f, 0.4f, 0.75f};
    // The images get premultiplied colours, while basicBlend below gets the straight ones and does
    // its own weighting by alpha.
    auto fg = solid(4, 3, premultiply(fs)), bg = solid(4, 3, premultiply(bs));
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.mode));
        expectNear(pixelAt(*blend(bg, fg, c.mode), 1, 1), basicBlend(fs, bs, c.f), 2e-6f);
    }
}

// These modes work on the whole colour, so expected pixels are listed instead of a channel
// formula. For Color, the foreground's luminosity is 0.18 + 0.236 + 0.022 = 0.438 and the
// background's 0.5, so 0.062 is added to each foreground channel, giving 0.662, 0.462, 0.262.
TEST(Blend, NonSeparableModesMixHueSaturationAndLuminosity) {
    // Opaque pairs whose results are worked out by hand with luminosity 0.3 R + 0.59 G + 0.11 B.
    struct Case {
        BlendMode mode;
        // For Saturation, the background 0.8, 0.4, 0.2 is stretched to the foreground's range of
        // 0.3, giving 0.3, 0.1, 0 with luminosity 0.149. Adding 0.349 restores the background's
        // 0.498 and yields 0.649, 0.449, 0.349. A grey background has no range to stretch, so Hue
        // leaves it grey.
        Pixel foreground, background, expected;
    } cases[] = {
        {BlendMode::Luminosity, {0.2f, 0.2f, 0.2f, 1}, {0.5f, 0.5f, 0.5f, 1}, {0.2f, 0.2f, 0.2f, 1}},
        {BlendMode::Color, {0.6f, 0.4f, 0.2f, 1}, {0.5f, 0.5f, 0.5f, 1}, {0.662f, 0.462f, 0.262f, 1}},
        {BlendMode::Hue, {0.6f, 0.4f, 0.2f, 1}, {0.5f, 0.5f, 0.5f, 1}, {0.5f, 0.5f, 0.5f, 1}},
        {BlendMode::Saturation, {0.5f, 0.3f, 0.2f, 1}, {0.8f, 0.4f, 0.2f, 1}, {0.649f, 0.449f, 0.349f, 1}},
        // A bright red (0.34) is darker than a dull green (0.418).
        {BlendMode::DarkerColor, {0.9f, 0.1f, 0.1f, 1}, {0.3f, 0.5f, 0.3f, 1}, {0.9f, 0.1f, 0.1f, 1}},
        {BlendMode::LighterColor, {0.9f, 0.1f, 0.1f, 1}, {0.3f, 0.5f, 0.3f, 1}, {0.3f, 0.5f, 0.3f, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.mode));
        expectNear(pixelAt(*blend(solid(2, 2, c.background), solid(2, 2, c.foreground), c.mode), 0, 0), c.expected,
                   2e-6f);
    }
    // With alpha, the mixed colour enters with weight aF aB.
    const Pixel fs{0.6f, 0.4f, 0.2f, 0.5f}, bs{0.5f, 0.5f, 0.5f, 0.8f};
    const Pixel got =
        pixelAt(*blend(solid(2, 2, premultiply(bs)), solid(2, 2, premultiply(fs)), BlendMode::Color), 0, 0);
    // The Color result for the same straight colours in the table above; its alpha is not used.
    const Pixel mixed{0.662f, 0.462f, 0.262f, 0};
    // basicBlend hands over one channel at a time without saying which, so the lambda recognises
    // it by the foreground value. This needs three different foreground channels, and the exact
    // comparison holds because a float widens to double unchanged.
    expectNear(
        got, basicBlend(fs, bs, [&](double f, double) { return f == 0.6f   ? mixed.r
                                                               : f == 0.4f ? mixed.g
                                                                           : mixed.b; }),
        2e-6f);
}

// Where one side is fully transparent the weight aF aB is zero, so the mode's formula drops out
// and the other side must come through.
TEST(Blend, TransparentSidesLeaveTheOtherAndBoundsAreTheUnion) {
    auto image = pattern(9, 7);
    const auto pixels = readColors(*image, {0, 0, 9, 7});
    auto clear = solid(9, 7, {});
    // Walks the modes by number, which relies on the enumeration running from 0 to kBlendModeCount
    // - 1 without gaps.
    for (std::uint32_t mode = 0; mode < kBlendModeCount; ++mode) {
        SCOPED_TRACE(mode);
        const auto over = readColors(*blend(clear, image, BlendMode(mode)), {0, 0, 9, 7});
        const auto under = readColors(*blend(image, clear, BlendMode(mode)), {0, 0, 9, 7});
        for (std::size_t i = 0; i < pixels.size(); ++i) {
            // Dissolve is left out with the image on top, since it decides per pixel whether to
            // show the foreground and need not return a partly transparent one as it is. With a
            // clear foreground it must still leave the background alone.
            if (BlendMode(mode) != BlendMode::Dissolve) expectNear(over[i], pixels[i], 1e-6f);
            expectNear(under[i], pixels[i], 1e-6f);
        }
    }
    // Neither image contains the other, 10 x 4 against 3 x 12, so the union 10 x 12 differs from
    // both.
    auto wide = blend(solid(10, 4, {1, 1, 1, 1}), floatBitmap(3, 12, std::vector<Pixel>(36)), BlendMode::Screen);
    EXPECT_EQ(wide->bounds(), (RectF{0, 0, 10, 12}));
}

TEST(Blend, DissolveShowsTheForegroundAtItsAlphaWhateverTheTiling) {
    // The red foreground has alpha 0.25 and the blue background is opaque, so the two possible
    // outcomes are easy to tell apart.
    auto b = blend(solid(128, 64, {0, 0, 1, 1}), solid(128, 64, premultiply({1, 0, 0, 0.25f})), BlendMode::Dissolve);
    const RectI all{0, 0, 128, 64};
    const auto got = readColors(*b, all);
    int shown = 0;
    for (const Pixel& p : got) {
        // A shown foreground pixel comes out at full strength, not at its alpha; a mixture of red
        // and blue would fail here.
        ASSERT_TRUE(p == (Pixel{1, 0, 0, 1}) || p == (Pixel{0, 0, 1, 1}));
        shown += p.r == 1;
    }
    // Of 8192 pixels, between 1885 and 2211 must be red.
    EXPECT_NEAR(double(shown) / double(got.size()), 0.25, 0.02);
    // Tiles of 13 x 7 do not line up with the image's size, so equality holds only if a pixel's
    // choice does not depend on the tile it is drawn in.
    EXPECT_EQ(readColors(*b, all, {13, 7, std::nullopt}), got);
}

TEST(Blend, ModesOutsideTheEnumerationFail) {
    BlendNode b;
    EXPECT_EQ(b.property(BlendNode::kMode), PropertyValue(std::uint32_t(BlendMode::Multiply)));
    // The count is the first number past the last mode. It is refused when set, before anything is
    // drawn.
    EXPECT_EQ(CodeOf([&] { b.setProperty(BlendNode::kMode, std::uint32_t(kBlendModeCount)); }), E_INVALIDARG);
}

// Sources are listed bottom first: source 0 is the initial destination and each later one is
// composited onto the result so far.
std::shared_ptr<CompositeNode> composite(std::vector<ImagePtr> sources, CompositeMode mode) {
    auto c = std::make_shared<CompositeNode>();
    c->setSourceCount(std::uint32_t(sources.size()));
    for (std::uint32_t i = 0; i < sources.size(); ++i) c->setSource(i, sources[i]);
    c->setProperty(CompositeNode::kMode, std::uint32_t(mode));
    return c;
}

TEST(Composite, EveryModeFollowsPorterDuffOverTheOverlap) {
    // Both colours are already premultiplied, each channel being at most its alpha, so they go
    // into the images unchanged.
    const Pixel d{0.3f, 0.2f, 0.1f, 0.6f}, s{0.1f, 0.35f, 0.2f, 0.4f};
    // Result = s Fa + d Fb (Porter and Duff, 1984), MaskInvert as Direct2D defines it.
    struct Case {
        CompositeMode mode;
        // Weights of the source and of the destination. SourceOver in red gives 0.1 x 1 + 0.3 x
        // 0.6 = 0.28, and in alpha 0.4 + 0.6 x 0.6 = 0.76.
        float fa, fb;
    } cases[] = {
        {CompositeMode::SourceOver, 1, 1 - s.a},
        {CompositeMode::DestinationOver, 1 - d.a, 1},
        {CompositeMode::SourceIn, d.a, 0},
        {CompositeMode::DestinationIn, 0, s.a},
        {CompositeMode::SourceOut, 1 - d.a, 0},
        {CompositeMode::DestinationOut, 0, 1 - s.a},
        {CompositeMode::SourceAtop, d.a, 1 - s.a},
        {CompositeMode::DestinationAtop, 1 - d.a, s.a},
        {CompositeMode::Xor, 1 - d.a, 1 - s.a},
        {CompositeMode::Add, 1, 1},
        {CompositeMode::Copy, 1, 0},
        {CompositeMode::BoundedCopy, 1, 0},
    };
    auto dst = solid(6, 6, d), src = solid(6, 6, s);
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.mode));
        expectNear(pixelAt(*composite({dst, src}, c.mode), 2, 3),
                   {s.r * c.fa + d.r * c.fb, s.g * c.fa + d.g * c.fb, s.b * c.fa + d.b * c.fb, s.a * c.fa + d.a * c.fb},
                   1e-6f);
    }
    // Tested apart from the table because the source's weight here is one minus the destination's
    // colour and differs per channel: red is 0.1 x 0.7 + 0.3 x 0.6 = 0.25.
    expectNear(pixelAt(*composite({dst, src}, CompositeMode::MaskInvert), 2, 3),
               {s.r * (1 - d.r) + d.r * (1 - s.a), s.g * (1 - d.g) + d.g * (1 - s.a), s.b * (1 - d.b) + d.b * (1 - s.a),
                s.a + d.a * (1 - s.a)},
               1e-6f);
}

TEST(Composite, SourcesFoldInOrderAndBoundsFollowTheMode) {
    const Pixel red{0.5f, 0, 0, 0.5f}, green{0, 0.5f, 0, 0.5f}, blue{0, 0, 1, 1};
    // The three images share the origin and shrink from 8 to 4 to 2 pixels, so a point's position
    // decides how many layers cover it.
    auto a = solid(8, 8, red), b = floatBitmap(4, 4, std::vector<Pixel>(16, green)),
         c = floatBitmap(2, 2, std::vector<Pixel>(4, blue));
    auto over = composite({a, b, c}, CompositeMode::SourceOver);
    expectNear(pixelAt(*over, 1, 1), blue, 0);
    // Only a and b reach (3, 3): half-transparent green over red leaves red 0.5 x 0.5 = 0.25 and
    // alpha 0.5 + 0.25 = 0.75.
    expectNear(pixelAt(*over, 3, 3), {0.25f, 0.5f, 0, 0.75f}, 1e-6f);
    expectNear(pixelAt(*over, 6, 6), red, 0);
    EXPECT_EQ(over->bounds(), (RectF{0, 0, 8, 8}));
    // The bounds shrink where a mode cannot leave anything outside one of the images: SourceIn
    // needs both, and DestinationOut keeps only parts of the destination.
    EXPECT_EQ(composite({a, b}, CompositeMode::SourceIn)->bounds(), (RectF{0, 0, 4, 4}));
    EXPECT_EQ(composite({b, a}, CompositeMode::DestinationOut)->bounds(), (RectF{0, 0, 4, 4}));
    EXPECT_EQ(composite({b, a}, CompositeMode::Copy)->bounds(), (RectF{0, 0, 8, 8}));
    EXPECT_TRUE(std::make_shared<CompositeNode>()->bounds().empty());
    // Bounded copy replaces the destination only inside the source's bounds.
    auto bounded = composite({a, b}, CompositeMode::BoundedCopy);
    expectNear(pixelAt(*bounded, 2, 2), green, 0);
    expectNear(pixelAt(*bounded, 5, 5), red, 0);
    // One source is that source; dropping sources shrinks the list.
    over->setSourceCount(1);
    EXPECT_EQ(readColors(*over, {0, 0, 8, 8}), readColors(*a, {0, 0, 8, 8}));
}

TEST(ArithmeticComposite, TheCoefficientsWeighTheProductEachSourceAndAnOffset) {
    const Pixel p{0.2f, 0.4f, 0.6f, 0.8f}, q{0.5f, 0.25f, 0.1f, 0.5f};
    auto node = std::make_shared<ArithmeticCompositeNode>();
    node->setSource(0, solid(3, 3, p));
    node->setSource(1, solid(3, 3, q));
    expectNear(pixelAt(*node, 1, 1), {p.r * q.r, p.g * q.g, p.b * q.b, p.a * q.a}, 1e-7f);  // the default product
    // All four differ, so two swapped coefficients would change the result.
    const float c1 = 0.5f, c2 = 2, c3 = -1, c4 = 0.1f;
    node->setProperty(ArithmeticCompositeNode::kMultiplyAmount, c1);
    node->setProperty(ArithmeticCompositeNode::kSource1Amount, c2);
    node->setProperty(ArithmeticCompositeNode::kSource2Amount, c3);
    node->setProperty(ArithmeticCompositeNode::kOffset, c4);
    // Applied to premultiplied channels and to alpha alike. Alpha here is 0.5 x 0.8 x 0.5 + 2 x
    // 0.8 - 0.5 + 0.1 = 1.4.
    auto f = [&](float a, float b) { return c1 * a * b + c2 * a + c3 * b + c4; };
    // Float precision is needed because blue (1.23) and alpha come out above 1, which a normalised
    // 8-bit buffer cannot hold.
    expectNear(pixelAt(*node, 1, 1, {256, 128, BufferPrecision::Precision32Float}),
               {f(p.r, q.r), f(p.g, q.g), f(p.b, q.b), f(p.a, q.a)}, 1e-6f);
    node->setProperty(ArithmeticCompositeNode::kClampOutput, true);
    EXPECT_EQ(pixelAt(*node, 1, 1, {256, 128, BufferPrecision::Precision32Float}).a, 1.0f);  // 1.55 clamped
}

}  // namespace
}  // namespace gfx::render::test
