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
    const float tol2 = k.tolerance * k.tolerance * 3.0f;  // compared with the squared distance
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
                storeChannels(p, i, Channels<V>{c.r * m, c.g * m, c.b * m, c.a * m}, q);
            }
        });
}

// [0, 1], with NaN taken as 0 (an index must be a number).
inline float unit(float c) noexcept { return c > 0.0f ? (c < 1.0f ? c : 1.0f) : 0.0f; }

}  // namespace

ORV_LANES_KERNEL(contrastPlanes, (Planes & p, int count, float contrast, bool clampInput, float levels),
                 (p, count, contrast, clampInput, levels))
ORV_LANES_KERNEL(chromaKeyPlanes, (const ChromaKey& k, Planes& p, int count, float levels), (k, p, count, levels))

void transferTablePlane(float* c, int count, const TransferTable& table) noexcept {
    const std::span<const float> v = table.values;
    const int n = int(v.size());
    if (table.discrete) {
        const float scale = float(n);
        for (int i = 0; i < count; ++i) {
            const float x = unit(c[i]);
            const int k = std::clamp(int(x * scale), 0, n - 1);
            c[i] = v[std::size_t(k)];
        }
        return;
    }
    if (n == 1) {
        std::fill(c, c + count, v[0]);
        return;
    }
    const int segments = n - 1;
    const float scale = float(segments);
    for (int i = 0; i < count; ++i) {
        const float x = unit(c[i]);
        const int k = std::clamp(int(x * scale), 0, segments - 1);
        const float lo = v[std::size_t(k)], hi = v[std::size_t(k) + 1];
        c[i] = lo + (x - float(k) / scale) * (scale * (hi - lo));
    }
}

}  // namespace gfx::render
