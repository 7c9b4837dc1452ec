#include "platform/graphics/render/RowKernels.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/graphics/render/Half.h"
#include "platform/graphics/render/Simd.h"

namespace gfx::render {
namespace {

using namespace simd;

// Lane counts are rounded up to whole vectors; the planes have room for that.
ORV_INLINE int vectorEnd(int count) noexcept { return (count + kLanes - 1) / kLanes * kLanes; }

// The same two-level shuffle turns four vectors of two pixels each into four channel vectors
// and back.
constexpr vi8 kLow{0, 4, 8, 12, 1, 5, 9, 13};
constexpr vi8 kHigh{2, 6, 10, 14, 3, 7, 11, 15};
constexpr vi8 kFirstHalves{0, 1, 2, 3, 8, 9, 10, 11};
constexpr vi8 kSecondHalves{4, 5, 6, 7, 12, 13, 14, 15};

ORV_INLINE void transpose8(const float* src, float* r, float* g, float* b, float* a) noexcept {
    vf8 v0 = load<vf8>(src), v1 = load<vf8>(src + 8), v2 = load<vf8>(src + 16), v3 = load<vf8>(src + 24);
    vf8 t0 = __builtin_shuffle(v0, v1, kLow), t1 = __builtin_shuffle(v0, v1, kHigh);
    vf8 t2 = __builtin_shuffle(v2, v3, kLow), t3 = __builtin_shuffle(v2, v3, kHigh);
    store(r, __builtin_shuffle(t0, t2, kFirstHalves));
    store(g, __builtin_shuffle(t0, t2, kSecondHalves));
    store(b, __builtin_shuffle(t1, t3, kFirstHalves));
    store(a, __builtin_shuffle(t1, t3, kSecondHalves));
}

ORV_INLINE void untranspose8(const float* r, const float* g, const float* b, const float* a, float* dst) noexcept {
    vf8 vr = load<vf8>(r), vg = load<vf8>(g), vb = load<vf8>(b), va = load<vf8>(a);
    vf8 t0 = __builtin_shuffle(vr, vg, kFirstHalves), t1 = __builtin_shuffle(vb, va, kFirstHalves);
    vf8 t2 = __builtin_shuffle(vr, vg, kSecondHalves), t3 = __builtin_shuffle(vb, va, kSecondHalves);
    store(dst, __builtin_shuffle(t0, t1, kLow));
    store(dst + 8, __builtin_shuffle(t0, t1, kHigh));
    store(dst + 16, __builtin_shuffle(t2, t3, kLow));
    store(dst + 24, __builtin_shuffle(t2, t3, kHigh));
}

template <typename V>
struct Channels {
    V r, g, b, a;
};
using Straight = Channels<vf>;
// The lane mask type of a float vector, which is also its integer vector.
template <typename V>
using IntOf = decltype(V{} < V{});

// Pixel::unpremultiply on a vector of lanes.
ORV_INLINE Straight unpremultiplyLanes(vf r, vf g, vf b, vf a) noexcept {
    vi opaque = a != 0.0f;
    vf inv = 1.0f / select(opaque, a, splat(1.0f));
    vf zero = splat(0.0f);
    return {select(opaque, r * inv, zero), select(opaque, g * inv, zero), select(opaque, b * inv, zero), a};
}

template <typename V>
ORV_INLINE IntOf<V> toLevels(V v, float levels) noexcept {
    return __builtin_convertvector(clamp01(v) * levels + 0.5f, IntOf<V>);
}

// What a normalised buffer reads back: the stored level times the reciprocal, as loadRow does.
ORV_INLINE vf quantizeLanes(vf v, float levels) noexcept {
    return __builtin_convertvector(toLevels(v, levels), vf) * (1.0f / levels);
}

// How a kernel hands its results to the planes: as they are, or rounded to a normalised
// buffer's levels in the same pass, which gives the bits a separate quantizePlanes pass gives.
struct Keep {
    ORV_INLINE vf operator()(vf v) const noexcept { return v; }
};
struct Round {
    float levels;
    ORV_INLINE vf operator()(vf v) const noexcept { return quantizeLanes(v, levels); }
};
template <typename Body>
ORV_INLINE void withRounding(float levels, Body&& body) {
    if (levels != 0.0f) {
        body(Round{levels});
    } else {
        body(Keep{});
    }
}

template <typename Q>
ORV_INLINE void storePlanes(Planes& p, int i, const Straight& s, Q q) noexcept {
    store(p.r + i, q(s.r)), store(p.g + i, q(s.g)), store(p.b + i, q(s.b)), store(p.a + i, q(s.a));
}

template <typename Q>
ORV_INLINE void storePremultiplied(Planes& p, int i, Straight s, bool clamp, Q q) noexcept {
    if (clamp) {
        s.a = clamp01(s.a);
        s.r = clamp01(s.r), s.g = clamp01(s.g), s.b = clamp01(s.b);
    }
    storePlanes(p, i, {s.r * s.a, s.g * s.a, s.b * s.a, s.a}, q);
}

// Whole vectors of 8-bit RGBA (or BGRA) pixels as channel vectors, each byte times 1/255 as
// loadRow does.
template <typename V>
ORV_INLINE Channels<V> unpackBytes(const std::uint8_t* src, bool bgra) noexcept {
    constexpr float k = 1.0f / 255.0f;
    IntOf<V> w;
    std::memcpy(&w, src, sizeof w);
    V c0 = __builtin_convertvector(w & 0xFF, V) * k, c1 = __builtin_convertvector((w >> 8) & 0xFF, V) * k;
    V c2 = __builtin_convertvector((w >> 16) & 0xFF, V) * k;
    V c3 = __builtin_convertvector((w >> 24) & 0xFF, V) * k;
    return {bgra ? c2 : c0, c1, bgra ? c0 : c2, c3};
}

// Channel vectors to 8-bit pixels, clamped and rounded as storeRow does.
template <typename V>
ORV_INLINE void packBytes(V r, V g, V b, V a, std::uint8_t* dst, bool bgra) noexcept {
    auto vr = toLevels(r, 255.0f), vb = toLevels(b, 255.0f);
    auto w = (bgra ? vb : vr) | toLevels(g, 255.0f) << 8 | (bgra ? vr : vb) << 16 | toLevels(a, 255.0f) << 24;
    std::memcpy(dst, &w, sizeof w);
}

ORV_KERNEL void quantizePlane(float* c, int count, float levels) noexcept {
    const int end = vectorEnd(count);
    for (int i = 0; i < end; i += kLanes) store(c + i, quantizeLanes(load(c + i), levels));
}

ORV_KERNEL void quantizeUNorm(Planes& p, int count, float levels) noexcept {
    const int end = vectorEnd(count);
    const Round q{levels};
    for (int i = 0; i < end; i += kLanes) storePlanes(p, i, {load(p.r + i), load(p.g + i), load(p.b + i), load(p.a + i)}, q);
}

// The encoded value an sRGB 8-bit buffer stores, decoded again.
inline float quantizeSrgb(float v) noexcept {
    float c = v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
    float e = c <= 0.0031308f ? c * 12.92f : 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f;
    e = float(std::uint32_t(e * 255.0f + 0.5f)) / 255.0f;
    return e <= 0.04045f ? e / 12.92f : std::pow((e + 0.055f) / 1.055f, 2.4f);
}

}  // namespace

ORV_KERNEL void deinterleave(const Pixel* src, Planes& p, int count) noexcept {
    const float* s = &src->r;
    int i = 0;
    for (; i + 8 <= count; i += 8) transpose8(s + 4 * i, p.r + i, p.g + i, p.b + i, p.a + i);
    if (i < count) {  // the tail through a zero-padded group, so no lane holds garbage
        Pixel group[8] = {};
        std::copy(src + i, src + count, group);
        transpose8(&group[0].r, p.r + i, p.g + i, p.b + i, p.a + i);
        i += 8;
    }
    // Lanes up to the next whole vector are zero too.
    for (float* c : {p.r, p.g, p.b, p.a}) std::fill(c + i, c + vectorEnd(count), 0.0f);
}

ORV_KERNEL int loadBytes8(const std::uint8_t* src, Pixel* dst, int count, bool bgra) noexcept {
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        Channels<vf8> c = unpackBytes<vf8>(src + 4 * i, bgra);
        alignas(32) float r[8], g[8], b[8], a[8];
        store(r, c.r), store(g, c.g), store(b, c.b), store(a, c.a);
        untranspose8(r, g, b, a, &dst[i].r);
    }
    return i;
}

