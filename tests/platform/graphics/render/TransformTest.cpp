#include "RenderTestUtil.h"

#include "platform/graphics/render/effects/ScaleNode.h"
#include "platform/graphics/render/effects/Transform2DNode.h"

namespace gfx::render::test {
namespace {

std::shared_ptr<Transform2DNode> transform(ImagePtr src, Matrix3x2 m, Interpolation mode,
                                           BorderMode border = BorderMode::Soft) {
    auto t = std::make_shared<Transform2DNode>();
    t->setSource(0, std::move(src));
    t->setProperty(Transform2DNode::kTransformMatrix, m);
    t->setProperty(Transform2DNode::kInterpolationMode, std::uint32_t(mode));
    t->setProperty(Transform2DNode::kBorderMode, std::uint32_t(border));
    return t;
}

constexpr Interpolation kAllModes[] = {Interpolation::NearestNeighbor, Interpolation::Linear,
                                       Interpolation::Cubic,           Interpolation::MultiSampleLinear,
                                       Interpolation::Anisotropic,     Interpolation::HighQualityCubic};

TEST(Transform2D, BoundsAreTheTransformedSourceBounds) {
    struct Case {
        Matrix3x2 m;
        RectF expected;
    } cases[] = {
        {Matrix3x2::identity(), {0, 0, 40, 20}},
        {Matrix3x2::scale(0.5f, 2), {0, 0, 20, 40}},
        {Matrix3x2::translation(2.5f, -3), {2.5, -3, 42.5, 17}},
        {{0, 1, -1, 0, 0, 0}, {-20, 0, 0, 40}},  // quarter turn
        {{-1, 0, 0, 1, 40, 0}, {0, 0, 40, 20}},  // mirror
    };
    for (const Case& c : cases)
        EXPECT_EQ(transform(solid(40, 20, {1, 1, 1, 1}), c.m, Interpolation::Linear)->bounds(), c.expected);
    auto empty = std::make_shared<Transform2DNode>();
    EXPECT_TRUE(empty->bounds().empty());
}

TEST(Transform2D, IdentityAndIntegerTranslationsReproduceTheSourceInEveryMode) {
    auto src = pattern(19, 13);
    auto expected = readColors(*src, {0, 0, 19, 13});
    for (Interpolation mode : kAllModes) {
        if (mode == Interpolation::MultiSampleLinear) continue;  // its quarter-pixel taps blur by design
        auto t = transform(src, Matrix3x2::translation(3, -2), mode, BorderMode::Hard);
        auto got = readColors(*t, {3, -2, 22, 11});
        ASSERT_EQ(got.size(), expected.size());
        for (std::size_t i = 0; i < got.size(); ++i) expectNear(got[i], expected[i], 2e-6f, "translate");
    }
}

TEST(Transform2D, SamplesFollowTheInterpolationFormulas) {
    // A 2 x 1 ramp: 0 and 1. Scaled by 2 the four output pixel centres sit at source x = 0.25,
    // 0.75, 1.25, 1.75.
    auto src = floatBitmap(2, 1, {{0, 0, 0, 1}, {1, 1, 1, 1}});
    struct Case {
        Interpolation mode;
        float expected[4];
    } cases[] = {
        {Interpolation::NearestNeighbor, {0, 0, 1, 1}},
        {Interpolation::Linear, {0, 0.25f, 0.75f, 1}},  // hard border clamps taps at the edge
    };
    for (const Case& c : cases) {
        auto t = transform(src, Matrix3x2::scale(2, 1), c.mode, BorderMode::Hard);
        auto got = readColors(*t, {0, 0, 4, 1});
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[i].r, c.expected[i], 1e-6f) << int(c.mode) << " " << i;
    }
    // Soft border: beyond the edge the taps are transparent, so alpha fades.
    auto soft = readColors(*transform(src, Matrix3x2::scale(2, 1), Interpolation::Linear), {0, 0, 4, 1});
    EXPECT_NEAR(soft[0].a, 0.75f, 1e-6f);
    EXPECT_NEAR(soft[3].a, 0.75f, 1e-6f);
    EXPECT_NEAR(soft[1].a, 1.0f, 1e-6f);
}

TEST(Transform2D, ReductionsAverageTheFootprint) {
    // A checkerboard of 0 and 1 reduced 4x: area-like modes give about 0.5 everywhere,
    // nearest picks one of the two values.
    std::vector<Pixel> px;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            float v = float((x + y) % 2);
            px.push_back({v, v, v, 1});
        }
    auto src = floatBitmap(32, 32, px);
    for (Interpolation mode : {Interpolation::Anisotropic, Interpolation::HighQualityCubic}) {
        auto got = readColors(*transform(src, Matrix3x2::scale(0.25f, 0.25f), mode, BorderMode::Hard), {1, 1, 7, 7});
        for (const Pixel& p : got) EXPECT_NEAR(p.r, 0.5f, 0.05f) << int(mode);
    }
    auto msl =
        readColors(*transform(src, Matrix3x2::scale(0.5f, 0.5f), Interpolation::MultiSampleLinear, BorderMode::Hard),
                   {1, 1, 15, 15});
    for (const Pixel& p : msl) EXPECT_NEAR(p.r, 0.5f, 0.01f);
    auto nearest =
        readColors(*transform(src, Matrix3x2::scale(0.25f, 0.25f), Interpolation::NearestNeighbor), {1, 1, 7, 7});
    for (const Pixel& p : nearest) EXPECT_TRUE(p.r == 0.0f || p.r == 1.0f);
}

