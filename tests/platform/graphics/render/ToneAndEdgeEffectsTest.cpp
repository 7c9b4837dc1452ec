#include <numbers>

#include "RenderTestUtil.h"

#include "platform/graphics/render/effects/EdgeDetectionNode.h"
#include "platform/graphics/render/effects/EmbossNode.h"
#include "platform/graphics/render/effects/GaussianBlurNode.h"
#include "platform/graphics/render/effects/HighlightsAndShadowsNode.h"

namespace gfx::render::test {
namespace {

// Opaque grey columns: 0 left of `step`, 1 from it on.
std::shared_ptr<Bitmap> stepImage(int w, int h, int step, float alpha = 1) {
    std::vector<Pixel> px;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            px.push_back(premultiply({x < step ? 0.0f : 1.0f, x < step ? 0.0f : 1.0f, x < step ? 0.0f : 1.0f, alpha}));
    return floatBitmap(w, h, px);
}

TEST(Emboss, IsMidGreyPlusTheLuminanceSlopeTowardsTheLight) {
    // A ramp of grey x / 10: the central difference along x is 0.1 everywhere inside.
    std::vector<Pixel> px;
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 11; ++x) px.push_back({x / 10.0f, x / 10.0f, x / 10.0f, 1});
    auto ramp = floatBitmap(11, 6, px);
    struct Case {
        float amount, angle, grey;
    } cases[] = {{1, 0, 0.6f}, {3, 0, 0.8f}, {1, float(std::numbers::pi), 0.4f}, {1, float(std::numbers::pi / 2), 0.5f},
                 {0, 0, 0.5f}, {10, 0, 1.0f}};
    for (const Case& c : cases) {
        auto e = std::make_shared<EmbossNode>();
        e->setSource(0, ramp);
        e->setProperty(EmbossNode::kAmount, c.amount);
        e->setProperty(EmbossNode::kAngle, c.angle);
        expectNear(pixelAt(*e, 5, 3), {c.grey, c.grey, c.grey, 1}, 1e-5f);
        EXPECT_EQ(e->bounds(), (RectF{0, 0, 11, 6}));
    }
    auto e = std::make_shared<EmbossNode>();
    e->setSource(0, pattern(19, 13));
    e->setProperty(EmbossNode::kAngle, 0.9f);
    const auto whole = readColors(*e, {0, 0, 19, 13});
    EXPECT_EQ(readColors(*e, {0, 0, 19, 13}, {3, 5, std::nullopt}), whole);
    EXPECT_EQ(e->invalidatedOutputRect(0, {5, 5, 6, 6}), (RectI{3, 3, 8, 8}));
    // A flat half-transparent image is flat mid-grey at its alpha.
    e->setSource(0, solid(5, 5, {0.2f, 0.1f, 0.3f, 0.5f}));
    for (const Pixel& p : readColors(*e, {0, 0, 5, 5})) expectNear(p, {0.25f, 0.25f, 0.25f, 0.5f}, 1e-6f);
}

std::shared_ptr<EdgeDetectionNode> edges(ImagePtr src, float amount, EdgeDetectionMode mode) {
    auto e = std::make_shared<EdgeDetectionNode>();
    e->setSource(0, std::move(src));
    e->setProperty(EdgeDetectionNode::kAmount, amount);
    e->setProperty(EdgeDetectionNode::kMode, std::uint32_t(mode));
    return e;
}

TEST(EdgeDetection, AStepGivesTheOperatorsResponseScaledByAmount) {
    auto step = stepImage(12, 7, 6);
    struct Case {
        EdgeDetectionMode mode;
        float amount, atStep;
    } cases[] = {{EdgeDetectionMode::Sobel, 0.5f, 1},
                 {EdgeDetectionMode::Sobel, 0.25f, 0.5f},
                 {EdgeDetectionMode::Prewitt, 0.25f, 0.5f},
                 {EdgeDetectionMode::Prewitt, 0.1f, 0.2f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.mode) << " " << c.amount);
        auto e = edges(step, c.amount, c.mode);
        for (int x : {5, 6}) expectNear(pixelAt(*e, x, 3), {c.atStep, c.atStep, c.atStep, 1}, 1e-6f);
        for (int x : {0, 3, 8, 11}) expectNear(pixelAt(*e, x, 3), {0, 0, 0, 1}, 0);  // flat, edges repeated
    }
    // Overlaid, the edges are screened onto the source; flat parts keep it.
    auto e = edges(step, 0.25f, EdgeDetectionMode::Sobel);
    e->setProperty(EdgeDetectionNode::kOverlayEdges, true);
    expectNear(pixelAt(*e, 5, 3), {0.5f, 0.5f, 0.5f, 1}, 1e-6f);
    expectNear(pixelAt(*e, 9, 3), {1, 1, 1, 1}, 0);
    // The source's alpha is kept; Straight leaves the colour unmultiplied.
    auto half = edges(stepImage(12, 7, 6, 0.5f), 0.5f, EdgeDetectionMode::Sobel);
    expectNear(pixelAt(*half, 5, 3), {0.5f, 0.5f, 0.5f, 0.5f}, 1e-6f);
    half->setProperty(EdgeDetectionNode::kAlphaMode, std::uint32_t(AlphaMode::Straight));
    expectNear(pixelAt(*half, 5, 3), {1, 1, 1, 0.5f}, 1e-6f);
    EXPECT_EQ(CodeOf([&] { half->setProperty(EdgeDetectionNode::kAlphaMode, std::uint32_t(AlphaMode::Ignore)); }),
              E_INVALIDARG);
}

