#include "platform/graphics/render/effects/BoxReduceNode.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "platform/graphics/render/Scratch.h"
#include "platform/graphics/render/effects/BlurMath.h"

namespace gfx::render {
namespace {

constexpr int kNone = std::numeric_limits<int>::min();  // a transparent tap

}  // namespace

const EffectKind& BoxReduceNode::Kind() {
    static const EffectKind kind{"BoxReduce", {}, 1};
    return kind;
}

BoxReduceNode::BoxReduceNode() : EffectNode(Kind(), 1) {
    setBufferPrecision(BufferPrecision::Precision32Float);  // the averages feed the blur unrounded
    setCacheOutput(true);
}

void BoxReduceNode::configure(int factor, bool mirrored, int margin) {
    if (factor == m_factor && mirrored == m_mirrored && margin == m_margin) return;
    const RectI before = pixelBounds();
    m_factor = std::max(1, factor), m_mirrored = mirrored, m_margin = margin;
    invalidate(unite(before, pixelBounds()));
}

RectI BoxReduceNode::cellsOf(const RectI& p) const noexcept {
    const int f = m_factor;
    return {floorDiv(p.x0, f), floorDiv(p.y0, f), floorDiv(p.x1 + f - 1, f), floorDiv(p.y1 + f - 1, f)};
}

RectF BoxReduceNode::boundsFromSources() const {
    const RectI sb = sourceRaw(0) ? sourceRaw(0)->pixelBounds() : RectI{};
    if (sb.empty() || sb.isInfinite()) return toRectF(sb);
    const RectI cells = cellsOf(sb);
    return toRectF(m_mirrored ? inflate(cells, m_margin, m_margin) : cells);
}

RectI BoxReduceNode::requiredSourceRect(std::uint32_t, const RectI& output) const {
    const RectI sb = sourceRaw(0) ? sourceRaw(0)->pixelBounds() : RectI{};
    const int f = m_factor;
    const RectI pixels{output.x0 * f, output.y0 * f, output.x1 * f, output.y1 * f};
    return m_mirrored ? sb : intersect(pixels, sb);
}

RectI BoxReduceNode::invalidatedOutputRect(std::uint32_t, const RectI& changed) const {
    // Mirrored cells repeat source pixels far from where they sit: the whole output then.
    return m_mirrored ? pixelBounds() : cellsOf(changed);
}

void BoxReduceNode::prepareSelf(const PrepareContext& ctx) {
    EffectNode::prepareSelf(ctx);
    m_sourceBounds = sourceRaw(0) ? sourceRaw(0)->pixelBounds() : RectI{};
}

int BoxReduceNode::sourceIndex(int v, int lo, int hi) const noexcept {
    if (v >= lo && v < hi) return v;
    return m_mirrored ? mirrorIndex(v, lo, hi) : kNone;
}

void BoxReduceNode::renderEffect(const TileView& out, Scratch& scratch) const {
    const RectI tile = RectI::fromSize(out.x0, out.y0, out.width, out.height);
    const RectI valid = intersect(tile, preparedBounds());
    if (valid != tile) clearTile(out);
    const RectI& sb = m_sourceBounds;
    if (valid.empty() || sb.empty() || !sourceRaw(0)) return;
    const int f = m_factor;
    // The source column each pixel column of the cells reads, and the span of those columns.
    std::vector<int> columns(std::size_t(valid.width()) * f);
    int c0 = RectI::kInfinite, c1 = -RectI::kInfinite;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const int s = columns[i] = sourceIndex(valid.x0 * f + int(i), sb.x0, sb.x1);
        if (s != kNone) c0 = std::min(c0, s), c1 = std::max(c1, s);
    }
    for (int& s : columns) s = s == kNone ? -1 : s - c0;  // now offsets into the rendered rows
    Scratch::Buffer sums = scratch.acquire(std::size_t(valid.width()));
    const float scale = 1.0f / float(f * f);
    for (int j = valid.y0; j < valid.y1; ++j) {
        Pixel* acc = sums.data();
        std::fill_n(acc, valid.width(), Pixel{});
        int r0 = RectI::kInfinite, r1 = -RectI::kInfinite;
        for (int y = j * f; y < (j + 1) * f; ++y)
            if (const int s = sourceIndex(y, sb.y0, sb.y1); s != kNone) r0 = std::min(r0, s), r1 = std::max(r1, s);
        if (r0 <= r1 && c0 <= c1) {
            // One render of the rows and columns this row of cells reads, then sums by the maps.
            const int w = c1 - c0 + 1;
            Scratch::Buffer rows = scratch.acquire(std::size_t(w) * std::size_t(r1 - r0 + 1));
            const TileView src{rows.data(), w, c0, r0, w, r1 - r0 + 1};
            sourceRaw(0)->render(src, scratch);
            for (int y = j * f; y < (j + 1) * f; ++y) {
                const int s = sourceIndex(y, sb.y0, sb.y1);
                if (s == kNone) continue;
                const Pixel* p = src.row(s);
                for (int i = 0; i < valid.width(); ++i) {
                    Pixel a = acc[i];
                    for (int q = 0; q < f; ++q) {
                        const int c = columns[std::size_t(i) * f + q];
                        if (c < 0) continue;
                        a.r += p[c].r, a.g += p[c].g, a.b += p[c].b, a.a += p[c].a;
                    }
                    acc[i] = a;
                }
            }
        }
        Pixel* dst = out.row(j) + (valid.x0 - out.x0);
        for (int i = 0; i < valid.width(); ++i)
            dst[i] = {acc[i].r * scale, acc[i].g * scale, acc[i].b * scale, acc[i].a * scale};
    }
}

}  // namespace gfx::render
