/*
 * Compares blurred pixels with a slow double-precision convolution, then checks bounds, region
 * mapping, property ranges, precision and caching. A small builder makes a fresh node for nearly
 * each case, so cached results do not leak between comparisons. Small deviations are held against
 * the direct convolution; large ones, where that would be slow, are held against the node's own
 * Quality result, which still runs unscaled there. The last tests change source pixels after a
 * first read and compare the old node with a new one that has seen only the changed pixels.
 */
#include "RenderTestUtil.h"

#include "platform/graphics/render/effects/GaussianBlurNode.h"

namespace gfx::render::test {
namespace {

// Sets each property through setProperty, so the range checks tested below apply here too: a
// deviation outside 0 to 250 throws. Enum properties are passed as std::uint32_t.
std::shared_ptr<GaussianBlurNode> blur(ImagePtr src, float deviation, BorderMode border = BorderMode::Soft,
                                       BlurOptimization optimization = BlurOptimization::Balanced) {
    auto b = std::make_shared<GaussianBlurNode>();
    b->setSource(0, std::move(src));
    b->setProperty(GaussianBlurNode::kBlurAmount, deviation);
    b->setProperty(GaussianBlurNode::kBorderMode, std::uint32_t(border));
    b->setProperty(GaussianBlurNode::kOptimization, std::uint32_t(optimization));
    return b;
}

// The loop runs over the length of a, so b must be at least as long. The caller reads both from
// one region to ensure that.
float largestDifference(const std::vector<Pixel>& a, const std::vector<Pixel>& b) {
    float worst = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        worst = std::max({worst, std::fabs(a[i].r - b[i].r), std::fabs(a[i].g - b[i].g), std::fabs(a[i].b - b[i].b),
                          std::fabs(a[i].a - b[i].a)});
    return worst;
}

// Direct 2-D convolution with the sampled Gaussian truncated at ceil(3 sigma) and normalised;
// outside the image taps are transparent (soft) or mirrored with the edge repeated (hard).
std::vector<Pixel> reference(const std::vector<Pixel>& src, int w, int h, double sigma, bool hard,
                             const RectI& region) {
    // The radius rounds up, so 0.3 gives 1 tap on each side, 2.5 gives 8 and 5 gives 15. Sigma
    // must be above zero, because the weights divide by its square.
    const int r = int(std::ceil(3 * sigma));
    std::vector<double> g(std::size_t(2 * r + 1));
    double sum = 0;
    // The weights stay unnormalised here, and sum collects their one-dimensional total.
    for (int k = -r; k <= r; ++k) sum += g[std::size_t(k + r)] = std::exp(-k * k / (2 * sigma * sigma));
    // Repeats until the index is inside, because one reflection can land past the other end. With
    // n = 9, v = -15 becomes 14, which is still outside, and then 2 * 9 - 1 - 14 = 3.
    auto reflect = [](int v, int n) {
        for (;;) {
            if (v < 0)
                v = -1 - v;
            else if (v >= n)
                v = 2 * n - 1 - v;
            else
                return v;
        }
    };
    std::vector<Pixel> out;
    for (int y = region.y0; y < region.y1; ++y)
        for (int x = region.x0; x < region.x1; ++x) {
            double acc[4] = {};
            for (int j = -r; j <= r; ++j)
                for (int i = -r; i <= r; ++i) {
                    int sx = x + i, sy = y + j;
                    if (hard) sx = reflect(sx, w), sy = reflect(sy, h);
                    // A soft border skips outside taps although their weight stays in sum, so
                    // edges fade towards transparent instead of being renormalised. After reflect
                    // a hard border has nothing left to skip.
                    if (sx < 0 || sy < 0 || sx >= w || sy >= h) continue;
                    // The 2-D weight is the product of two 1-D weights, so its total is sum
                    // squared.
                    const double wt = g[std::size_t(i + r)] * g[std::size_t(j + r)] / (sum * sum);
                    const Pixel& p = src[std::size_t(sy) * w + sx];
                    acc[0] += wt * p.r, acc[1] += wt * p.g, acc[2] += wt * p.b, acc[3] += wt * p.a;
                }
            out.push_back({float(acc[0]), float(acc[1]), float(acc[2]), float(acc[3])});
        }
    return out;
}

TEST(GaussianBlur, MatchesTheDirectConvolutionForEveryDeviationAndBorder) {
    constexpr int w = 13, h = 9;
    auto src = pattern(w, h);
    const auto pixels = readColors(*src, {0, 0, w, h});
    // 5 makes the radius (15) longer than the image, so hard taps mirror more than once.
    for (float sigma : {0.3f, 1.0f, 2.5f, 5.0f}) {
        for (BorderMode border : {BorderMode::Soft, BorderMode::Hard}) {
            auto b = blur(src, sigma, border);
            // The region comes from the node, so a soft blur is also checked in its margin: sigma
            // 1 on the 13 x 9 image covers [-3, 16) by [-3, 12).
            const RectI region = b->pixelBounds();
            const auto expected = reference(pixels, w, h, sigma, border == BorderMode::Hard, region);
            // Small odd tiles put tile edges everywhere, including where the window leaves the source.
            for (RenderOptions options : {RenderOptions{}, RenderOptions{5, 3, std::nullopt}}) {
                const auto got = readColors(*b, region, options);
                // Fatal on a mismatch, because the loop below indexes both vectors by the same
                // counter.
                ASSERT_EQ(got.size(), expected.size());
                for (std::size_t i = 0; i < got.size(); ++i)
                    expectNear(got[i], expected[i], 2e-6f, border == BorderMode::Hard ? "hard" : "soft");
            }
        }
    }
}

TEST(GaussianBlur, BoundsGrowByTheKernelRadiusOnlyWithTheSoftBorder) {
    struct Case {
        float sigma;
        BorderMode border;
        RectF expected;
    } cases[] = {
        {3.0f, BorderMode::Soft, {-9, -9, 49, 29}},
        {0.5f, BorderMode::Soft, {-2, -2, 42, 22}},  // ceil(1.5)
        {10.0f, BorderMode::Hard, {0, 0, 40, 20}},
        {0.0f, BorderMode::Soft, {0, 0, 40, 20}},  // no blur at all
    };
    // The soft cases grow by ceil(3 sigma) on each side: 3.0 gives 9, turning 40 x 20 into -9 ..
    // 49 by -9 .. 29.
    for (const Case& c : cases) EXPECT_EQ(blur(solid(40, 20, {1, 1, 1, 1}), c.sigma, c.border)->bounds(), c.expected);
    EXPECT_TRUE(std::make_shared<GaussianBlurNode>()->bounds().empty());
}

TEST(GaussianBlur, RegionMappingFollowsTheRadiusAndTheHardBorderStaysInside) {
    auto soft = blur(solid(40, 20, {1, 1, 1, 1}), 2.0f);
    auto hard = blur(solid(40, 20, {1, 1, 1, 1}), 2.0f, BorderMode::Hard);
    const RectI out{10, 5, 20, 8};
    // Deviation 2 has radius 6, so 10 .. 20 widens to 4 .. 26 and 5 .. 8 to -1 .. 14. The hard
    // border clips this to the image, and loses nothing: row -1 mirrors onto row 0, which is
    // already in the rectangle.
    EXPECT_EQ(soft->requiredSourceRect(0, out), (RectI{4, -1, 26, 14}));
    EXPECT_EQ(hard->requiredSourceRect(0, out), (RectI{4, 0, 26, 14}));
    // The output lies wholly beyond the 40-pixel width, where a hard-bordered blur has no pixels,
    // so no source is needed.
    EXPECT_EQ(hard->requiredSourceRect(0, {50, 0, 60, 5}), RectI{});
    // The kernel is symmetric, so a changed pixel reaches as far as an output pixel reads: 6
    // before it and, with the exclusive end at 1, up to 7 after it.
    EXPECT_EQ(soft->invalidatedOutputRect(0, {0, 0, 1, 1}), (RectI{-6, -6, 7, 7}));
    EXPECT_EQ(hard->invalidatedOutputRect(0, {0, 0, 1, 1}), (RectI{0, 0, 7, 7}));
}

TEST(GaussianBlur, ZeroDeviationIsTheIdentityAndAHardBorderKeepsAConstantImage) {
    auto src = pattern(11, 7);
    // Compared for exact equality, so even a one-tap kernel that rounded would fail.
    EXPECT_EQ(readColors(*blur(src, 0.0f), {0, 0, 11, 7}), readColors(*src, {0, 0, 11, 7}));
    // A NaN deviation sizes no kernel: it blurs as zero does.
    EXPECT_EQ(readColors(*blur(src, std::nanf("")), {0, 0, 11, 7}), readColors(*src, {0, 0, 11, 7}));
    EXPECT_EQ(blur(src, std::nanf(""))->bounds(), (RectF{0, 0, 11, 7}));
    const Pixel c{0.25f, 0.5f, 0.125f, 0.75f};
    // Mirrored taps all read the same colour and the weights add up to one, so only rounding may
    // remain. The radius of 12 exceeds both image sides, which brings in repeated mirroring.
    for (const Pixel& p : readColors(*blur(solid(9, 6, c), 4.0f, BorderMode::Hard), {0, 0, 9, 6}))
        expectNear(p, c, 1e-6f);
}

TEST(GaussianBlur, PropertiesHaveWin2DDefaultsAndRanges) {
    GaussianBlurNode b;
    EXPECT_EQ(b.properties().as<float>(GaussianBlurNode::kBlurAmount), 3.0f);
    EXPECT_EQ(b.property(GaussianBlurNode::kOptimization), PropertyValue(std::uint32_t(BlurOptimization::Balanced)));
    EXPECT_EQ(b.property(GaussianBlurNode::kBorderMode), PropertyValue(std::uint32_t(BorderMode::Soft)));
    // Both values lie just outside the accepted range of 0 to 250.
    for (float bad : {-0.5f, 250.5f})
        EXPECT_EQ(CodeOf([&] { b.setProperty(GaussianBlurNode::kBlurAmount, bad); }), E_INVALIDARG) << bad;
    EXPECT_EQ(CodeOf([&] { b.setProperty(GaussianBlurNode::kOptimization, std::uint32_t(3)); }), E_INVALIDARG);
    // A refused value must leave the earlier one in place, here still the default.
    EXPECT_EQ(b.properties().as<float>(GaussianBlurNode::kBlurAmount), 3.0f);
}

TEST(GaussianBlur, EightBitSourcesGiveEightBitLevelsUnlessThePrecisionIsWider) {
    auto bytes = Bitmap::create(16, 16, DxgiFormat::B8G8R8A8UNorm);
    std::vector<std::uint8_t> px(16 * 16 * 4);
    // Each fourth byte is an opaque alpha, so whatever the colour bytes are, they remain valid
    // premultiplied values.
    for (std::size_t i = 0; i < px.size(); ++i) px[i] = std::uint8_t(i % 4 == 3 ? 255 : (i * 37) % 256);
    bytes->copyFromMemory({0, 0, 16, 16}, px, 64);
    auto b = blur(bytes, 1.5f, BorderMode::Hard);
    // A value is on an 8-bit level when 255 times it is a whole number, give or take float
    // rounding.
    auto isLevel = [](float v) { return std::fabs(v * 255 - std::round(v * 255)) < 1e-4f; };
    int offLevel = 0;
    for (const Pixel& p : readColors(*b, {0, 0, 16, 16})) offLevel += !isLevel(p.r) + !isLevel(p.g);
    EXPECT_EQ(offLevel, 0);
    // The same node is read again, so the new precision must take effect on a node that has
    // already rendered.
    b->setBufferPrecision(BufferPrecision::Precision32Float);
    for (const Pixel& p : readColors(*b, {0, 0, 16, 16})) offLevel += !isLevel(p.r) + !isLevel(p.g);
    // The count was zero after the first pass, so anything in it now comes from the wider
    // precision. A blur of such uneven bytes has to fall between levels somewhere.
    EXPECT_GT(offLevel, 0);
}

TEST(GaussianBlur, WideKernelsArePrescaledOnlyPastTheOptimizationsThreshold) {
    struct Case {
        float sigma;
        BlurOptimization optimization;
        int factor;
    } cases[] = {
        {16.0f, BlurOptimization::Speed, 1},   {16.5f, BlurOptimization::Balanced, 4},
        {64.0f, BlurOptimization::Quality, 1}, {250.0f, BlurOptimization::Quality, 62},
        {3.0f, BlurOptimization::Speed, 1},
    };
    // The scaled cases fit the whole part of sigma / 4: 16.5 gives 4 and 250 gives 62. Deviations
    // of 16 at Speed and 64 at Quality must still keep the full kernel, so a threshold itself does
    // not count as past.
    for (const Case& c : cases) EXPECT_EQ(GaussianBlurNode::prescaleOf(c.sigma, c.optimization), c.factor) << c.sigma;
}

TEST(GaussianBlur, PrescaledBlursStayCloseToTheFullKernelAndAgreeAcrossTiles) {
    auto src = pattern(150, 90);
    for (BorderMode border : {BorderMode::Soft, BorderMode::Hard}) {
        for (float sigma : {17.0f, 30.0f}) {
            auto fast = blur(src, sigma, border, BlurOptimization::Balanced);
            // Quality keeps a factor of 1 up to 64, so at 17 and 30 this node runs the full kernel
            // and can serve as the exact result.
            auto full = blur(src, sigma, border, BlurOptimization::Quality);
            const RectI region = full->pixelBounds();
            // The optimization must not alter the bounds, and the two reads below are compared
            // pixel by pixel over one region.
            ASSERT_EQ(fast->pixelBounds(), region);
            const auto exact = readColors(*full, region);
            const auto approx = readColors(*fast, region);
            EXPECT_LT(largestDifference(approx, exact), 6e-3f)
                << sigma << (border == BorderMode::Hard ? " hard" : " soft");
            // Within one and a half 8-bit levels; blocks sit on one grid, so any tiling gives the same bits.
            EXPECT_EQ(readColors(*fast, region, {37, 23, std::nullopt}), approx);
        }
    }
}

TEST(GaussianBlur, PrescaledBlursFollowChangesOfTheirSource) {
    std::vector<Pixel> px(64 * 48, Pixel{0.5f, 0.5f, 0.5f, 1});
    auto src = floatBitmap(64, 48, px);
    auto b = blur(src, 20.0f, BorderMode::Hard);
    const RectI all{0, 0, 64, 48};
    // The result is dropped; the read is there so that anything the node keeps between renders is
    // filled before the source changes.
    readColors(*b, all);
    const Pixel white{1, 1, 1, 1};
    std::vector<std::uint8_t> bytes(sizeof(Pixel) * 10 * 10);
    for (std::size_t i = 0; i < 100; ++i) std::memcpy(bytes.data() + i * sizeof(Pixel), &white, sizeof(Pixel));
    src->copyFromMemory({0, 0, 10, 10}, bytes, 10 * sizeof(Pixel));
    auto fresh = blur(src, 20.0f, BorderMode::Hard);
    EXPECT_EQ(readColors(*b, all), readColors(*fresh, all));
    // Guards against both nodes missing the change: the image was 0.5 throughout, so white in this
    // corner must raise it.
    EXPECT_GT(pixelAt(*b, 0, 0).r, 0.5f);
}

TEST(GaussianBlur, ACachedPrescaledBlurDropsEveryTileAChangeReaches) {
    // Deviation 20 is pre-scaled by 5, and a pixel then reaches 70 pixels, past the radius of 60.
    // A change at x = 130 reaches the cache tiles of [-60, 68) and [196, 324) only through that.
    auto src = pattern(260, 40);
    auto b = blur(src, 20.0f);
    b->setCacheOutput(true);
    const RectI all = b->pixelBounds();
    // Fills the cache over the whole output, margin included, so that a tile wrongly kept would
    // show up as old pixels below.
    readColors(*b, all);
    const Pixel white{1, 1, 1, 1};
    std::vector<std::uint8_t> bytes(sizeof(Pixel));
    std::memcpy(bytes.data(), &white, sizeof white);
    // With the radius alone the change would span about 70 to 190 and miss both outer tiles.
    // Reaching 70 pixels it spans 60 to 200, which enters the tile ending at 68 and the one
    // starting at 196.
    src->copyFromMemory({130, 20, 131, 21}, bytes, sizeof(Pixel));
    EXPECT_EQ(readColors(*b, all), readColors(*blur(src, 20.0f), all));
}

}  // namespace
}  // namespace gfx::render::test
