#include "platform/graphics/render/HueKernels.h"

#include "platform/graphics/render/Simd.h"
#include "platform/graphics/render/SimdMath.h"

namespace gfx::render {
namespace {

using namespace simd;

// x mod m in [0, m).
template <typename V>
ORV_INLINE V wrap(V x, float m) noexcept {
    return x - m * floorLanes(x * (1.0f / m));
}

}  // namespace

template <typename V>
ORV_INLINE void rgbToHuePlanesLanes(bool lightness, Planes& p, int count) noexcept {
    for (int i = 0; i < vectorEnd<V>(count); i += kLanesOf<V>) {
        // Transparent pixels have colour 0 (and clamp01 takes the NaN of 0 times infinity to 0).
        const V a = load<V>(p.a + i);
        const V inv = select(a != 0.0f, 1.0f / a, V{});
        const V r = clamp01(load<V>(p.r + i) * inv), g = clamp01(load<V>(p.g + i) * inv),
                b = clamp01(load<V>(p.b + i) * inv);
        const V mx = vmax(r, vmax(g, b)), mn = vmin(r, vmin(g, b)), chroma = mx - mn;
        const V safe = select(chroma > 0.0f, chroma, splat<V>(1.0f));
        // The sector of the largest channel, red first on ties.
        V h = select(b == mx, (r - g) / safe + 4.0f, V{});
        h = select(g == mx, (b - r) / safe + 2.0f, h);
        h = select(r == mx, (g - b) / safe, h);
        h = select(h < 0.0f, h + 6.0f, h);
        h = select(chroma > 0.0f, h * (1.0f / 6.0f), V{});
        V s, third;
        if (lightness) {
            third = (mx + mn) * 0.5f;
            const V span = 1.0f - vabs(2.0f * third - 1.0f);
            s = select(span > 0.0f, chroma / select(span > 0.0f, span, splat<V>(1.0f)), V{});
            s = clamp01(s);
        } else {
            third = mx;
            s = select(mx > 0.0f, chroma / select(mx > 0.0f, mx, splat<V>(1.0f)), V{});
        }
        store(p.r + i, h), store(p.g + i, s), store(p.b + i, third);
    }
}
ORV_LANES_KERNEL(rgbToHuePlanes, (bool lightness, Planes& p, int count), (lightness, p, count))

// The closed forms of the sector-by-sector conversion, which need no branch per pixel.
template <typename V>
ORV_INLINE void hueToRgbPlanesLanes(bool lightness, Planes& p, int count) noexcept {
    for (int i = 0; i < vectorEnd<V>(count); i += kLanesOf<V>) {
        const V h = clamp01(load<V>(p.r + i)), s = clamp01(load<V>(p.g + i)), t = clamp01(load<V>(p.b + i));
        const V a = load<V>(p.a + i);
        V rgb[3];
        if (lightness) {
            const V half = s * vmin(t, 1.0f - t);  // half the chroma
            const float offsets[3] = {0.0f, 8.0f, 4.0f};
            for (int c = 0; c < 3; ++c) {
                const V k = wrap(offsets[c] + h * 12.0f, 12.0f);
                rgb[c] = t - half * vmax(vmin(vmin(k - 3.0f, 9.0f - k), splat<V>(1.0f)), splat<V>(-1.0f));
            }
        } else {
            const V chroma = t * s;
            const float offsets[3] = {5.0f, 3.0f, 1.0f};
            for (int c = 0; c < 3; ++c) {
                const V k = wrap(offsets[c] + h * 6.0f, 6.0f);
                rgb[c] = t - chroma * vmax(vmin(vmin(k, 4.0f - k), splat<V>(1.0f)), V{});
            }
        }
        store(p.r + i, rgb[0] * a), store(p.g + i, rgb[1] * a), store(p.b + i, rgb[2] * a);
    }
}
ORV_LANES_KERNEL(hueToRgbPlanes, (bool lightness, Planes& p, int count), (lightness, p, count))

}  // namespace gfx::render