ORV_KERNEL int storeBytes8(const Pixel* src, std::uint8_t* dst, int count, bool bgra) noexcept {
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        alignas(32) float r[8], g[8], b[8], a[8];
        transpose8(&src[i].r, r, g, b, a);
        packBytes(load<vf8>(r), load<vf8>(g), load<vf8>(b), load<vf8>(a), dst + 4 * i, bgra);
    }
    return i;
}

ORV_KERNEL void loadPlanes8(const std::uint8_t* src, Planes& p, int count, bool bgra) noexcept {
    auto put = [&p](int i, Straight c) __attribute__((always_inline)) { storePlanes(p, i, c, Keep{}); };
    int i = 0;
    for (; i + kLanes <= count; i += kLanes) put(i, unpackBytes<vf>(src + 4 * i, bgra));
    if (i < count) {  // the tail through a zero-padded group: no read past the row, no garbage lanes
        std::uint8_t group[4 * kLanes] = {};
        std::memcpy(group, src + 4 * i, std::size_t(4 * (count - i)));
        put(i, unpackBytes<vf>(group, bgra));
    }
}

ORV_KERNEL void storePlanes8(const Planes& p, std::uint8_t* dst, int count, bool bgra) noexcept {
    int i = 0;
    for (; i + kLanes <= count; i += kLanes)
        packBytes(load(p.r + i), load(p.g + i), load(p.b + i), load(p.a + i), dst + 4 * i, bgra);
    if (i < count) {
        std::uint8_t group[4 * kLanes];
        packBytes(load(p.r + i), load(p.g + i), load(p.b + i), load(p.a + i), group, bgra);
        std::memcpy(dst + 4 * i, group, std::size_t(4 * (count - i)));
    }
}

