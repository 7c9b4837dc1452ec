#include "platform/graphics/render/OutputCache.h"

#include <algorithm>
#include <cstring>

#include "platform/graphics/render/EffectNode.h"
#include "platform/graphics/render/Half.h"
#include "platform/graphics/render/Image.h"
#include "platform/graphics/render/Scratch.h"

namespace gfx::render {

OutputCache::OutputCache(const RectI& rect, int tile, BufferPrecision precision)
    : m_rect(rect), m_tile(std::clamp(tile, kMinTile, kMaxTile)), m_precision(precision),
      m_half(precision == BufferPrecision::Precision16Float),
      m_pixelBytes(m_half ? 4 * sizeof(std::uint16_t) : sizeof(Pixel)) {
    m_cols = (rect.width() + m_tile - 1) / m_tile;
    m_rows = (rect.height() + m_tile - 1) / m_tile;
    m_bytes.reset(new std::uint8_t[std::size_t(rect.area()) * m_pixelBytes]);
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

RectI OutputCache::tileRect(int tx, int ty) const noexcept {
    int x = m_rect.x0 + tx * m_tile, y = m_rect.y0 + ty * m_tile;
    return {x, y, std::min(x + m_tile, m_rect.x1), std::min(y + m_tile, m_rect.y1)};
}

std::uint8_t* OutputCache::stored(int x, int y) const noexcept {
    return m_bytes.get() + (std::size_t(y - m_rect.y0) * std::size_t(m_rect.width()) + std::size_t(x - m_rect.x0)) * m_pixelBytes;
}

void OutputCache::fill(const RectI& tile, const Producer& produce, Scratch& scratch) const {
    if (!m_half) {
        produce({reinterpret_cast<Pixel*>(stored(tile.x0, tile.y0)), m_rect.width(), tile.x0, tile.y0, tile.width(), tile.height()},
                scratch);
        return;
    }
    Scratch::Buffer buffer = scratch.acquire(std::size_t(tile.area()));
    const TileView view{buffer.data(), tile.width(), tile.x0, tile.y0, tile.width(), tile.height()};
    produce(view, scratch);
    for (int y = tile.y0; y < tile.y1; ++y) {
        const Pixel* src = view.row(y);
        auto* dst = reinterpret_cast<std::uint16_t*>(stored(tile.x0, y));
        for (int i = 0; i < tile.width(); ++i, dst += 4)
            dst[0] = floatToHalf(src[i].r), dst[1] = floatToHalf(src[i].g), dst[2] = floatToHalf(src[i].b),
            dst[3] = floatToHalf(src[i].a);
    }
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
            const RectI tile = tileRect(tx, ty);
            const RectI part = intersect(inside, tile);
            auto& state = m_state[ty * m_cols + tx];
            std::uint8_t s = state.load(std::memory_order_acquire);
            if (s != kFilled) {
                std::uint8_t expected = kEmpty;
                if (state.compare_exchange_strong(expected, kFilling, std::memory_order_acq_rel)) {
                    fill(tile, produce, scratch);
                    state.store(kFilled, std::memory_order_release);
                } else if (expected != kFilled) {
                    // Another worker is filling it: produce our part ourselves rather than wait.
                    produce(out.sub(part.x0, part.y0, part.width(), part.height()), scratch);
                    continue;
                }
            }
            for (int y = part.y0; y < part.y1; ++y) {
                Pixel* dst = out.row(y) + (part.x0 - out.x0);
                if (!m_half) {
                    std::memcpy(static_cast<void*>(dst), stored(part.x0, y), sizeof(Pixel) * std::size_t(part.width()));
                    continue;
                }
                const auto* src = reinterpret_cast<const std::uint16_t*>(stored(part.x0, y));
                for (int i = 0; i < part.width(); ++i, src += 4)
                    dst[i] = {halfToFloat(src[0]), halfToFloat(src[1]), halfToFloat(src[2]), halfToFloat(src[3])};
            }
        }
    }
}

}  // namespace gfx::render
