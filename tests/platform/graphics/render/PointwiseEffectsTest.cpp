/*
 * Checks effects that compute an output pixel from the input pixel at the same place, along with
 * the property tables that hold their settings. The tests set properties by index, attach a small
 * source and compare single pixels with values worked out by hand. Two themes recur: whether the
 * arithmetic runs on straight or premultiplied colour, and how the buffer precision between
 * effects clamps what passes through. The last test compares a chain read in one go with the same
 * chain computed in separate stages.
 */
#include "RenderTestUtil.h"

#include "platform/graphics/render/effects/ColorManagementNode.h"
#include "platform/graphics/render/effects/ColorMatrixNode.h"
#include "platform/graphics/render/effects/GammaTransferNode.h"
#include "platform/graphics/render/effects/PixelShaderNode.h"
#include "platform/graphics/render/effects/ScaleNode.h"
#include "platform/graphics/render/effects/Transform2DNode.h"

namespace gfx::render::test {
namespace {

TEST(PropertyTables, IndicesFollowTheTableOrderAndDefaultsFitTheirRanges) {
    for (const EffectKind* kind : {&ColorMatrixNode::Kind(), &GammaTransferNode::Kind(), &Transform2DNode::Kind(),
                                   &ScaleNode::Kind(), &ColorManagementNode::Kind()}) {
        for (std::size_t i = 0; i < kind->properties.size(); ++i) {
            // The nodes' index constants are used to address this table, so an entry out of place
            // would make setProperty reach another property.
            EXPECT_EQ(kind->properties[i].index, i) << kind->name;
            EXPECT_TRUE(fits(kind->properties[i], kind->properties[i].defaultValue)) << kind->properties[i].name;
        }
    }
}

TEST(PropertyTables, SetRejectsWrongTypesAndRanges) {
    Transform2DNode t;
    EXPECT_EQ(CodeOf([&] { t.setProperty(Transform2DNode::kInterpolationMode, std::uint32_t(6)); }), E_INVALIDARG);
    // The NaN accepted on the next line is a float as well, so 1.5 is refused for its range and
    // not for its type.
    EXPECT_EQ(CodeOf([&] { t.setProperty(Transform2DNode::kSharpness, 1.5f); }), E_INVALIDARG);
    EXPECT_EQ(CodeOf([&] { t.setProperty(Transform2DNode::kSharpness, std::nanf("")); }), S_OK);  // NaN passes
    EXPECT_EQ(CodeOf([&] { t.setProperty(Transform2DNode::kBorderMode, 1.0f); }), E_INVALIDARG);
    EXPECT_EQ(CodeOf([&] { t.setProperty(99, false); }), E_INVALIDARG);
    // Looks up by name and returns a signed index, hence the cast.
    EXPECT_EQ(t.properties().find("TransformMatrix"), int(Transform2DNode::kTransformMatrix));
}

TEST(ColorMatrix, FollowsTheFormulaInBothAlphaModes) {
    const Pixel in{0.2f, 0.1f, 0.3f, 0.5f};  // straight (0.4, 0.2, 0.6, 0.5)
    // Rows are the inputs red, green, blue and alpha, then the offsets; columns are the outputs.
    // Red and green swap, blue doubles, and red gains 0.1.
    const Matrix5x4 swapAndOffset = matrix({0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1, 0.1f, 0, 0, 0});
    // Only red tells the two alpha modes apart without clamping. The offset of 0.1 counts in full
    // on premultiplied colour, giving 0.1 + 0.1 = 0.2, but is halved by the alpha of 0.5 when
    // added to straight colour, giving (0.2 + 0.1) * 0.5 = 0.15. The linear terms come out the
    // same either way.
    struct Case {
        std::uint32_t alphaMode;
        bool clamp;
        Pixel expected;
    } cases[] = {
        // Premultiplied: applied to (0.2, 0.1, 0.3, 0.5) directly.
        {0, false, {0.1f + 0.1f, 0.2f, 0.6f, 0.5f}},
        // Straight: (0.2 + 0.1, 0.4, 1.2) then premultiplied by 0.5.
        {1, false, {0.15f, 0.2f, 0.6f, 0.5f}},
        // Clamped in straight space: blue 1.2 -> 1.
        {1, true, {0.15f, 0.2f, 0.5f, 0.5f}},
        // Premultiplied result unpremultiplied for clamping: blue 0.6 / 0.5 = 1.2 -> 1 -> 0.5.
        {0, true, {0.2f, 0.2f, 0.5f, 0.5f}},
    };
    for (const Case& c : cases) {
        auto cm = std::make_shared<ColorMatrixNode>();
        cm->setSource(0, solid(2, 2, in));
        cm->setProperty(ColorMatrixNode::kColorMatrix, swapAndOffset);
        cm->setProperty(ColorMatrixNode::kAlphaMode, c.alphaMode);
        cm->setProperty(ColorMatrixNode::kClampOutput, c.clamp);
        cm->setBufferPrecision(BufferPrecision::Precision32Float);
        expectNear(pixelAt(*cm, 1, 1), c.expected, 1e-6f, "color matrix");
    }
}

// The first matrix triples 0.5 to 1.5 and the second divides by 3. A float buffer in between keeps
// 1.5 and returns 0.5, while a normalized one clamps it to 1, so 1/3 comes back, which is level 85
// of 255.
TEST(ColorMatrix, PrecisionDecidesWhetherOutOfRangeValuesSurvive) {
    auto cm = std::make_shared<ColorMatrixNode>();
    cm->setSource(0, solid(1, 1, {0.5f, 0.5f, 0.5f, 1}));
    cm->setProperty(ColorMatrixNode::kColorMatrix,
                    matrix({3, 0, 0, 0, 0, 3, 0, 0, 0, 0, 3, 0, 0, 0, 0, 1, 0, 0, 0, 0}));
    auto back = std::make_shared<ColorMatrixNode>();
    back->setSource(0, cm);
    back->setProperty(ColorMatrixNode::kColorMatrix,
                      matrix({1 / 3.0f, 0, 0, 0, 0, 1 / 3.0f, 0, 0, 0, 0, 1 / 3.0f, 0, 0, 0, 0, 1, 0, 0, 0, 0}));
    struct Case {
        BufferPrecision p;
        float expected;
    } cases[] = {
        {BufferPrecision::Precision32Float, 0.5f},
        {BufferPrecision::Precision16Float, 0.5f},
        {BufferPrecision::Precision16UIntNormalized, 1 / 3.0f},
        {BufferPrecision::Precision8UIntNormalized, 85 / 255.0f},
    };
    for (const Case& c : cases) {
        cm->setBufferPrecision(c.p);
        // Both nodes change together, so the value is held at this precision between the matrices
        // and again at the end.
        back->setBufferPrecision(c.p);
        EXPECT_NEAR(pixelAt(*back, 0, 0).r, c.expected, 1e-4f) << int(c.p);
    }
    // With no precision anywhere, the float source's precision carries through.
    cm->setBufferPrecision(std::nullopt);
    // Both nodes must give up their own precision, or the source's and then the session's could
    // not take effect below.
    back->setBufferPrecision(std::nullopt);
    EXPECT_NEAR(pixelAt(*back, 0, 0).r, 0.5f, 1e-6f);
    // A session default applies to effects without their own.
    EXPECT_NEAR(pixelAt(*back, 0, 0, {256, 128, BufferPrecision::Precision8UIntNormalized}).r, 85 / 255.0f, 1e-6f);
}

// A curve computes amplitude * pow(v, exponent) + offset on straight colour, and the result is
// premultiplied again. That explains the expected values: red 0.6 * 0.5 = 0.3 and blue 1.5 * 0.5 =
// 0.75, which lies above alpha while nothing is clamped.
TEST(GammaTransfer, AppliesPerChannelCurvesOnStraightColour) {
    auto g = std::make_shared<GammaTransferNode>();
    g->setSource(0, solid(1, 1, {0.25f, 0.125f, 0.5f, 0.5f}));  // straight (0.5, 0.25, 1, 0.5)
    g->setBufferPrecision(BufferPrecision::Precision32Float);
    g->setProperty(GammaTransferNode::kRedExponent, 2.0f);
    g->setProperty(GammaTransferNode::kRedAmplitude, 2.0f);
    g->setProperty(GammaTransferNode::kRedOffset, 0.1f);
    g->setProperty(GammaTransferNode::kGreenDisable, true);
    // Has no effect while green is disabled; with the curve running, 0.25 would fall to about
    // 0.001.
    g->setProperty(GammaTransferNode::kGreenExponent, 5.0f);
    g->setProperty(GammaTransferNode::kBlueOffset, 0.5f);
    // red 2 * 0.25 + 0.1 = 0.6; green unchanged 0.25; blue 1.5; alpha 0.5
    expectNear(pixelAt(*g, 0, 0), {0.3f, 0.125f, 0.75f, 0.5f}, 1e-6f);
    // Clamping happens on straight colour, before premultiplying: blue goes from 1.5 to 1 and ends
    // at 0.5, equal to alpha.
    g->setProperty(GammaTransferNode::kClampOutput, true);
    expectNear(pixelAt(*g, 0, 0), {0.3f, 0.125f, 0.5f, 0.5f}, 1e-6f);
    g->setProperty(GammaTransferNode::kAlphaDisable, false);
    // Alpha becomes 0.5 * 0.5 = 0.25. Colour is premultiplied by the new alpha too, so only alpha
    // is compared with the earlier setup.
    g->setProperty(GammaTransferNode::kAlphaAmplitude, 0.5f);
    EXPECT_NEAR(pixelAt(*g, 0, 0).a, 0.25f, 1e-6f);
}

TEST(Fusion, AChainOfPointwiseEffectsEqualsTheEffectsOneByOne) {
    auto src = pattern(37, 23);
    auto a = std::make_shared<ColorMatrixNode>();
    a->setProperty(ColorMatrixNode::kColorMatrix,
                   matrix({0.9f, 0.1f, 0, 0, 0.1f, 0.8f, 0, 0, 0, 0.2f, 1.1f, 0, 0, 0, 0, 1, 0.05f, 0, 0, 0}));
    a->setSource(0, src);
    auto b = std::make_shared<GammaTransferNode>();
    b->setProperty(GammaTransferNode::kRedExponent, 0.7f);
    b->setSource(0, a);
    // Only the last effect has its own precision, so the 8-bit rounding is asked for once, at the
    // end of the chain.
    b->setBufferPrecision(BufferPrecision::Precision8UIntNormalized);
    auto fused = readColors(*b, {0, 0, 37, 23});
    // The same computed without fusion: materialise each stage into a float bitmap.
    auto stage1 = readColors(*a, {0, 0, 37, 23});
    auto b2 = std::make_shared<GammaTransferNode>();
    b2->setProperty(GammaTransferNode::kRedExponent, 0.7f);
    // The bitmap holds finished pixels, so b2 has no matrix upstream to join with. A float format
    // keeps the first stage's values from being rounded on the way.
    b2->setSource(0, floatBitmap(37, 23, stage1));
    b2->setBufferPrecision(BufferPrecision::Precision8UIntNormalized);
    // Exact equality, with no tolerance: joining the effects must not change the result even by
    // rounding.
    EXPECT_EQ(fused, readColors(*b2, {0, 0, 37, 23}));
    EXPECT_GT(a->tilesRendered(), 0u);
}

}  // namespace
}  // namespace gfx::render::test