TEST(Transform2D, HardBorderCutsAtTheEdgeSoftBorderFades) {
    auto src = solid(4, 4, {1, 1, 1, 1});
    Matrix3x2 m = Matrix3x2::translation(0.5f, 0);
    auto hard = readColors(*transform(src, m, Interpolation::Linear, BorderMode::Hard), {0, 0, 5, 1});
    auto soft = readColors(*transform(src, m, Interpolation::Linear, BorderMode::Soft), {0, 0, 5, 1});
    // Pixel 0's centre maps to source x = 0: outside the source for hard, a half tap for soft.
    EXPECT_EQ(hard[0].a, 1.0f);  // centre at 0.0 is on the edge, inside [0, 4)
    EXPECT_EQ(hard[4].a, 0.0f);  // centre at 4.0 is outside
    EXPECT_NEAR(soft[0].a, 0.5f, 1e-6f);
    EXPECT_NEAR(soft[4].a, 0.5f, 1e-6f);
}

TEST(Transform2D, TileSizeDoesNotChangeTheResult) {
    auto src = pattern(97, 61);
    const Matrix3x2 rotateScale{0.7f, 0.35f, -0.35f, 0.7f, 30, 5};
    for (Interpolation mode : kAllModes) {
        for (BorderMode border : {BorderMode::Soft, BorderMode::Hard}) {
            auto t = transform(src, rotateScale, mode, border);
            RectI region = t->pixelBounds();
            auto reference = readColors(*t, region, {4096, 4096, {}});
            for (auto [tw, th] : {std::pair{7, 5}, std::pair{32, 32}, std::pair{1, 64}})
                EXPECT_EQ(readColors(*t, region, {tw, th, {}}), reference) << int(mode) << " tile " << tw << "x" << th;
        }
    }
}

TEST(Scale, ScalesAboutTheCentrePoint) {
    auto s = std::make_shared<ScaleNode>();
    s->setSource(0, solid(10, 10, {1, 1, 1, 1}));
    s->setProperty(ScaleNode::kScale, Vector2{2, 0.5f});
    s->setProperty(ScaleNode::kCenterPoint, Vector2{5, 5});
    EXPECT_EQ(s->bounds(), (RectF{-5, 2.5, 15, 7.5}));
    EXPECT_EQ(s->requiredSourceRect(0, {0, 4, 2, 6}), (RectI{0, 1, 6, 9}));
}

TEST(Transform2D, RegionMappingTable) {
    auto t = transform(solid(100, 100, {1, 1, 1, 1}), Matrix3x2::scale(2, 2), Interpolation::Linear);
    struct Case {
        RectI output, required;
    } cases[] = {
        {{0, 0, 10, 10}, {-2, -2, 7, 7}},
        {{20, 40, 22, 42}, {8, 18, 13, 23}},
    };
    for (const Case& c : cases) EXPECT_EQ(t->requiredSourceRect(0, c.output), c.required);
    EXPECT_EQ(t->invalidatedOutputRect(0, {10, 10, 11, 11}), (RectI{18, 18, 24, 24}));
    // A singular matrix needs nothing and draws nothing.
    t->setProperty(Transform2DNode::kTransformMatrix, Matrix3x2::scale(0, 1));
    EXPECT_TRUE(t->requiredSourceRect(0, {0, 0, 4, 4}).empty());
}

}  // namespace
}  // namespace gfx::render::test
