/*
 * Maps a rectangle forward to the box around its transformed corners, and an output region back to
 * the source pixels of a whole-pixel move.
 */
#include "platform/graphics/render/Geometry.h"

#include <algorithm>

namespace gfx::render {

RectF transformBounds(const RectF& r, const Affine& m) noexcept {
    if (r.empty()) return {};
    // Infinite corners times a zero coefficient would give NaN.
    if (r.isInfinite()) return RectF::infinite();
    double xs[4], ys[4];
    m.apply(r.x0, r.y0, xs[0], ys[0]);
    m.apply(r.x1, r.y0, xs[1], ys[1]);
    m.apply(r.x0, r.y1, xs[2], ys[2]);
    m.apply(r.x1, r.y1, xs[3], ys[3]);
    RectF out{xs[0], ys[0], xs[0], ys[0]};
    for (int i = 1; i < 4; ++i) {
        out.x0 = std::min(out.x0, xs[i]);
        out.x1 = std::max(out.x1, xs[i]);
        out.y0 = std::min(out.y0, ys[i]);
        out.y1 = std::max(out.y1, ys[i]);
    }
    return out;
}

RectI PixelMove::sourceOf(const RectI& out) const noexcept {
    if (out.empty()) return {};
    // Maps the first and last pixels, as a mirror swaps them: with ux = -1, uy = 0, u0 = 9,
    // columns 0 to 3 give source x0 = 6, x1 = 10.
    const int xa = ux * out.x0 + uy * out.y0, xb = ux * (out.x1 - 1) + uy * (out.y1 - 1);
    const int ya = vx * out.x0 + vy * out.y0, yb = vx * (out.x1 - 1) + vy * (out.y1 - 1);
    return {std::min(xa, xb) + u0, std::min(ya, yb) + v0, std::max(xa, xb) + u0 + 1, std::max(ya, yb) + v0 + 1};
}

}  // namespace gfx::render
