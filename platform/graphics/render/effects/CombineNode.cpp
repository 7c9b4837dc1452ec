/*
 * Folds a list of sources into one tile, with derived effects supplying the per-row blend through
 * combineRow and, if a union is wrong for them, their own combineBounds. Bounds and pixels are
 * folded in the same source order. Preparation must come before rendering, because it captures the
 * source bounds that combineRow may ask for. Source 0 is rendered straight into the output, and
 * the later ones take turns in one scratch buffer.
 */
#include "platform/graphics/render/effects/CombineNode.h"

#include <algorithm>

#include "platform/graphics/render/Scratch.h"

namespace gfx::render {

RectF uniteBounds(const RectF& a, const RectF& b) noexcept {
    if (a.empty()) return b;
    if (b.empty()) return a;
    return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

RectF intersectBounds(const RectF& a, const RectF& b) noexcept {
    const RectF r{std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
    // Disjoint inputs give crossed edges: x spans 0 to 2 and 5 to 8 yield x0 = 5, x1 = 2, returned
    // as the zero rectangle.
    return r.empty() ? RectF{} : r;
}

RectF CombineNode::combineBounds(const RectF& result, const RectF& source) const { return uniteBounds(result, source); }

RectF CombineNode::boundsFromSources() const {
    if (sourceCount() == 0) return {};
    // An unset source still takes part as an empty rectangle, so an intersecting combineBounds can
    // shrink the result to nothing.
    auto boundsOf = [this](std::uint32_t i) { return sourceRaw(i) ? sourceRaw(i)->bounds() : RectF{}; };
    RectF r = boundsOf(0);
    for (std::uint32_t i = 1; i < sourceCount(); ++i) r = combineBounds(r, boundsOf(i));
    return r;
}

void CombineNode::prepareSelf(const PrepareContext& ctx) {
    EffectNode::prepareSelf(ctx);
    m_sourceBounds.assign(sourceCount(), RectI{});
    for (std::uint32_t i = 0; i < sourceCount(); ++i)
        if (sourceRaw(i)) m_sourceBounds[i] = sourceRaw(i)->pixelBounds();
}

void CombineNode::renderEffect(const TileView& out, Scratch& scratch) const {
    const RectI tile = RectI::fromSize(out.x0, out.y0, out.width, out.height);
    const RectI valid = intersect(tile, preparedBounds());
    if (valid != tile || sourceCount() == 0) clearTile(out);
    if (valid.empty() || sourceCount() == 0) return;
    const TileView part = out.sub(valid.x0, valid.y0, valid.width(), valid.height());
    renderSource(0, part, scratch);
    if (sourceCount() == 1) return;
    Scratch::Buffer buffer = scratch.acquire(std::size_t(valid.area()));
    // Shares the origin and size of `part`, so row(y) names the same pixels in both views.
    const TileView other{buffer.data(), valid.width(), valid.x0, valid.y0, valid.width(), valid.height()};
    for (std::uint32_t i = 1; i < sourceCount(); ++i) {
        renderSource(i, other, scratch);
        for (int y = valid.y0; y < valid.y1; ++y) combineRow(i, other.row(y), part.row(y), valid.width(), valid.x0, y);
    }
}

}  // namespace gfx::render
