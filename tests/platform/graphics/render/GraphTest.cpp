/*
 * Checks that an effect graph computes on demand, reuses cached tiles, passes changes downstream
 * and gives the same pixels for any tiling tried. Rendering is pulled: a sink asks the last node
 * for tiles, and each node asks its source for the window it needs. Two local helpers make this
 * visible, a box blur that needs a margin and a huge generated source that counts the pixels
 * requested. The same counter then shows what a virtual bitmap reads, both when it caches tiles
 * and when its source keeps its own pixels. A final test composites images into a bitmap and
 * checks clipping, opacity and copy mode.
 */
#include "RenderTestUtil.h"

#include <atomic>

#include "platform/graphics/render/Scratch.h"
#include "platform/graphics/render/VirtualBitmap.h"
#include "platform/graphics/render/effects/ColorMatrixNode.h"
#include "platform/graphics/render/effects/GammaTransferNode.h"
#include "platform/graphics/render/effects/Transform2DNode.h"

namespace gfx::render::test {
namespace {

// A neighbourhood effect for the tests: a (2r+1)^2 box average with its margin.
class BoxBlurNode final : public EffectNode {
public:
    // The function-local static gives each instance the same EffectKind, built on first use and
    // still alive when the base constructor receives it.
    static const EffectKind& Kind() {
        static const EffectKind kind{"TestBoxBlur", {}, 1};
        return kind;
    }
    explicit BoxBlurNode(int radius) : EffectNode(Kind()), m_r(radius) {}
    // Each output pixel reads m_r pixels to either side, so a 10 x 10 request at radius 2 needs 14
    // x 14 of the source.
    RectI requiredSourceRect(std::uint32_t, const RectI& out) const override { return inflate(out, m_r, m_r); }
    // The window is symmetric, so a change spreads by the same margin as a read.
    RectI invalidatedOutputRect(std::uint32_t, const RectI& c) const override { return inflate(c, m_r, m_r); }

protected:
    RectF boundsFromSources() const override {
        RectF b = EffectNode::boundsFromSources();
        // Empty bounds are returned as they are; growing them would give a node without a source a
        // visible area.
        return b.empty() ? b : RectF{b.x0 - m_r, b.y0 - m_r, b.x1 + m_r, b.y1 + m_r};
    }
    // Renders the source once into a scratch window covering the tile and its margin, then
    // averages from there. This is why one output tile costs one request to the source.
    void renderEffect(const TileView& out, Scratch& scratch) const override {
        RectI w = requiredSourceRect(0, RectI::fromSize(out.x0, out.y0, out.width, out.height));
        Scratch::Buffer buf = scratch.acquire(std::size_t(w.area()));
        // The view starts at w.x0, w.y0, so in.at takes the same image coordinates as out.at. It
        // points into buf, which therefore has to live until the loops end.
        TileView in{buf.data(), w.width(), w.x0, w.y0, w.width(), w.height()};
        renderSource(0, in, scratch);
        // Each tap is scaled before it is added, and taps are added in a fixed order. A pixel thus
        // gets the same bits in whichever tile it falls, which the tiling test relies on.
        const float k = 1.0f / float((2 * m_r + 1) * (2 * m_r + 1));
        for (int y = out.y0; y < out.y0 + out.height; ++y)
            for (int x = out.x0; x < out.x0 + out.width; ++x) {
                Pixel acc{};
                for (int dy = -m_r; dy <= m_r; ++dy)
                    for (int dx = -m_r; dx <= m_r; ++dx) {
                        const Pixel& p = in.at(x + dx, y + dy);
                        acc = {acc.r + p.r * k, acc.g + p.g * k, acc.b + p.b * k, acc.a + p.a * k};
                    }
                out.at(x, y) = acc;
            }
    }

private:
    // Fixed at construction and not a property, so no cached output can go stale through it.
    int m_r;
};

TEST(Graph, NothingIsComputedBeforeASinkAndOnlyTheAskedRegionAfter) {
    auto cm = std::make_shared<ColorMatrixNode>();
    cm->setSource(0, pattern(1000, 1000));
    auto blur = std::make_shared<BoxBlurNode>(2);
    blur->setSource(0, cm);
    // Wiring the graph must not render anything.
    EXPECT_EQ(cm->tilesRendered(), 0u);
    EXPECT_EQ(blur->tilesRendered(), 0u);
    readColors(*blur, {10, 10, 20, 20});
    EXPECT_EQ(blur->tilesRendered(), 1u);
    EXPECT_EQ(cm->tilesRendered(), 1u);  // one 14 x 14 window, not the whole image
}

TEST(Graph, CachedOutputIsReusedUntilAPropertyChanges) {
    auto src = pattern(300, 200);
    auto cm = std::make_shared<ColorMatrixNode>();
    cm->setSource(0, src);
    cm->setCacheOutput(true);
    auto blur = std::make_shared<BoxBlurNode>(1);
    blur->setSource(0, cm);
    auto first = readColors(*blur, {0, 0, 300, 200});
    // Taken after the first full read, so further growth would mean a cached tile was computed
    // again.
    const auto computed = cm->tilesRendered();
    // The blur has no cache and does render again; its requests are what the colour matrix answers
    // from its cache.
    EXPECT_EQ(readColors(*blur, {0, 0, 300, 200}), first);
    EXPECT_EQ(cm->tilesRendered(), computed);  // served from the cache
    Matrix5x4 m;
    // The fifth row of a Direct2D colour matrix holds offsets, so this adds 0.25 to red.
    m.m[4][0] = 0.25f;
    cm->setProperty(ColorMatrixNode::kColorMatrix, m);
    auto changed = readColors(*blur, {0, 0, 300, 200});
    // The read goes through the blur, so a change to a node further up must be noticed without
    // touching the node being drawn.
    EXPECT_GT(cm->tilesRendered(), computed);
    EXPECT_NE(changed, first);
    // Setting the same value again is no change.
    const auto after = cm->tilesRendered();
    cm->setProperty(ColorMatrixNode::kColorMatrix, m);
    readColors(*blur, {0, 0, 300, 200});
    EXPECT_EQ(cm->tilesRendered(), after);
}

TEST(Graph, ChangedSourcePixelsReachCachesAndInvalidRectangles) {
    auto src = solid(64, 64, {0, 0, 0, 1});
    auto cm = std::make_shared<ColorMatrixNode>();
    cm->setSource(0, src);
    cm->setCacheOutput(true);
    auto t = std::make_shared<Transform2DNode>();
    t->setSource(0, cm);
    t->setProperty(Transform2DNode::kTransformMatrix, Matrix3x2::translation(100, 0));
    // Never drawn: the whole output.
    EXPECT_EQ(t->invalidRectangles(), (std::vector<RectI>{{100, 0, 164, 64}}));
    // Drawing the whole output is what empties the list of invalid rectangles, so the later
    // entries stem from the pixel change alone.
    readColors(*t, t->pixelBounds());
    EXPECT_TRUE(t->invalidRectangles().empty());
    std::vector<Pixel> white(4, {1, 1, 1, 1});
    std::vector<std::uint8_t> bytes(white.size() * sizeof(Pixel));
    std::memcpy(bytes.data(), white.data(), bytes.size());
    src->copyFromMemory({10, 10, 12, 12}, bytes, 2 * sizeof(Pixel));
    // A colour matrix works pixel by pixel, so the changed rectangle passes through unwidened.
    // Both lists are checked before anything is drawn again.
    EXPECT_EQ(cm->invalidRectangles(), (std::vector<RectI>{{10, 10, 12, 12}}));
    // The 2 x 2 change moves by 100 to 110 .. 112 by 10 .. 12, and the transform reports it with 2
    // more pixels on each side: 108 .. 114 by 8 .. 14.
    EXPECT_EQ(t->invalidRectangles(), (std::vector<RectI>{{108, 8, 114, 14}}));
    EXPECT_EQ(pixelAt(*t, 110, 10).r, 1.0f);  // the cache tile was refreshed
}

TEST(Graph, CyclesAndBadSourceIndicesAreRejected) {
    auto a = std::make_shared<ColorMatrixNode>();
    auto b = std::make_shared<GammaTransferNode>();
    b->setSource(0, a);
    // b already reads from a, so this would close a loop and make rendering recurse without end.
    EXPECT_EQ(CodeOf([&] { a->setSource(0, b); }), E_INVALIDARG);
    EXPECT_EQ(CodeOf([&] { a->setSource(0, a); }), E_INVALIDARG);
    // A colour matrix has one source, at index 0. The refused calls must also leave the node
    // without a source, as the next check shows.
    EXPECT_EQ(CodeOf([&] { a->setSource(1, pattern(2, 2)); }), E_INVALIDARG);
    // An effect without a source is empty and draws transparent.
    EXPECT_TRUE(a->bounds().empty());
    expectNear(pixelAt(*b, 0, 0), {}, 0);
}

TEST(Graph, ClosedSourceFailsTheSink) {
    auto src = pattern(8, 8);
    auto cm = std::make_shared<ColorMatrixNode>();
    cm->setSource(0, src);
    // Closed only after the graph is wired, so the error has to surface when pixels are asked for.
    src->close();
    EXPECT_EQ(CodeOf([&] { readColors(*cm, {0, 0, 8, 8}); }), RO_E_CLOSED);
}

TEST(Graph, MarginNodeGivesTheSameResultForEveryTileSize) {
    auto cm = std::make_shared<ColorMatrixNode>();
    cm->setSource(0, pattern(123, 77));
    auto blur = std::make_shared<BoxBlurNode>(3);
    blur->setSource(0, cm);
    auto blur2 = std::make_shared<BoxBlurNode>(2);
    blur2->setSource(0, blur);
    RectI region = blur2->pixelBounds();
    // The margins add up along the chain: 3 + 2 = 5 on each side of 123 x 77.
    EXPECT_EQ(region, (RectI{-5, -5, 128, 82}));
    // The region is 133 x 87, so a 4096-pixel tile holds it whole and no tile edge can influence
    // the reference.
    auto reference = readColors(*blur2, region, {4096, 4096, {}});
    // With 1 x 1 tiles each pixel gets a window of its own, the extreme case for margins. Equality
    // is exact, not within a tolerance.
    for (auto [tw, th] : {std::pair{1, 1}, std::pair{13, 7}, std::pair{64, 64}})
        EXPECT_EQ(readColors(*blur2, region, {tw, th, {}}), reference) << tw << "x" << th;
}

// Generates its pixels from their coordinates, so a 10000 x 10000 image needs no memory and a
// misplaced copy shows as a wrong colour. Switching residentPixels selects between the cached and
// the direct way of reading.
class CountingSource final : public RegionSource {
public:
    std::uint32_t width() const override { return 10000; }
    std::uint32_t height() const override { return 10000; }
    DxgiFormat format() const override { return DxgiFormat::R8G8B8A8UNorm; }
    bool concurrent() const override { return true; }
    bool resident() const override { return residentPixels; }
    // The first row and column of dst stand for r.y0 and r.x0, and stride is counted in bytes. The
    // whole requested area is added to the counter before any pixel is written.
    void copyRegion(const RectI& r, std::uint8_t* dst, std::size_t stride) override {
        pulled += std::size_t(r.area());
        for (int y = r.y0; y < r.y1; ++y)
            for (int x = r.x0; x < r.x1; ++x) {
                std::uint8_t* p = dst + std::size_t(y - r.y0) * stride + 4 * std::size_t(x - r.x0);
                // Keeps the low byte of the coordinate: 5003 becomes 139, and row 7001 becomes 89
                // in green.
                p[0] = std::uint8_t(x);
                p[1] = std::uint8_t(y);
                p[2] = 0;
                p[3] = 255;
            }
    }
    // Atomic because concurrent() returns true, which lets copyRegion run on several threads at
    // once.
    std::atomic<std::size_t> pulled{0};
    // A plain bool, so it is set before a bitmap is built on the source and left alone while
    // reading.
    bool residentPixels = false;
};

TEST(VirtualBitmap, PullsOnlyTheTilesARegionNeedsAndBoundsItsCache) {
    auto source = std::make_shared<CountingSource>();
    auto vb = std::make_shared<VirtualBitmap>(source, std::size_t(4) << 20);
    EXPECT_EQ(vb->bounds(), (RectF{0, 0, 10000, 10000}));
    Pixel p = pixelAt(*vb, 5003, 7001);
    EXPECT_EQ(p.r, std::uint8_t(5003) / 255.0f);
    EXPECT_EQ(p.g, std::uint8_t(7001) / 255.0f);
    // One pixel costs one whole tile, since the cache works in tiles of kTile x kTile.
    EXPECT_EQ(source->pulled.load(), std::size_t(VirtualBitmap::kTile) * VirtualBitmap::kTile);
    // At the source's four bytes a pixel this area is 16 million bytes, well over the 4 MiB
    // budget, so tiles have to be evicted on the way.
    readColors(*vb, {0, 0, 2000, 2000});
    EXPECT_LE(vb->cachedBytes(), std::size_t(4) << 20);
    vb->close();
    EXPECT_EQ(CodeOf([&] { readColors(*vb, {0, 0, 1, 1}); }), RO_E_CLOSED);
}

// A source that keeps its pixels is copied from for exactly what is rendered, and never cached;
// what is drawn is what the cached way draws.
TEST(VirtualBitmap, ResidentSourceIsCopiedFromDirectlyAndNotCached) {
    auto source = std::make_shared<CountingSource>();
    source->residentPixels = true;
    auto vb = std::make_shared<VirtualBitmap>(source);
    auto cached = std::make_shared<VirtualBitmap>(std::make_shared<CountingSource>());
    for (const RectI region :
         {RectI{4990, 6990, 5300, 7100}, RectI{9990, 9990, 10010, 10010}}) {  // across tiles, past the edge
        SCOPED_TRACE(region.x0);
        // The counter accumulates, so it is cleared for each region to be compared with that
        // region alone.
        source->pulled = 0;
        EXPECT_EQ(readColors(*vb, region, {64, 64, {}}), readColors(*cached, region, {64, 64, {}}));
        // The second region hangs over the corner: only 10 x 10 of its 20 x 20 pixels exist, so
        // just 100 may be requested.
        const RectI inside = intersect(region, {0, 0, 10000, 10000});
        EXPECT_EQ(source->pulled.load(), std::size_t(inside.area()));
    }
    EXPECT_EQ(vb->cachedBytes(), 0u);
}

// Quarter turns, flips and whole-pixel moves land every pixel centre on a pixel centre: each
// output pixel is one source pixel, bit for bit, and only the pixels moved are read.
TEST(VirtualBitmap, TurnsAndFlipsMoveEachPixelAndReadOnlyThePixelsMoved) {
    constexpr float n = 10000;
    const Matrix3x2 maps[] = {
        {1, 0, 0, 1, 3, -2}, {-1, 0, 0, 1, n, 0}, {1, 0, 0, -1, 0, n}, {-1, 0, 0, -1, n, n},
        {0, 1, -1, 0, n, 0}, {0, -1, 1, 0, 0, n}, {0, 1, 1, 0, 0, 0},  {0, -1, -1, 0, n, n},
    };
    const RectI from{5000, 7000, 5040, 7030};
    // This source is not resident, so the expected pixels come by the cached way and the turned
    // ones by the direct way.
    VirtualBitmap plain(std::make_shared<CountingSource>());
    const auto unmoved = readColors(plain, from);
    for (const Matrix3x2& m : maps) {
        // Where each source pixel of `from` lands, worked out from its centre.
        std::vector<std::pair<RectI, Pixel>> landed;
        RectI region{};
        for (int y = from.y0; y < from.y1; ++y)
            for (int x = from.x0; x < from.x1; ++x) {
                // Working from the centre avoids being off by one in flips: x = 5000 maps to 10000
                // - 5000.5 = 4999.5, which floors to pixel 4999.
                const int ox = int(std::floor(m.m11 * (x + 0.5) + m.m21 * (y + 0.5) + m.m31));
                const int oy = int(std::floor(m.m12 * (x + 0.5) + m.m22 * (y + 0.5) + m.m32));
                const Pixel& p =
                    unmoved[std::size_t(y - from.y0) * std::size_t(from.width()) + std::size_t(x - from.x0)];
                landed.push_back({{ox, oy, ox + 1, oy + 1}, p});
                // The first landed pixel replaces the empty rectangle, so region is the box around
                // landed pixels alone. Quarter turns make it 30 x 40 instead of 40 x 30.
                region = region.empty() ? landed.back().first : unite(region, landed.back().first);
            }
        // The maps are one to one, so the 1200 landed pixels fill the 1200 places without gaps.
        std::vector<Pixel> expected(std::size_t(region.area()));
        for (const auto& [at, p] : landed)
            expected[std::size_t(at.y0 - region.y0) * std::size_t(region.width()) + std::size_t(at.x0 - region.x0)] = p;
        // Linear sampling would ordinarily read neighbouring pixels. On these maps its result and
        // its reads must match nearest neighbour, whatever the border mode.
        for (Interpolation mode : {Interpolation::NearestNeighbor, Interpolation::Linear})
            for (BorderMode border : {BorderMode::Soft, BorderMode::Hard}) {
                SCOPED_TRACE(testing::Message() << m.m11 << "," << m.m12 << "," << m.m21 << "," << m.m22 << " mode "
                                                << int(mode) << " border " << int(border));
                // A new source for each combination starts the counter at zero and leaves no
                // earlier tiles to draw from.
                auto source = std::make_shared<CountingSource>();
                source->residentPixels = true;
                auto turned = std::make_shared<Transform2DNode>();
                turned->setSource(0, std::make_shared<VirtualBitmap>(source));
                turned->setProperty(Transform2DNode::kTransformMatrix, m);
                turned->setProperty(Transform2DNode::kInterpolationMode, std::uint32_t(mode));
                turned->setProperty(Transform2DNode::kBorderMode, std::uint32_t(border));
                EXPECT_EQ(readColors(*turned, region, {16, 8, {}}), expected);
                // The 16 x 8 tiles must not overlap in what they read, or the total would exceed
                // the 1200 pixels of the region.
                EXPECT_EQ(source->pulled.load(), std::size_t(region.area()));
            }
    }
}

TEST(Sink, DrawImageCompositesAndInvalidatesTheTarget) {
    auto target = Bitmap::create(4, 4, DxgiFormat::B8G8R8A8UNorm);
    clearBitmap(*target, {0, 0, 1, 1}, target->pixelBounds());
    // The colour is premultiplied: full red at half opacity.
    auto over = solid(2, 2, {0.5f, 0, 0, 0.5f});
    drawImage(*target, *over, target->pixelBounds(), 1.0f, CompositeMode::SourceOver);
    // Source-over keeps half of the blue beneath: 1 * (1 - 0.5) = 0.5, and alpha is 0.5 + 1 * 0.5
    // = 1. The tolerance is one 8-bit step.
    expectNear(pixelAt(*target, 0, 0), {0.5f, 0, 0.5f, 1}, 1.0f / 255);
    expectNear(pixelAt(*target, 3, 3), {0, 0, 1, 1}, 0);
    drawImage(*target, *over, target->pixelBounds(), 1.0f, CompositeMode::Copy);
    expectNear(pixelAt(*target, 3, 3), {}, 0);  // copy clears outside the image within the clip
    // The copy above left alpha 0.5 in this pixel. Opaque white at opacity 0.5 then gives 0.5 +
    // 0.5 * (1 - 0.5) = 0.75.
    drawImage(*target, *solid(4, 4, {1, 1, 1, 1}), {0, 0, 1, 1}, 0.5f, CompositeMode::SourceOver);
    EXPECT_NEAR(pixelAt(*target, 0, 0).a, 0.5f + 0.5f * 0.5f, 1.0f / 255);
}

}  // namespace
}  // namespace gfx::render::test
