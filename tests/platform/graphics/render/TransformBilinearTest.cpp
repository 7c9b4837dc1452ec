// Bilinear Transform2D without rotation or shear takes a faster path; it must give the bits of
// the per-pixel sampler, whose arithmetic the reference below repeats step by step.
#include "RenderTestUtil.h"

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

TEST(Transform2DBilinear, AxisAlignedMatricesGiveThePerPixelSamplersBits) {
    constexpr int w = 37, h = 23;
    auto src = pattern(w, h);
    const auto pixels = readColors(*src, {0, 0, w, h});
    const Matrix3x2 matrices[] = {
        Matrix3x2::scale(0.9f, 0.9f),
        Matrix3x2::scale(0.37f, 1.6f),
        {1.3f, 0, 0, 0.7f, -3.25f, 2.5f},
        {-0.8f, 0, 0, 1.1f, 30, 0},  // mirrored
    };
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

}  // namespace
}  // namespace gfx::render::test
