/*
 * Extends a source beyond its bounds by clamping, wrapping or mirroring each axis independently.
 * extendIndex maps an output coordinate to a source coordinate, and neededSpan uses it to find the
 * source range an output range draws on. Rendering fetches that box once into a scratch buffer and
 * then picks each output pixel from it, while invalidation works the other way, from changed
 * source pixels to the output that repeats them.
 */
#include "platform/graphics/render/effects/BorderNode.h"

#include <algorithm>
#include <vector>

#include "platform/graphics/render/Scratch.h"
#include "platform/graphics/render/effects/BlurMath.h"

namespace gfx::render {
namespace {

// The source span [lo, hi) that coordinates [a0, a1) take along one axis.
std::pair<int, int> neededSpan(int a0, int a1, int lo, int hi, EdgeBehavior behavior) noexcept {
    if (a0 >= lo && a1 <= hi) return {a0, a1};
    // The end is exclusive, so the last coordinate a1 - 1 is mapped and 1 added back.
    if (behavior == EdgeBehavior::Clamp)
        return {extendIndex(a0, lo, hi, behavior), extendIndex(a1 - 1, lo, hi, behavior) + 1};
    const std::int64_t period = std::int64_t(hi - lo) * (behavior == EdgeBehavior::Mirror ? 2 : 1);
    // A run of a full period visits every source pixel, which also bounds the loop below to less
    // than one period.
    if (std::int64_t(a1) - a0 >= period) return {lo, hi};
    int n = hi, x = lo;
    // The ends of the run need not map to the extremes: wrapping [8, 12) over [0, 10) visits 8, 9,
    // 0, 1 and needs [0, 10), while mirroring it visits 8, 9, 9, 8 and needs [8, 10).
    for (int v = a0; v < a1; ++v) {
        const int s = extendIndex(v, lo, hi, behavior);
        n = std::min(n, s), x = std::max(x, s + 1);
    }
    return {n, x};
}

}  // namespace

// The range must not be empty, since wrapping takes a remainder by its length.
int extendIndex(int v, int lo, int hi, EdgeBehavior behavior) noexcept {
    switch (behavior) {
        case EdgeBehavior::Clamp: return std::clamp(v, lo, hi - 1);
        case EdgeBehavior::Wrap: {
            const std::int64_t n = std::int64_t(hi) - lo;
            // The remainder keeps the sign of v - lo: over [0, 10), v = -1 leaves -1, and adding n
            // gives 9.
            std::int64_t t = (std::int64_t(v) - lo) % n;
            return lo + int(t < 0 ? t + n : t);
        }
        case EdgeBehavior::Mirror: return mirrorIndex(v, lo, hi);
    }
    return v;
}

RectI BorderNode::sourceBounds() const { return sourceRaw(0) ? sourceRaw(0)->pixelBounds() : RectI{}; }

RectF BorderNode::boundsFromSources() const {
    const RectF s = EffectNode::boundsFromSources();
    // An unbounded source needs no extending; an empty one has nothing to extend.
    return s.empty() || s.isInfinite() ? s : RectF::infinite();
}

RectI BorderNode::neededSource(const RectI& output, const RectI& s, EdgeBehavior bx, EdgeBehavior by) const noexcept {
    if (s.empty() || output.empty()) return {};
    if (s.isInfinite()) return output;
    const auto [x0, x1] = neededSpan(output.x0, output.x1, s.x0, s.x1, bx);
    const auto [y0, y1] = neededSpan(output.y0, output.y1, s.y0, s.y1, by);
    return {x0, y0, x1, y1};
}

RectI BorderNode::requiredSourceRect(std::uint32_t, const RectI& output) const {
    return neededSource(output, sourceBounds(), behavior(kExtendX), behavior(kExtendY));
}

RectI BorderNode::invalidatedOutputRect(std::uint32_t, const RectI& changed) const {
    const RectI s = sourceBounds();
    const RectI c = intersect(changed, s);
    if (c.empty() || s.isInfinite()) return c;
    // Clamping repeats an edge outwards; wrapping and mirroring repeat everything on that axis.
    RectI r = c;
    // When clamping, a change spreads only from an edge it touches: over [0, 100), a change to [0,
    // 5) reaches everything left of 5, but one to [10, 20) stays as it is.
    auto grow = [](EdgeBehavior b, std::int32_t& lo, std::int32_t& hi, std::int32_t slo, std::int32_t shi) {
        if (b != EdgeBehavior::Clamp || lo == slo) lo = -RectI::kInfinite;
        if (b != EdgeBehavior::Clamp || hi == shi) hi = RectI::kInfinite;
    };
    grow(behavior(kExtendX), r.x0, r.x1, s.x0, s.x1);
    grow(behavior(kExtendY), r.y0, r.y1, s.y0, s.y1);
    return r;
}

void BorderNode::prepareSelf(const PrepareContext& ctx) {
    BorderProperties::prepareSelf(ctx);
    // renderEffect reads these stored bounds, so they have to be set here before any tile is
    // rendered.
    m_sourceBounds = sourceBounds();
}

void BorderNode::renderEffect(const TileView& out, Scratch& scratch) const {
    const RectI tile = RectI::fromSize(out.x0, out.y0, out.width, out.height);
    const RectI& s = m_sourceBounds;
    const auto bx = EdgeBehavior(values().extendX), by = EdgeBehavior(values().extendY);
    // A tile wholly inside the source needs no remapping, so it renders straight into the output.
    if (s.empty() || s.isInfinite() || s.contains(tile)) {
        renderSource(0, out, scratch);
        return;
    }
    // The bounding box of the source pixels the tile takes, then each output pixel from it.
    const RectI need = neededSource(tile, s, bx, by);
    Scratch::Buffer buffer = scratch.acquire(std::size_t(need.area()));
    const TileView src{buffer.data(), need.width(), need.x0, need.y0, need.width(), need.height()};
    renderSource(0, src, scratch);
    // The column mapping is the same for every row, so it is worked out once; need.x0 is
    // subtracted because row pointers start at the buffer's left edge.
    std::vector<int> columns(std::size_t(out.width));
    for (int i = 0; i < out.width; ++i) columns[std::size_t(i)] = extendIndex(out.x0 + i, s.x0, s.x1, bx) - need.x0;
    for (int y = out.y0; y < out.y0 + out.height; ++y) {
        const Pixel* row = src.row(extendIndex(y, s.y0, s.y1, by));
        Pixel* dst = out.row(y);
        for (int i = 0; i < out.width; ++i) dst[i] = row[columns[std::size_t(i)]];
    }
}

}  // namespace gfx::render
