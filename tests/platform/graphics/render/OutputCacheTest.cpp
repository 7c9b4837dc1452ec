/*
 * Checks that a node which caches its output gives the same bits as one that does not, and that it
 * pulls its source in bounded windows. A synthetic source works out pixels from their position and
 * remembers the largest area requested, which tells a test how big the pulls were and whether a
 * read reached the source at all. The pixel comparisons set a cached node against an uncached one
 * built the same way over the same source.
 */
#include "RenderTestUtil.h"

#include <atomic>
#include <limits>
#include <optional>

#include "platform/graphics/render/OutputCache.h"
#include "platform/graphics/render/effects/ColorMatrixNode.h"
#include "platform/graphics/render/effects/ScaleNode.h"

namespace gfx::render::test {
namespace {

// A large source that computes its pixels from their position and records the largest
// rectangle it was asked for.
class PositionSource final : public Image {
public:
    PositionSource(int w, int h) : m_w(w), m_h(h) {}
    RectF bounds() const override { return {0, 0, double(m_w), double(m_h)}; }
    BufferPrecision outputPrecision() const override { return BufferPrecision::Precision32Float; }
    void render(const TileView& out, Scratch&) const override {
        // Widened before the multiplication, so a large tile cannot overflow int. A failed
        // exchange reloads seen, and the loop then compares again, ending once the stored maximum
        // is at least area.
        std::int64_t area = std::int64_t(out.width) * out.height;
        for (std::int64_t seen = m_largest.load(); area > seen && !m_largest.compare_exchange_weak(seen, area);) {
        }
        for (int y = out.y0; y < out.y0 + out.height; ++y)
            for (int x = out.x0; x < out.x0 + out.width; ++x) {
                // Pixels past the edges are transparent but still count in the recorded area.
                // Inside, the remainder runs from 0 to 16, so v spans 0 to 1: at (1, 1), 20 % 17 =
                // 3 gives 0.1875.
                const bool inside = x >= 0 && y >= 0 && x < m_w && y < m_h;
                const float v = inside ? float((x * 13 + y * 7) % 17) / 16.0f : 0.0f;
                out.at(x, y) = inside ? Pixel{v, 1.0f - v, v * 0.5f, 1.0f} : Pixel{};
            }
    }
    std::int64_t largest() const noexcept { return m_largest.load(); }
    void resetLargest() noexcept { m_largest = 0; }

private:
    int m_w, m_h;
    mutable std::atomic<std::int64_t> m_largest{0};
};

// Compares bytes, not floats, so -0 differs from +0 and a NaN equals an identical NaN. The size
// test comes first because memcmp reads a.size() pixels from both.
bool sameBits(const std::vector<Pixel>& a, const std::vector<Pixel>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(Pixel)) == 0;
}

std::shared_ptr<ScaleNode> scaleOf(ImagePtr source, float s, bool cached) {
    auto node = std::make_shared<ScaleNode>();
    node->setSource(0, std::move(source));
    node->setProperty(ScaleNode::kScale, Vector2{s, s});
    node->setBufferPrecision(BufferPrecision::Precision16Float);
    node->setCacheOutput(cached);
    return node;
}

// A tile of t pixels pulls about t / scale + 4 source pixels a side. At 0.1, 32 pulls 324 while 64
// would pull 644. At 0.01 even 16 pulls about 1604, so the tile stops shrinking at 16; at 1.0 it
// stays at 128 although 256 would pull only 260, the same as 128 does at 0.5.
TEST(OutputCache, TileShrinksWithTheSourceWindowItPulls) {
    struct Case {
        float scale;
        int tile;
    };
    // The linear filter adds 2 pixels a side to the window of a tile.
    for (const Case c :
         {Case{1.0f, 128}, Case{0.5f, 128}, Case{0.25f, 64}, Case{0.1f, 32}, Case{0.0625f, 16}, Case{0.01f, 16}}) {
        auto node = scaleOf(std::make_shared<PositionSource>(4000, 4000), c.scale, true);
        EXPECT_EQ(OutputCache::tileFor(*node, node->pixelBounds()), c.tile) << c.scale;
    }
}

TEST(OutputCache, StrongDownscaleIsCachedInSmallWindowsWithTheUncachedPixels) {
    auto source = std::make_shared<PositionSource>(3000, 2000);
    auto uncached = scaleOf(source, 0.1f, false);
    const RectI region = uncached->pixelBounds();
    const std::vector<Pixel> expected = readColors(*uncached, region);

    // Drops the maximum left by the uncached read, which is not held to the budget.
    source->resetLargest();
    auto cached = scaleOf(source, 0.1f, true);
    const std::vector<Pixel> got = readColors(*cached, region);
    EXPECT_LE(source->largest(), OutputCache::kSourceBudget);
    EXPECT_TRUE(sameBits(got, expected));
    // Read again: every pixel comes from the cache.
    source->resetLargest();
    EXPECT_TRUE(sameBits(readColors(*cached, region), expected));
    EXPECT_EQ(source->largest(), 0);
}

std::shared_ptr<ColorMatrixNode> identityOf(ImagePtr source, std::optional<BufferPrecision> precision, bool cached) {
    auto node = std::make_shared<ColorMatrixNode>();
    node->setSource(0, std::move(source));
    node->setBufferPrecision(precision);
    node->setCacheOutput(cached);
    return node;
}

TEST(OutputCache, HalfPrecisionOutputIsStoredWithoutChangingABit) {
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    // Values at and beyond the half range, subnormal halves, signed zeros and non-finite values.
    std::vector<Pixel> hostile = {
        {65504.0f, 65520.0f, 1e9f, 1.0f}, {6e-8f, 3e-5f, -0.0f, 1.0f},           {inf, -inf, nan, 1.0f},
        {0.1f, 0.2f, 0.3f, 0.5f},         {-70000.0f, 1.0f / 3, 2.0f / 3, 1.0f}, {1e-3f, 0.999f, 7.13f, 0.25f}};
    auto source = floatBitmap(3, 2, hostile);
    const RectI region{0, 0, 3, 2};
    const auto expected = readColors(*identityOf(source, BufferPrecision::Precision16Float, false), region);
    auto cached = identityOf(source, BufferPrecision::Precision16Float, true);
    // This first read fills the cache. The bitwise comparison matters here: with float equality
    // the NaN would never match and a lost sign on -0 would go unnoticed.
    EXPECT_TRUE(sameBits(readColors(*cached, region), expected));
    EXPECT_TRUE(sameBits(readColors(*cached, region), expected));  // from the stored halves
}

TEST(OutputCache, ANewSessionPrecisionIsNotServedTheOldOnesTiles) {
    auto source = pattern(40, 30);
    const RectI region{0, 0, 40, 30};
    // The node has no precision of its own, so the session's applies, and one node serves both
    // reads to let tiles of the first meet the second.
    auto cached = identityOf(source, std::nullopt, true);
    RenderOptions bytes, floats;
    bytes.sessionPrecision = BufferPrecision::Precision8UIntNormalized;
    floats.sessionPrecision = BufferPrecision::Precision32Float;
    const auto atBytes = readColors(*cached, region, bytes);
    const auto atFloats = readColors(*cached, region, floats);
    // Shows that the two precisions give different bits for this source; otherwise stale tiles
    // would pass the next check too.
    EXPECT_FALSE(sameBits(atBytes, atFloats));
    EXPECT_TRUE(sameBits(atFloats, readColors(*identityOf(source, std::nullopt, false), region, floats)));
}

}  // namespace
}  // namespace gfx::render::test
