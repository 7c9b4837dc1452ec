/*
 * Runs contrast, chroma key and transfer tables over planar pixels, a vector of lanes at a time.
 * Contrast and chroma key take premultiplied planes, divide by alpha to work on straight colour
 * and write premultiplied results back in place, rounding them in the same loop when levels is not
 * zero. The transfer kernel rewrites a single plane from the knot, base and slope lists that the
 * TransferTable constructor works out beforehand.
 */
#include "platform/graphics/render/PointwiseKernels.h"

#include <algorithm>
#include <cmath>

#include "platform/graphics/render/PlaneLanes.h"

namespace gfx::render {
namespace {

// The two quadratics of the contrast curve, a = 1 - k and b = 2k: x (a + b x) below 1/2, and
// 1 - y (a + b y) with y = 1 - x above.
template <typename V>
ORV_INLINE V contrastLanes(V x, float a, float b) noexcept {
    const V y = 1.0f - x;
    return select(x <= 0.5f, x * (a + b * x), 1.0f - y * (a + b * y));
}

template <typename V>
ORV_INLINE void contrastPlanesLanes(Planes& p, int count, float contrast, bool clampInput, float levels) noexcept {
    // With k = 0.5 the factors are a = 0.5 and b = 1, so 0.25 becomes 0.25 * 0.75 = 0.1875 and
    // 0.75 becomes 1 - 0.1875 = 0.8125.
    const float a = 1.0f - contrast, b = 2.0f * contrast;
    withRounding(
        levels, [&](auto q) __attribute__((always_inline)) {
            for (int i = 0; i < vectorEnd<V>(count); i += kLanesOf<V>) {
                Channels<V> c = unpremultiplyLanes(loadChannels<V>(p, i));
                if (clampInput) c.r = clamp01(c.r), c.g = clamp01(c.g), c.b = clamp01(c.b);
                c.r = contrastLanes(c.r, a, b), c.g = contrastLanes(c.g, a, b), c.b = contrastLanes(c.b, a, b);
                storePremultiplied(p, i, c, false, q);
            }
        });
}

template <typename V>
ORV_INLINE V sqrtLanes(V v) noexcept {
    for (int l = 0; l < kLanesOf<V>; ++l) v[l] = std::sqrt(v[l]);  // correctly rounded everywhere
    return v;
}

template <typename V>
ORV_INLINE void chromaKeyPlanesLanes(const ChromaKey& k, Planes& p, int count, float levels) noexcept {
    // The sqrt 3 scaling is squared too, so a tolerance of 0.1 gives a limit of 0.03 and no root
    // is needed for the hard key.
    const float tol2 = k.tolerance * k.tolerance * 3.0f;  // compared with the squared distance
    // A tolerance of zero leaves inv at 0, which also marks that feathering must fall back to the
    // hard key.
    const float inv = k.tolerance > 0.0f ? 1.0f / (k.tolerance * std::sqrt(3.0f)) : 0.0f;
    withRounding(
        levels, [&](auto q) __attribute__((always_inline)) {
            for (int i = 0; i < vectorEnd<V>(count); i += kLanesOf<V>) {
                const Channels<V> c = loadChannels<V>(p, i);
                const Channels<V> s = unpremultiplyLanes(c);
                const V dr = s.r - k.key[0], dg = s.g - k.key[1], db = s.b - k.key[2];
                const V d2 = dr * dr + dg * dg + db * db;
                V m = select(d2 <= tol2, V{}, V{} + 1.0f);
                if (k.feather && inv != 0.0f) m = clamp01(sqrtLanes(d2) * inv);
                if (k.invert) m = 1.0f - m;
                // The mask scales the loaded premultiplied channels, not the straight ones, so
                // colour and alpha stay consistent without multiplying by alpha again.
                storeChannels(p, i, Channels<V>{c.r * m, c.g * m, c.b * m, c.a * m}, q);
            }
        });
}

// Each lane's step read from the prepared lists, then the line through it; a gather per lane,
// the arithmetic in vectors, the same bits on every width.
template <typename V>
ORV_INLINE void transferTablePlaneLanes(float* c, int count, const TransferTable& t) noexcept {
    using I = IntOf<V>;
    const float* knot = t.knot.data();
    const float* base = t.base.data();
    const float* slope = t.slope.data();
    // Whole vectors are loaded and stored, so c needs room for count rounded up to the lane count.
    for (int i = 0; i < vectorEnd<V>(count); i += kLanesOf<V>) {
        const V x = clamp01(load<V>(c + i));  // NaN becomes 0, so every index is a step
        I k = __builtin_convertvector(x * t.scale, I);
        // An input of 1 lands one past the end: four discrete values give k = 4, which is held at
        // step 3.
        k = select(k < t.last, k, I{} + t.last);
        V kn, b, s;
        for (int l = 0; l < kLanesOf<V>; ++l) kn[l] = knot[k[l]], b[l] = base[k[l]], s[l] = slope[k[l]];
        store(c + i, b + (x - kn) * s);
    }
}

}  // namespace

ORV_LANES_KERNEL(contrastPlanes, (Planes & p, int count, float contrast, bool clampInput, float levels),
                 (p, count, contrast, clampInput, levels))
ORV_LANES_KERNEL(chromaKeyPlanes, (const ChromaKey& k, Planes& p, int count, float levels), (k, p, count, levels))

ORV_LANES_KERNEL(transferTablePlane, (float* c, int count, const TransferTable& table), (c, count, table))

TransferTable::TransferTable(std::span<const float> values, bool discrete) {
    const int n = int(values.size());
    const int steps = discrete ? n : std::max(n - 1, 1);
    scale = discrete ? float(n) : float(n - 1);
    last = steps - 1;
    knot.assign(std::size_t(steps), 0.0f);
    base.assign(values.begin(), values.begin() + steps);
    slope.assign(std::size_t(steps), 0.0f);
    // A single value keeps slope 0 and so maps every input to itself; going on would divide by a
    // scale of 0 and read past the list.
    if (discrete || n == 1) return;
    for (int k = 0; k < steps; ++k) {
        knot[std::size_t(k)] = float(k) / scale;
        // The values 0, 1, 0 give knots 0 and 0.5 with slopes 2 and -2, so an input of 0.75 yields
        // 1 + 0.25 * -2 = 0.5.
        slope[std::size_t(k)] = scale * (values[std::size_t(k) + 1] - values[std::size_t(k)]);
    }
}

}  // namespace gfx::render
