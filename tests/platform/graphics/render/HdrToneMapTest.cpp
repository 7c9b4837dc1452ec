// Win2D's HdrToneMapEffect: the BT.2390 curve on the channel maximum of scRGB (1.0 = 80 nits).
#include "RenderTestUtil.h"
#include "platform/graphics/render/effects/HdrToneMapNode.h"

namespace gfx::render::test {
namespace {

// Both peaks are in nits, while the pixels are in scRGB units of 80 nits.
std::shared_ptr<HdrToneMapNode> toneMap(ImagePtr src, float in, float out) {
    auto n = std::make_shared<HdrToneMapNode>();
    n->setSource(0, std::move(src));
    n->setProperty(HdrToneMapNode::kInputMaxLuminance, in);
    n->setProperty(HdrToneMapNode::kOutputMaxLuminance, out);
    return n;
}

// Grey levels in nits, one per pixel, opaque.
std::vector<Pixel> greys(const std::vector<float>& nits) {
    std::vector<Pixel> px;
    // Equal channels make the channel maximum the grey level itself, so results can be read from
    // red alone.
    for (const float n : nits) px.push_back({n / 80, n / 80, n / 80, 1});
    return px;
}

TEST(HdrToneMap, NeutralWhenTheInputPeakFits) {
    const auto px = greys({0, 20, 80, 300, 1000, 4000});
    const auto src = floatBitmap(int(px.size()), 1, px);
    // An input peak equal to or below the output leaves the image as it is, even for pixels above
    // that peak. So does an output of 0, which must not turn the image black.
    for (const auto& [in, out] : {std::pair{300.0f, 300.0f}, {100.0f, 1000.0f}, {1000.0f, 0.0f}}) {
        SCOPED_TRACE(::testing::Message() << in << " -> " << out);
        EXPECT_EQ(readColors(*toneMap(src, in, out), {0, 0, int(px.size()), 1}), px);
    }
}

TEST(HdrToneMap, MonotonicPeakAtTheTargetAndUnchangedBelowTheKnee) {
    for (const auto& [in, out] :
         {std::pair{4000.0f, 300.0f}, {1000.0f, 203.0f}, {1000.0f, 80.0f}, {10000.0f, 100.0f}}) {
        SCOPED_TRACE(::testing::Message() << in << " -> " << out);
        std::vector<float> nits;
        // Steps of 5 percent spread samples evenly over the range on a logarithmic scale and run
        // on to 1.5 times the peak, where the curve must stay flat.
        for (float n = 1; n <= in * 1.5f; n *= 1.05f) nits.push_back(n);
        // The steps need not hit the peak exactly, so it is added; sorting then restores the order
        // that the neighbour comparison depends on.
        nits.push_back(in);
        std::sort(nits.begin(), nits.end());
        const auto e = toneMap(floatBitmap(int(nits.size()), 1, greys(nits)), in, out);
        const auto got = readColors(*e, {0, 0, int(nits.size()), 1});
        for (std::size_t i = 1; i < got.size(); ++i)
            EXPECT_GE(got[i].r, got[i - 1].r * (1 - 1e-6f)) << nits[i];  // the clipped top: rounding only
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_LE(got[i].r * 80, out * 1.0001f) << nits[i];
            if (nits[i] >= in) {
                EXPECT_NEAR(got[i].r * 80, out, out * 1e-4f) << "the peak and above map to the target";
            }
        }
        EXPECT_EQ(got[0].r, nits[0] / 80) << "1 nit is below every knee";
        EXPECT_NEAR(e->mapNits(in), out, out * 1e-4f);
    }
    // 1000 to 203 nits: BT.2390's knee lies near 90 nits.
    const auto e = toneMap(solid(1, 1, {1, 1, 1, 1}), 1000, 203);
    (void)readColors(*e, {0, 0, 1, 1});
    EXPECT_EQ(e->mapNits(80), 80.0f);
    EXPECT_EQ(e->mapNits(20), 20.0f);
    // 150 nits lies above the knee and must already be pulled down, while 80 and 20 come back
    // exactly.
    EXPECT_LT(e->mapNits(150), 150.0f);
}

TEST(HdrToneMap, ScalesTheChannelsTogetherAndKeepsPremultipliedAlpha) {
    // 1000-nit red-orange at alpha 0.5 (premultiplied), a dim colour, and a transparent pixel.
    const std::vector<Pixel> px = {{6.25f, 3.125f, 0.5f, 0.5f}, {0.1f, 0.05f, 0.2f, 0.5f}, {3, 3, 3, 0}};
    const auto got = readColors(*toneMap(floatBitmap(3, 1, px), 1000, 203), {0, 0, 3, 1});
    // Alpha is divided out first: 6.25 / 0.5 * 80 is 1000 nits, the input peak, which lands on
    // 203.
    EXPECT_NEAR(got[0].r / got[0].a * 80, 203, 0.05f) << "the straight peak channel at the target";
    EXPECT_NEAR(got[0].g, got[0].r / 2, 1e-5f);
    // The original ratio of blue to red is 0.5 / 6.25 = 0.08; one common factor for the channels
    // preserves it.
    EXPECT_NEAR(got[0].b, got[0].r * 0.08f, 1e-5f);
    EXPECT_EQ(got[0].a, 0.5f);
    // The largest straight channel is 0.2 / 0.5 * 80 = 32 nits.
    EXPECT_EQ(got[1], px[1]) << "below the knee";
    // Alpha 0 cannot be divided out, so the pixel has to pass through untouched.
    EXPECT_EQ(got[2], px[2]) << "no colour to scale";
}

}  // namespace
}  // namespace gfx::render::test
