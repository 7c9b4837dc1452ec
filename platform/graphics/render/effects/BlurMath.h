#pragma once
// Index arithmetic and source windows shared by the blurs and the other neighbourhood effects.
#include <cstdint>

#include "platform/graphics/render/Image.h"

namespace gfx::render {

// Rounds towards minus infinity, for grids that reach left of the origin.
inline int floorDiv(std::int64_t a, std::int64_t b) noexcept {
    const std::int64_t q = a / b;
    return int(q * b > a ? q - 1 : q);
}

// Direct2D's hard border extends the input with a mirror: ... c b a | a b c ... | c b a ...
inline int mirrorIndex(int v, int lo, int hi) noexcept {
    const std::int64_t n = std::int64_t(hi) - lo, period = 2 * n;
    std::int64_t t = (std::int64_t(v) - lo) % period;
    if (t < 0) t += period;
    if (t >= n) t = period - 1 - t;
    return lo + int(t);
}

// Fills `window` with the source: transparent (soft) or mirrored (hard) beyond its bounds. A hard
// window must be around an output inside the source, so every mirrored tap falls on a rendered pixel.
void fillBorderedWindow(const Image& source, const TileView& window, const RectI& sourceBounds, bool hard,
                        Scratch& scratch);

}  // namespace gfx::render
