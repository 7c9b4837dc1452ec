// Bilinear Transform2D without rotation or shear takes a faster path; it must give the bits of
// the per-pixel sampler, whose arithmetic the reference below repeats step by step.
#include "RenderTestUtil.h"

#include <span>

#include "platform/graphics/render/effects/Transform2DNode.h"

namespace gfx::render::test {
namespace {

std::vector<Pixel> perPixelBilinear(const std::vector<Pixel>& src, int w, int h, const Matrix3x2& m, bool hard,
                                    const RectI& region) {
    Affine inv;
    EXPECT_TRUE(Affine::from(m).invert(inv));
    // Soft: taps beyond the source read transparent black; hard: they clamp to its edge.
    auto at = [&](int x, int y) -> Pixel {
        if (hard) x = std::clamp(x, 0, w - 1), y = std::clamp(y, 0, h - 1);
        if (x < 0 || y < 0 || x >= w || y >= h) return {};
        return src[std::size_t(y) * w + x];
    };
    auto madd = [](Pixel acc, const Pixel& p, float wt) {
        return Pixel{acc.r + p.r * wt, acc.g + p.g * wt, acc.b + p.b * wt, acc.a + p.a * wt};
    };
    std::vector<Pixel> out;
    for (int y = region.y0; y < region.y1; ++y)
        for (int x = region.x0; x < region.x1; ++x) {
            double u, v;
            inv.apply(x + 0.5, y + 0.5, u, v);
            if (hard && !(u >= 0 && u < w && v >= 0 && v < h)) {
                out.push_back({});
                continue;
            }
            const double sx = u - 0.5, sy = v - 0.5, fx0 = std::floor(sx), fy0 = std::floor(sy);
            const int x0 = int(fx0), y0 = int(fy0);
            const float fx = float(sx - fx0), fy = float(sy - fy0);
            Pixel acc{};
            acc = madd(acc, at(x0, y0), (1 - fx) * (1 - fy));
            acc = madd(acc, at(x0 + 1, y0), fx * (1 - fy));
            acc = madd(acc, at(x0, y0 + 1), (1 - fx) * fy);
            acc = madd(acc, at(x0 + 1, y0 + 1), fx * fy);
            out.push_back(acc);
        }
    return out;
}

// Each matrix over src (w x h pixels from the origin, `pixels` its colours), both borders, in
// default tiles and in tiles of a few pixels.
void expectPerPixelBits(const ImagePtr& src, const std::vector<Pixel>& pixels, int w, int h,
                        std::span<const Matrix3x2> matrices) {
    for (const Matrix3x2& m : matrices) {
        for (BorderMode border : {BorderMode::Soft, BorderMode::Hard}) {
            auto t = std::make_shared<Transform2DNode>();
            t->setSource(0, src);
            t->setProperty(Transform2DNode::kTransformMatrix, m);
            t->setProperty(Transform2DNode::kBorderMode, std::uint32_t(border));
            const RectI region = t->pixelBounds();
            const auto expected = perPixelBilinear(pixels, w, h, m, border == BorderMode::Hard, region);
            for (RenderOptions options : {RenderOptions{}, RenderOptions{5, 3, std::nullopt}})
                EXPECT_EQ(readColors(*t, region, options), expected) << m.m11 << " " << m.m22 << " " << int(border);
        }
    }
}

TEST(Transform2DBilinear, AxisAlignedMatricesGiveThePerPixelSamplersBits) {
    constexpr int w = 37, h = 23;
    auto src = pattern(w, h);
    const Matrix3x2 matrices[] = {
        Matrix3x2::scale(0.9f, 0.9f),
        Matrix3x2::scale(0.37f, 1.6f),
        {1.3f, 0, 0, 0.7f, -3.25f, 2.5f},
        {-0.8f, 0, 0, 1.1f, 30, 0},  // mirrored
    };
    expectPerPixelBits(src, readColors(*src, {0, 0, w, h}), w, h, matrices);
}

// Reductions of two or more rows render each output row's two source rows as they are needed;
// the source here is itself resampled (its own taps on the same thread) and larger than a tile.
TEST(Transform2DBilinear, StrongReductionsGiveThePerPixelSamplersBits) {
    auto inner = std::make_shared<Transform2DNode>();
    inner->setSource(0, pattern(301, 203));
    inner->setProperty(Transform2DNode::kTransformMatrix, Matrix3x2::scale(1.5f, 1.25f));
    const RectI bounds = inner->pixelBounds();
    ASSERT_EQ(bounds.x0, 0);
    ASSERT_EQ(bounds.y0, 0);
    const Matrix3x2 matrices[] = {
        Matrix3x2::scale(0.5f, 0.5f),        Matrix3x2::scale(0.1f, 0.0937f),
        Matrix3x2::scale(1.3f, 0.3f),         // rows apart, columns not
        {0.21f, 0, 0, -0.17f, 2.5f, 70.75f},  // mirrored rows
        {-0.06f, 0, 0, 0.45f, 40, -3},        // mirrored columns
    };
    expectPerPixelBits(inner, readColors(*inner, bounds), bounds.width(), bounds.height(), matrices);
}

}  // namespace
}  // namespace gfx::render::test
