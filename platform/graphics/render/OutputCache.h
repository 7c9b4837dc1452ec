#pragma once
// The stored output of an effect with CacheOutput set: a grid of tiles over its finite bounds,
// each filled once by whichever worker needs it first, without locks. Tiles are smaller when
// one tile would pull a large window of a source (a strong downscale), so that the window a
// worker renders to fill one stays small. An output held at half precision is stored as half
// floats, which give back the very values its tiles were rounded to.
#include <atomic>
#include <functional>
#include <memory>

#include "platform/graphics/render/Geometry.h"
#include "platform/graphics/render/Pixel.h"
#include "platform/graphics/render/Precision.h"

#pragma GCC visibility push(default)  // the renderer is part of the platform library's interface

namespace gfx::render {

class EffectNode;
class Scratch;

class OutputCache {
public:
    using Producer = std::function<void(const TileView&, Scratch&)>;
    static constexpr int kMaxTile = 128;
    static constexpr int kMinTile = 16;
    // Source pixels one tile may pull from each source (2 MB of working pixels).
    static constexpr std::int64_t kSourceBudget = std::int64_t(1) << 17;

    explicit OutputCache(const RectI& rect, int tile = kMaxTile,
                         BufferPrecision precision = BufferPrecision::Precision32Float);
    // The largest tile, from kMaxTile halving down to kMinTile, whose required source rectangles
    // stay within kSourceBudget; after the node's prepare.
    static int tileFor(const EffectNode& node, const RectI& rect);
    const RectI& rect() const noexcept { return m_rect; }
    int tile() const noexcept { return m_tile; }
    BufferPrecision precision() const noexcept { return m_precision; }
    bool storesHalf() const noexcept { return m_half; }
    // Marks the tiles touching a region as stale. Not concurrent with read().
    void invalidate(const RectI& region) noexcept;
    // Fills `out` from the cache, producing missing tiles with `produce`.
    void read(const TileView& out, const Producer& produce, Scratch& scratch) const;
    std::size_t filledTiles() const noexcept;

private:
    enum : std::uint8_t { kEmpty = 0, kFilling = 1, kFilled = 2 };
    RectI tileRect(int tx, int ty) const noexcept;
    std::uint8_t* stored(int x, int y) const noexcept;
    void fill(const RectI& tile, const Producer& produce, Scratch& scratch) const;

    RectI m_rect;
    int m_tile;
    BufferPrecision m_precision;
    bool m_half;
    std::size_t m_pixelBytes;
    int m_cols = 0, m_rows = 0;
    std::unique_ptr<std::uint8_t[]> m_bytes;
    std::unique_ptr<std::atomic<std::uint8_t>[]> m_state;
};

}  // namespace gfx::render

#pragma GCC visibility pop
