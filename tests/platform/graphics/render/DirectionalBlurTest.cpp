/*
 * Checks the directional blur and the DPI compensation nodes against results worked out by hand or
 * by a slow direct computation. The blur is built by directional, and reference computes the same
 * picture in double precision; the first test compares the two within a small tolerance, then
 * demands identical pixels when the tiling changes. The other tests pin down bounds, the
 * rectangles that link source and output pixels, the hard border, a NaN angle and the scale taken
 * from the source DPI.
 */
#include <numbers>

#include "RenderTestUtil.h"

#include "platform/graphics/render/effects/DirectionalBlurNode.h"
#include "platform/graphics/render/effects/DpiCompensationNode.h"

namespace gfx::render::test {
namespace {

std::shared_ptr<DirectionalBlurNode> directional(ImagePtr src, float deviation, float angle,
                                                 BorderMode border = BorderMode::Soft) {
    auto b = std::make_shared<DirectionalBlurNode>();
    b->setSource(0, std::move(src));
    b->setProperty(DirectionalBlurNode::kBlurAmount, deviation);
    b->setProperty(DirectionalBlurNode::kAngle, angle);
    b->setProperty(DirectionalBlurNode::kBorderMode, std::uint32_t(border));
    return b;
}

// The normalised Gaussian cut at ceil(3 sigma), each tap sampled bilinearly at (x + k cos a,
// y - k sin a), transparent beyond the source: the definition, pixel by pixel.
std::vector<Pixel> reference(const std::vector<Pixel>& src, int w, int h, double sigma, double angle,
                             const RectI& region) {
    // A sigma of 0.8 gives 2.4, so 3 taps on each side; 2.5 gives 7.5, so 8.
    const int r = int(std::ceil(3 * sigma));
    std::vector<double> g(std::size_t(r) + 1);
    double sum = 0;
    // Only the half from 0 to r is stored because the kernel is symmetric. Each tap but the centre
    // therefore counts twice in the sum, and dividing by it later makes all 2r + 1 weights add up
    // to one.
    for (int k = 0; k <= r; ++k) sum += (k ? 2 : 1) * (g[std::size_t(k)] = std::exp(-k * k / (2 * sigma * sigma)));
    auto at = [&](int x, int y) { return x < 0 || y < 0 || x >= w || y >= h ? Pixel{} : src[std::size_t(y) * w + x]; };
    std::vector<Pixel> out;
    for (int y = region.y0; y < region.y1; ++y)
        for (int x = region.x0; x < region.x1; ++x) {
            double acc[4] = {};
            for (int k = -r; k <= r; ++k) {
                const double px = x + k * std::cos(angle), py = y - k * std::sin(angle);
                // Floor and not a plain cast, since positions left of or above the source are
                // negative: -0.5 must give cell -1 with fraction 0.5, where truncation would give
                // cell 0 with fraction -0.5.
                const int x0 = int(std::floor(px)), y0 = int(std::floor(py));
                const double fx = px - x0, fy = py - y0, wk = g[std::size_t(std::abs(k))] / sum;
                const std::pair<Pixel, double> corners[] = {{at(x0, y0), (1 - fx) * (1 - fy)},
                                                            {at(x0 + 1, y0), fx * (1 - fy)},
                                                            {at(x0, y0 + 1), (1 - fx) * fy},
                                                            {at(x0 + 1, y0 + 1), fx * fy}};
                for (const auto& [p, c] : corners) {
                    acc[0] += wk * c * p.r, acc[1] += wk * c * p.g, acc[2] += wk * c * p.b, acc[3] += wk * c * p.a;
                }
            }
            out.push_back({float(acc[0]), float(acc[1]), float(acc[2]), float(acc[3])});
        }
    return out;
}

TEST(DirectionalBlur, IsTheGaussianAlongTheAngleWhateverTheTiling) {
    constexpr int w = 23, h = 17;
    auto src = pattern(w, h);
    const auto px = readColors(*src, {0, 0, w, h});
    const double pi = std::numbers::pi;
    for (double angle : {0.0, pi / 2, pi / 6, -2.0, 3 * pi / 4}) {
        for (float sigma : {0.8f, 2.5f}) {
            SCOPED_TRACE(testing::Message() << "angle " << angle << " sigma " << sigma);
            auto b = directional(src, sigma, float(angle));
            const RectI region = b->pixelBounds();
            // The node receives the angle as a float, so the reference takes the same rounded
            // value; the unrounded double would add a difference that is not the blur's.
            const auto expected = reference(px, w, h, sigma, double(float(angle)), region);
            const auto got = readColors(*b, region);
            ASSERT_EQ(got.size(), expected.size());
            // The tolerance covers float against double arithmetic. The tilings below get none:
            // they must repeat the first rendering exactly.
            for (std::size_t i = 0; i < got.size(); ++i) expectNear(got[i], expected[i], 3e-6f);
            for (RenderOptions o : {RenderOptions{5, 3, std::nullopt}, RenderOptions{1, 29, std::nullopt}})
                EXPECT_EQ(readColors(*b, region, o), got);
        }
    }
}

TEST(DirectionalBlur, BoundsGrowAlongTheDirectionOnlyAndTheHardBorderKeepsAFlatImage) {
    auto flat = solid(30, 20, {0.25f, 0.5f, 0.125f, 0.75f});
    // The reach is 3 * 2 = 6 pixels, so the width 0 to 30 becomes -6 to 36 while the height stays.
    EXPECT_EQ(directional(flat, 2, 0)->bounds(), (RectF{-6, 0, 36, 20}));
    // The float nearest to pi / 2 has a cosine of about -4e-8, not zero, yet the expected x range
    // is still 0 to 30.
    EXPECT_EQ(directional(flat, 2, float(std::numbers::pi / 2))->bounds(), (RectF{0, -6, 30, 26}));
    EXPECT_EQ(directional(flat, 0, 1)->bounds(), (RectF{0, 0, 30, 20}));
    auto hard = directional(flat, 4, 0.7f, BorderMode::Hard);
    EXPECT_EQ(hard->bounds(), (RectF{0, 0, 30, 20}));
    // With a soft border the edge pixels would mix with transparent ones and fade; here the colour
    // must hold right up to the edge.
    for (const Pixel& p : readColors(*hard, {0, 0, 30, 20})) expectNear(p, {0.25f, 0.5f, 0.125f, 0.75f}, 1e-6f);
    auto b = directional(flat, 2, 0);
    // The kernel reaches equally far both ways, so the source needed for a pixel and the output
    // touched by it are the same rectangle: 10 - 6 = 4 to 11 + 6 = 17.
    EXPECT_EQ(b->requiredSourceRect(0, {10, 10, 11, 11}), (RectI{4, 10, 17, 11}));
    EXPECT_EQ(b->invalidatedOutputRect(0, {10, 10, 11, 11}), (RectI{4, 10, 17, 11}));
    // A NaN angle is taken and has no direction: the blur reaches nowhere and gives NaN.
    auto undirected = directional(flat, 2, std::nanf(""));
    EXPECT_EQ(undirected->bounds(), (RectF{0, 0, 30, 20}));
    const Pixel p = pixelAt(*undirected, 5, 5);
    EXPECT_TRUE(std::isnan(p.r) && std::isnan(p.a));
}

TEST(DpiCompensation, ScalesTheSourceFromItsDpiToNinetySix) {
    auto src = pattern(40, 20);
    auto node = std::make_shared<DpiCompensationNode>();
    node->setSource(0, src);
    EXPECT_EQ(node->bounds(), (RectF{0, 0, 40, 20}));
    EXPECT_EQ(readColors(*node, {0, 0, 40, 20}), readColors(*src, {0, 0, 40, 20}));
    // The scale is 96 / DPI on each axis: 96 / 192 halves the width 40 to 20, and 96 / 48 doubles
    // the height 20 to 40.
    node->setProperty(DpiCompensationNode::kSourceDpi, Vector2{192, 48});
    EXPECT_EQ(node->bounds(), (RectF{0, 0, 20, 40}));
    EXPECT_EQ(CodeOf([&] { node->setProperty(DpiCompensationNode::kSourceDpi, Vector2{0, 96}); }), E_INVALIDARG);
}

}  // namespace
}  // namespace gfx::render::test
