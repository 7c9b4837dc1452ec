#include "platform/graphics/render/OutputCache.h"

#include <algorithm>
#include <cstring>

#include "platform/graphics/render/EffectNode.h"
#include "platform/graphics/render/Image.h"

namespace gfx::render {

OutputCache::OutputCache(const RectI& rect, int tile) : m_rect(rect), m_tile(std::clamp(tile, kMinTile, kMaxTile)) {
    m_cols = (rect.width() + m_tile - 1) / m_tile;
    m_rows = (rect.height() + m_tile - 1) / m_tile;
    m_pixels.reset(new Pixel[std::size_t(rect.area())]);
    m_state.reset(new std::atomic<std::uint8_t>[std::size_t(m_cols) * m_rows]);
    for (int i = 0; i < m_cols * m_rows; ++i) m_state[i].store(kEmpty, std::memory_order_relaxed);
}

int OutputCache::tileFor(const EffectNode& node, const RectI& rect) {
    int tile = kMaxTile;
    for (; tile > kMinTile; tile /= 2) {
        const RectI probe = RectI::fromSize(rect.x0, rect.y0, tile, tile);
        bool fits = true;
        for (std::uint32_t i = 0; i < node.sourceCount() && fits; ++i) {
            const RectI need = node.requiredSourceRect(i, probe);
            fits = need.isInfinite() || need.empty() || need.area() <= kSourceBudget;
        }
        if (fits) break;
    }
    return tile;
}

TileView OutputCache::tileView(int tx, int ty) const noexcept {
    int x = m_rect.x0 + tx * m_tile, y = m_rect.y0 + ty * m_tile;
    int w = std::min(m_tile, m_rect.x1 - x), h = std::min(m_tile, m_rect.y1 - y);
    Pixel* p = m_pixels.get() + std::ptrdiff_t(y - m_rect.y0) * m_rect.width() + (x - m_rect.x0);
    return {p, m_rect.width(), x, y, w, h};
}

void OutputCache::invalidate(const RectI& region) noexcept {
    RectI r = intersect(region, m_rect);
    if (r.empty()) return;
    int tx0 = (r.x0 - m_rect.x0) / m_tile, tx1 = (r.x1 - 1 - m_rect.x0) / m_tile;
    int ty0 = (r.y0 - m_rect.y0) / m_tile, ty1 = (r.y1 - 1 - m_rect.y0) / m_tile;
    for (int ty = ty0; ty <= ty1; ++ty)
        for (int tx = tx0; tx <= tx1; ++tx) m_state[ty * m_cols + tx].store(kEmpty, std::memory_order_relaxed);
}

std::size_t OutputCache::filledTiles() const noexcept {
    std::size_t n = 0;
    for (int i = 0; i < m_cols * m_rows; ++i) n += m_state[i].load(std::memory_order_acquire) == kFilled;
    return n;
}

void OutputCache::read(const TileView& out, const Producer& produce, Scratch& scratch) const {
    RectI want = RectI::fromSize(out.x0, out.y0, out.width, out.height);
    RectI inside = intersect(want, m_rect);
    if (inside != want) clearTile(out);
    if (inside.empty()) return;
    int tx0 = (inside.x0 - m_rect.x0) / m_tile, tx1 = (inside.x1 - 1 - m_rect.x0) / m_tile;
    int ty0 = (inside.y0 - m_rect.y0) / m_tile, ty1 = (inside.y1 - 1 - m_rect.y0) / m_tile;
    for (int ty = ty0; ty <= ty1; ++ty) {
        for (int tx = tx0; tx <= tx1; ++tx) {
            TileView tile = tileView(tx, ty);
            RectI part = intersect(inside, RectI::fromSize(tile.x0, tile.y0, tile.width, tile.height));
            auto& state = m_state[ty * m_cols + tx];
            std::uint8_t s = state.load(std::memory_order_acquire);
            if (s != kFilled) {
                std::uint8_t expected = kEmpty;
                if (state.compare_exchange_strong(expected, kFilling, std::memory_order_acq_rel)) {
                    produce(tile, scratch);
                    state.store(kFilled, std::memory_order_release);
                } else if (expected != kFilled) {
                    // Another worker is filling it: produce our part ourselves rather than wait.
                    produce(out.sub(part.x0, part.y0, part.width(), part.height()), scratch);
                    continue;
                }
            }
            for (int y = part.y0; y < part.y1; ++y)
                std::memcpy(static_cast<void*>(out.row(y) + (part.x0 - out.x0)), tile.row(y) + (part.x0 - tile.x0),
                            sizeof(Pixel) * std::size_t(part.width()));
        }
    }
}

}  // namespace gfx::render