TEST(EdgeDetection, BlurringFirstIsTheGradientOfTheHardBorderedBlurWhateverTheTiling) {
    auto src = pattern(31, 17);
    auto e = edges(src, 0.7f, EdgeDetectionMode::Sobel);
    e->setProperty(EdgeDetectionNode::kBlurAmount, 1.5f);
    auto blur = std::make_shared<GaussianBlurNode>();
    blur->setSource(0, src);
    blur->setProperty(GaussianBlurNode::kBlurAmount, 1.5f);
    blur->setProperty(GaussianBlurNode::kBorderMode, std::uint32_t(BorderMode::Hard));
    blur->setBufferPrecision(BufferPrecision::Precision32Float);
    auto composed = edges(blur, 0.7f, EdgeDetectionMode::Sobel);
    const RectI all{0, 0, 31, 17};
    EXPECT_EQ(e->bounds(), (RectF{0, 0, 31, 17}));
    const auto got = readColors(*e, all);
    EXPECT_EQ(got, readColors(*composed, all));
    for (RenderOptions o : {RenderOptions{4, 3, std::nullopt}, RenderOptions{1, 17, std::nullopt}})
        EXPECT_EQ(readColors(*e, all, o), got);
    // A change reaches the gradient's pixel and the blur's radius (5) around it.
    EXPECT_EQ(e->invalidatedOutputRect(0, {10, 10, 11, 11}), (RectI{4, 4, 17, 17}));
}

std::shared_ptr<HighlightsAndShadowsNode> tones(ImagePtr src, float shadows, float highlights, float clarity) {
    auto n = std::make_shared<HighlightsAndShadowsNode>();
    n->setSource(0, std::move(src));
    n->setProperty(HighlightsAndShadowsNode::kShadows, shadows);
    n->setProperty(HighlightsAndShadowsNode::kHighlights, highlights);
    n->setProperty(HighlightsAndShadowsNode::kClarity, clarity);
    return n;
}

TEST(HighlightsAndShadows, LiftsShadowsAndRecoversHighlightsByTheMaskAndLeavesNeutralAlone) {
    // Flat greys: the mask is the grey itself, so the tone curve can be worked out by hand.
    struct Case {
        float grey, shadows, highlights, clarity, expected;
    } cases[] = {
        {0.2f, 1, 0, 0, 0.2f + 0.64f * 2 * 0.2f * 0.8f},   // (1 - M)^2 2 L (1 - L)
        {0.9f, 0, -1, 0, 0.9f - 0.81f * 2 * 0.9f * 0.1f},  // M^2 2 L (1 - L)
        {0.5f, 0, 0, 1, 0.5f},                             // no local contrast in a flat image
        {0.0f, 1, 1, 1, 0.0f},
        {1.0f, 1, 1, 1, 1.0f},  // black and white stay
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.grey);
        expectNear(pixelAt(*tones(solid(9, 9, {c.grey, c.grey, c.grey, 1}), c.shadows, c.highlights, c.clarity), 4, 4),
                   {c.expected, c.expected, c.expected, 1}, 2e-6f);
    }
    auto src = pattern(23, 15);
    const RectI all{0, 0, 23, 15};
    for (bool linear : {false, true}) {
        auto neutral = tones(src, 0, 0, 0);
        neutral->setProperty(HighlightsAndShadowsNode::kSourceIsLinearGamma, linear);
        EXPECT_EQ(readColors(*neutral, all), readColors(*src, all));
    }
    auto busy = tones(src, 0.6f, -0.4f, 0.8f);
    const auto got = readColors(*busy, all);
    EXPECT_NE(got, readColors(*src, all));
    EXPECT_EQ(readColors(*busy, all, {4, 3, std::nullopt}), got);
    EXPECT_EQ(busy->bounds(), (RectF{0, 0, 23, 15}));
    EXPECT_EQ(busy->invalidatedOutputRect(0, {10, 10, 11, 11}), (RectI{6, 6, 15, 15}));  // the mask's radius, 4
}

}  // namespace
}  // namespace gfx::render::test