ORV_KERNEL void scalePlanes(Planes& p, int count, float factor) noexcept {
    const int end = vectorEnd(count);
    for (int i = 0; i < end; i += kLanes) {
        store(p.r + i, load(p.r + i) * factor), store(p.g + i, load(p.g + i) * factor);
        store(p.b + i, load(p.b + i) * factor), store(p.a + i, load(p.a + i) * factor);
    }
}

ORV_KERNEL void fillPlane(float* c, int count, float value) noexcept {
    const int end = vectorEnd(count);
    for (int i = 0; i < end; i += kLanes) store(c + i, splat(value));
}

ORV_KERNEL void interleave(const Planes& p, Pixel* dst, int count) noexcept {
    float* d = &dst->r;
    int i = 0;
    for (; i + 8 <= count; i += 8) untranspose8(p.r + i, p.g + i, p.b + i, p.a + i, d + 4 * i);
    if (i < count) {
        Pixel group[8];
        untranspose8(p.r + i, p.g + i, p.b + i, p.a + i, &group[0].r);
        std::copy(group, group + (count - i), dst + i);
    }
}

float unormLevels(BufferPrecision precision) noexcept {
    switch (precision) {
        case BufferPrecision::Precision8UIntNormalized: return 255.0f;
        case BufferPrecision::Precision16UIntNormalized: return 65535.0f;
        default: return 0.0f;
    }
}

void quantizePlanes(BufferPrecision precision, Planes& p, int count) noexcept {
    switch (precision) {
        case BufferPrecision::Precision32Float: return;
        case BufferPrecision::Precision8UIntNormalized:
        case BufferPrecision::Precision16UIntNormalized: quantizeUNorm(p, count, unormLevels(precision)); return;
        case BufferPrecision::Precision16Float:
            for (float* c : {p.r, p.g, p.b, p.a})
                for (int i = 0; i < count; ++i) c[i] = roundToHalf(c[i]);
            return;
        case BufferPrecision::Precision8UIntNormalizedSrgb:
            for (float* c : {p.r, p.g, p.b})
                for (int i = 0; i < count; ++i) c[i] = quantizeSrgb(c[i]);
            quantizePlane(p.a, count, 255.0f);  // alpha is stored linearly
            return;
    }
}

