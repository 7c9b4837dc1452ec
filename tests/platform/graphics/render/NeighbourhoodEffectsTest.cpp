/*
 * Checks border extension, morphology and sharpening, effects whose output pixels depend on other
 * places in the source. Expected pixels come from index tables or from brute-force loops written
 * directly from each effect's definition. Each effect is also rendered with several tile shapes
 * and must give identical bits, which fails if a node asks for too small a source window.
 * Rectangle checks cover both directions, from output back to the source it needs and from a
 * source change to the output it touches.
 */
#include "RenderTestUtil.h"

#include "platform/graphics/render/effects/BorderNode.h"
#include "platform/graphics/render/effects/MorphologyNode.h"
#include "platform/graphics/render/effects/SharpenNode.h"

namespace gfx::render::test {
namespace {

// Tilings that put tile edges everywhere, including where a window leaves the source.
const RenderOptions kTilings[] = {{}, {5, 3, std::nullopt}, {1, 17, std::nullopt}, {64, 1, std::nullopt}};

// Takes one large tile as the reference, so region should stay within 4096 pixels a side. Equality
// is exact, and the tile size is printed on failure.
template <typename Node>
void expectSameForEveryTiling(Node& node, const RectI& region) {
    const auto whole = readColors(node, region, {4096, 4096, std::nullopt});
    for (const RenderOptions& o : kTilings)
        EXPECT_EQ(readColors(node, region, o), whole) << o.tileWidth << "x" << o.tileHeight;
}

std::shared_ptr<BorderNode> border(ImagePtr src, EdgeBehavior x, EdgeBehavior y) {
    auto b = std::make_shared<BorderNode>();
    b->setSource(0, std::move(src));
    b->setProperty(BorderNode::kExtendX, std::uint32_t(x));
    b->setProperty(BorderNode::kExtendY, std::uint32_t(y));
    return b;
}

TEST(Border, EachEdgeBehaviourRepeatsTheSourceAsDirect2DDescribes) {
    // Columns of a 3-wide source seen from x = -4 .. 6: clamp, wrap, mirror (edge pixel repeated).
    struct Case {
        EdgeBehavior behavior;
        // Entry i belongs to x = i - 4, and holds the source column that must appear there.
        int columns[11];
    } cases[] = {
        {EdgeBehavior::Clamp, {0, 0, 0, 0, 0, 1, 2, 2, 2, 2, 2}},
        {EdgeBehavior::Wrap, {2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0}},
        {EdgeBehavior::Mirror, {2, 2, 1, 0, 0, 1, 2, 2, 1, 0, 0}},
    };
    auto src = pattern(3, 2);
    const auto px = readColors(*src, {0, 0, 3, 2});
    for (const Case& c : cases) {
        auto b = border(src, c.behavior, EdgeBehavior::Clamp);
        EXPECT_TRUE(b->bounds().isInfinite());
        // Reads row 1 of the output, which is why the expected pixels start at index 3 of the
        // 3-wide source.
        const auto row = readColors(*b, {-4, 1, 7, 2});
        for (int i = 0; i < 11; ++i)
            EXPECT_EQ(row[std::size_t(i)], px[std::size_t(3 + c.columns[i])]) << int(c.behavior) << " " << i;
        // The index function must agree with the drawn pixels. Its range is half-open: for [0, 3),
        // wrapping turns -4 into 2, and mirroring turns -2 into 1.
        for (int v = -4; v < 7; ++v) EXPECT_EQ(extendIndex(v, 0, 3, c.behavior), c.columns[v + 4]);
    }
    // The vertical axis follows its own property.
    auto b = border(src, EdgeBehavior::Clamp, EdgeBehavior::Wrap);
    // The source has two rows, so row -1 wraps to row 1 and row 2 wraps to row 0.
    EXPECT_EQ(pixelAt(*b, 1, -1), px[3 + 1]);
    EXPECT_EQ(pixelAt(*b, 1, 2), px[1]);
}

TEST(Border, TilesAcrossTheEdgesGiveTheSamePixelsAndRegionsMapBack) {
    auto src = pattern(11, 7);
    for (EdgeBehavior x : {EdgeBehavior::Clamp, EdgeBehavior::Wrap, EdgeBehavior::Mirror}) {
        auto b = border(src, x, EdgeBehavior::Mirror);
        // The region is 55 x 36 for an 11 x 7 source, so wrapping and mirroring go through several
        // repeats on both axes.
        expectSameForEveryTiling(*b, {-25, -16, 30, 20});
    }
    auto clamp = border(src, EdgeBehavior::Clamp, EdgeBehavior::Clamp);
    EXPECT_EQ(clamp->requiredSourceRect(0, {2, 2, 5, 5}), (RectI{2, 2, 5, 5}));
    // Columns left of the source all clamp to column 0, while rows -10 .. 3 clamp into 0 .. 3.
    EXPECT_EQ(clamp->requiredSourceRect(0, {-10, -10, -5, 3}), (RectI{0, 0, 1, 3}));
    // The 29 columns asked for exceed the source's 11, so each source column is needed.
    EXPECT_EQ(border(src, EdgeBehavior::Wrap, EdgeBehavior::Clamp)->requiredSourceRect(0, {-30, 0, -1, 1}),
              (RectI{0, 0, 11, 1}));
    // A change inside stays put under clamping; at an edge it runs out to infinity; wrapped it repeats everywhere.
    EXPECT_EQ(clamp->invalidatedOutputRect(0, {3, 3, 4, 4}), (RectI{3, 3, 4, 4}));
    // Column 0 fills everything to its left under clamping, so the change is unbounded there; row
    // 3 is not an edge row, so the vertical extent stays as it is.
    EXPECT_EQ(clamp->invalidatedOutputRect(0, {0, 3, 1, 4}), (RectI{-RectI::kInfinite, 3, 1, 4}));
    EXPECT_TRUE(
        border(src, EdgeBehavior::Wrap, EdgeBehavior::Clamp)->invalidatedOutputRect(0, {3, 3, 4, 4}).isInfinite());
    // Without a source there is nothing to extend, so the bounds are empty and not infinite.
    EXPECT_TRUE(std::make_shared<BorderNode>()->bounds().empty());
}

std::shared_ptr<MorphologyNode> morphology(ImagePtr src, MorphologyMode mode, std::uint32_t w, std::uint32_t h) {
    auto m = std::make_shared<MorphologyNode>();
    m->setSource(0, std::move(src));
    m->setProperty(MorphologyNode::kMode, std::uint32_t(mode));
    m->setProperty(MorphologyNode::kWidth, w);
    m->setProperty(MorphologyNode::kHeight, h);
    return m;
}

// The extremum over each window by brute force, transparent beyond the source.
std::vector<Pixel> morphologyReference(const std::vector<Pixel>& src, int w, int h, bool dilate, int kw, int kh,
                                       const RectI& region) {
    std::vector<Pixel> out;
    for (int y = region.y0; y < region.y1; ++y)
        for (int x = region.x0; x < region.x1; ++x) {
            // Starts beyond any pixel value, so the first tap always replaces it.
            const float start = dilate ? -1e30f : 1e30f;
            Pixel e{start, start, start, start};
            // An even window reaches one pixel further back than forward: height 4 covers y - 2 to
            // y + 1, height 5 covers y - 2 to y + 2.
            for (int j = y - kh / 2; j < y - kh / 2 + kh; ++j)
                for (int i = x - kw / 2; i < x - kw / 2 + kw; ++i) {
                    // Taps outside the source count as transparent pixels and are not skipped, so
                    // erosion pulls the image edges to zero.
                    const Pixel p = i < 0 || j < 0 || i >= w || j >= h ? Pixel{} : src[std::size_t(j) * w + i];
                    auto pick = [dilate](float a, float b) { return dilate ? std::max(a, b) : std::min(a, b); };
                    e = {pick(e.r, p.r), pick(e.g, p.g), pick(e.b, p.b), pick(e.a, p.a)};
                }
            out.push_back(e);
        }
    return out;
}

TEST(Morphology, MatchesTheBruteForceExtremumForEveryWindowAndTiling) {
    constexpr int w = 37, h = 23;
    auto src = pattern(w, h);
    const auto px = readColors(*src, {0, 0, w, h});
    // Covers the one-pixel window, odd and even sizes, and widths and heights larger than the 37 x
    // 23 image.
    const std::pair<std::uint32_t, std::uint32_t> windows[] = {{1, 1},   {3, 3},  {2, 5},  {4, 1},
                                                               {15, 15}, {7, 30}, {100, 2}};
    for (MorphologyMode mode : {MorphologyMode::Erode, MorphologyMode::Dilate}) {
        for (const auto& [kw, kh] : windows) {
            SCOPED_TRACE(testing::Message() << int(mode) << " " << kw << "x" << kh);
            auto m = morphology(src, mode, kw, kh);
            const RectI region = m->pixelBounds();
            // Exact equality is possible because an extremum selects an existing value and does no
            // arithmetic.
            EXPECT_EQ(readColors(*m, region),
                      morphologyReference(px, w, h, mode == MorphologyMode::Dilate, int(kw), int(kh), region));
            expectSameForEveryTiling(*m, region);
        }
    }
}

TEST(Morphology, BoundsGrowOnlyWhenDilatingAndChangesReachTheWindow) {
    auto src = solid(20, 10, {1, 1, 1, 1});
    EXPECT_EQ(morphology(src, MorphologyMode::Erode, 5, 4)->bounds(), (RectF{0, 0, 20, 10}));
    // The 5 x 4 window reads x - 2 .. x + 2 and y - 2 .. y + 1. Row -1 is the first to reach
    // source row 0 and row 11 the last to reach row 9, which gives -1 .. 12.
    EXPECT_EQ(morphology(src, MorphologyMode::Dilate, 5, 4)->bounds(), (RectF{-2, -1, 22, 12}));
    auto m = morphology(src, MorphologyMode::Dilate, 5, 4);
    EXPECT_EQ(m->requiredSourceRect(0, {5, 5, 6, 6}), (RectI{3, 3, 8, 7}));
    // The mirror image of the read window: row 5 is read by output rows 4 to 7, whereas output row
    // 5 reads rows 3 to 6. With even sizes the two must not be swapped.
    EXPECT_EQ(m->invalidatedOutputRect(0, {5, 5, 6, 6}), (RectI{3, 4, 8, 8}));
    MorphologyNode d;
    EXPECT_EQ(d.property(MorphologyNode::kWidth), PropertyValue(std::uint32_t(1)));
    // These lie just outside the accepted 1 to 100.
    for (std::uint32_t bad : {0u, 101u})
        EXPECT_EQ(CodeOf([&] { d.setProperty(MorphologyNode::kHeight, bad); }), E_INVALIDARG) << bad;
}

std::shared_ptr<SharpenNode> sharpen(ImagePtr src, float amount, float threshold) {
    auto s = std::make_shared<SharpenNode>();
    s->setSource(0, std::move(src));
    s->setProperty(SharpenNode::kAmount, amount);
    s->setProperty(SharpenNode::kThreshold, threshold);
    return s;
}

TEST(Sharpen, IsTheUnsharpMaskOfTheThreeByThreeMeanWithEdgesRepeated) {
    constexpr int w = 19, h = 13;
    auto src = pattern(w, h);
    const auto px = readColors(*src, {0, 0, w, h});
    const float amount = 1.5f, threshold = 0.0437f;  // no detail of the pattern lies at it
    auto s = sharpen(src, amount, threshold);
    EXPECT_EQ(s->bounds(), (RectF{0, 0, w, h}));
    // Float precision is requested so that rounding in the node stays below the tolerance of 2e-6.
    const auto got = readColors(*s, {0, 0, w, h}, {256, 128, BufferPrecision::Precision32Float});
    // Clamping the coordinates repeats the edge pixels, so the mean at a border still has nine
    // taps.
    auto at = [&](int x, int y) { return px[std::size_t(std::clamp(y, 0, h - 1)) * w + std::clamp(x, 0, w - 1)]; };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double mean[4] = {};
            for (int j = -1; j <= 1; ++j)
                for (int i = -1; i <= 1; ++i) {
                    const Pixel p = at(x + i, y + j);
                    mean[0] += p.r / 9.0, mean[1] += p.g / 9.0, mean[2] += p.b / 9.0, mean[3] += p.a / 9.0;
                }
            const Pixel c = at(x, y);
            const float v[4] = {c.r, c.g, c.b, c.a};
            float e[4];
            for (int k = 0; k < 4; ++k) {
                const double d = v[k] - mean[k];
                // Detail at or below the threshold leaves the pixel as it was. With v = 0.5 and
                // mean 0.4, d = 0.1 is above 0.0437 and the result is 0.5 + 1.5 * 0.1 = 0.65.
                e[k] = float(std::fabs(d) > threshold ? v[k] + amount * d : v[k]);
            }
            // Alpha is limited to 0 .. 1, whereas colours may overshoot at this precision.
            expectNear(got[std::size_t(y) * w + x], {e[0], e[1], e[2], std::clamp(e[3], 0.0f, 1.0f)}, 2e-6f);
        }
    expectSameForEveryTiling(*s, {0, 0, w, h});
}

TEST(Sharpen, NeutralSettingsLeaveTheImageAndNormalisedOutputStaysPremultiplied) {
    auto src = pattern(12, 9);
    const auto px = readColors(*src, {0, 0, 12, 9});
    EXPECT_EQ(readColors(*sharpen(src, 0, 0), {0, 0, 12, 9}), px);
    EXPECT_EQ(readColors(*sharpen(src, 10, 1), {0, 0, 12, 9}), px);  // no detail exceeds a threshold of 1
    auto strong = sharpen(src, 10, 0);
    strong->setBufferPrecision(BufferPrecision::Precision16UIntNormalized);
    // Sharpening this strongly overshoots, so colours must be brought back to between 0 and alpha
    // to be valid premultiplied values.
    for (const Pixel& p : readColors(*strong, {0, 0, 12, 9})) {
        EXPECT_LE(std::max({p.r, p.g, p.b}), p.a);
        EXPECT_GE(std::min({p.r, p.g, p.b}), 0.0f);
    }
    auto s = sharpen(solid(30, 20, {1, 1, 1, 1}), 2, 0);
    EXPECT_EQ(s->invalidatedOutputRect(0, {5, 5, 6, 6}), (RectI{4, 4, 7, 7}));
    // One pixel of margin would give -1 .. 11, but the repeated edge is found inside the image, so
    // the rectangle is clipped at 0.
    EXPECT_EQ(s->requiredSourceRect(0, {0, 0, 10, 10}), (RectI{0, 0, 11, 11}));
    SharpenNode d;
    EXPECT_EQ(CodeOf([&] { d.setProperty(SharpenNode::kAmount, 10.5f); }), E_INVALIDARG);
    EXPECT_EQ(CodeOf([&] { d.setProperty(SharpenNode::kThreshold, 10.5f); }), E_INVALIDARG);
}

TEST(Morphology, ErodesEightBitImagesLargerThanATileAsTheBruteForceDoes) {
    constexpr int w = 600, h = 300;
    std::vector<std::uint8_t> bytes(std::size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* q = &bytes[(std::size_t(y) * w + x) * 4];
            // Colours vary along x, along y and along both, so an extremum taken over the wrong
            // rows or columns shows up. Opaque alpha keeps them valid as premultiplied values.
            q[0] = std::uint8_t(x), q[1] = std::uint8_t(y), q[2] = std::uint8_t(x ^ y), q[3] = 255;
        }
    auto src = Bitmap::create(w, h, DxgiFormat::B8G8R8A8UNorm);
    src->copyFromMemory({0, 0, w, h}, bytes, std::size_t(w) * 4);
    // The reference starts from pixels read back from the bitmap, so the conversion from bytes is
    // the same on both sides and the comparison can be exact.
    const auto px = readColors(*src, {0, 0, w, h});
    auto m = morphology(src, MorphologyMode::Erode, 15, 15);
    const RectI region{0, 0, w, h};
    EXPECT_EQ(readColors(*m, region), morphologyReference(px, w, h, false, 15, 15, region));
}

}  // namespace
}  // namespace gfx::render::test
