#pragma once
// Index arithmetic shared by the Gaussian blur and its pre-scaling.
#include <cstdint>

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

}  // namespace gfx::render