ORV_KERNEL void unpremultiplyPlanes(Planes& p, int count) noexcept {
    const int end = vectorEnd(count);
    for (int i = 0; i < end; i += kLanes) {
        Straight s = unpremultiplyLanes(load(p.r + i), load(p.g + i), load(p.b + i), load(p.a + i));
        store(p.r + i, s.r), store(p.g + i, s.g), store(p.b + i, s.b);
    }
}

ORV_KERNEL void premultiplyPlanes(Planes& p, int count, bool clamp, float levels) noexcept {
    const int end = vectorEnd(count);
    withRounding(levels, [&](auto q) __attribute__((always_inline)) {
        for (int i = 0; i < end; i += kLanes)
            storePremultiplied(p, i, {load(p.r + i), load(p.g + i), load(p.b + i), load(p.a + i)}, clamp, q);
    });
}

ORV_KERNEL void colorMatrixPlanes(const float (&mm)[5][4], bool straight, bool clamp, Planes& p, int count,
                                  float levels) noexcept {
    // A local copy: the planes' stores could alias the caller's matrix, which would then be read
    // again for every group.
    float k[5][4];
    std::copy(&mm[0][0], &mm[0][0] + 20, &k[0][0]);
    const int end = vectorEnd(count);
    withRounding(levels, [&](auto q) __attribute__((always_inline)) {
        for (int i = 0; i < end; i += kLanes) {
            vf r = load(p.r + i), g = load(p.g + i), b = load(p.b + i), a = load(p.a + i);
            if (straight) {
                Straight s = unpremultiplyLanes(r, g, b, a);
                r = s.r, g = s.g, b = s.b;
            }
            // The same order of operations as the scalar formula, lane by lane.
            Straight m{r * k[0][0] + g * k[1][0] + b * k[2][0] + a * k[3][0] + k[4][0],
                       r * k[0][1] + g * k[1][1] + b * k[2][1] + a * k[3][1] + k[4][1],
                       r * k[0][2] + g * k[1][2] + b * k[2][2] + a * k[3][2] + k[4][2],
                       r * k[0][3] + g * k[1][3] + b * k[2][3] + a * k[3][3] + k[4][3]};
            if (straight) {
                storePremultiplied(p, i, m, clamp, q);
            } else if (clamp) {
                storePremultiplied(p, i, unpremultiplyLanes(m.r, m.g, m.b, m.a), true, q);
            } else {
                storePlanes(p, i, m, q);
            }
        }
    });
}

ORV_KERNEL void linearTransferPlanes(const LinearTransfer (&curves)[4], bool clamp, Planes& p, int count,
                                     float levels) noexcept {
    auto curve = [&curves](int c, vf v) __attribute__((always_inline)) {
        return curves[c].enabled ? curves[c].amplitude * v + curves[c].offset : v;
    };
    const int end = vectorEnd(count);
    withRounding(levels, [&](auto q) __attribute__((always_inline)) {
        for (int i = 0; i < end; i += kLanes) {
            Straight s = unpremultiplyLanes(load(p.r + i), load(p.g + i), load(p.b + i), load(p.a + i));
            storePremultiplied(p, i, {curve(0, s.r), curve(1, s.g), curve(2, s.b), curve(3, s.a)}, clamp, q);
        }
    });
}

ORV_KERNEL void transferPlane(float* c, int count, float amplitude, float exponent, float offset) noexcept {
    if (exponent == 1.0f) {
        const int end = vectorEnd(count);
        for (int i = 0; i < end; i += kLanes) store(c + i, amplitude * load(c + i) + offset);
    } else {
        for (int i = 0; i < count; ++i) c[i] = amplitude * std::pow(c[i], exponent) + offset;
    }
}

}  // namespace gfx::render
