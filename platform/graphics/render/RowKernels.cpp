#include "platform/graphics/render/RowKernels.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

#include "platform/graphics/render/PlaneLanes.h"
#include "platform/graphics/render/Simd.h"

namespace gfx::render {
namespace {

std::atomic<KernelIsa>& pinnedIsa() noexcept {
    static std::atomic<KernelIsa> isa{bestKernelIsa()};
    return isa;
}

}  // namespace

KernelIsa bestKernelIsa() noexcept {
#if defined(__x86_64__) && !defined(__clang__)
    static const KernelIsa best = [] {
        __builtin_cpu_init();  // in case a static constructor of another library calls first
        return __builtin_cpu_supports("avx512f") ? KernelIsa::Avx512
               : __builtin_cpu_supports("avx2")  ? KernelIsa::Avx2
                                                 : KernelIsa::Baseline;
    }();
    return best;
#else
    return KernelIsa::Baseline;
#endif
}

KernelIsa kernelIsa() noexcept { return pinnedIsa().load(std::memory_order_relaxed); }

void setKernelIsa(KernelIsa isa) noexcept {
    pinnedIsa().store(int(isa) <= int(bestKernelIsa()) ? isa : bestKernelIsa(), std::memory_order_relaxed);
}

namespace {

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

// The encoded value an sRGB 8-bit buffer stores, decoded again.
inline float quantizeSrgb(float v) noexcept {
    float c = v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
    float e = c <= 0.0031308f ? c * 12.92f : 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f;
    e = float(std::uint32_t(e * 255.0f + 0.5f)) / 255.0f;
    return e <= 0.04045f ? e / 12.92f : std::pow((e + 0.055f) / 1.055f, 2.4f);
}

// The plane kernels, each over whole vectors of type V.

template <typename V>
ORV_INLINE void quantizePlaneLanes(float* c, int count, float levels) noexcept {
    for (int i = 0; i < vectorEnd<V>(count); i += kLanesOf<V>) store(c + i, quantizeLanes(load<V>(c + i), levels));
}
ORV_LANES_KERNEL(quantizePlane, (float* c, int count, float levels), (c, count, levels))

// roundToHalf with the same bits: the float's own bits rounded to a half's ten mantissa bits
// to nearest even, half subnormals as multiples of 2^-24 by adding and taking away 1/2.
template <typename V>
ORV_INLINE void roundToHalfPlaneLanes(float* c, int count) noexcept {
    using I = IntOf<V>;
    for (int i = 0; i < vectorEnd<V>(count); i += kLanesOf<V>) {
        const I x = load<I>(c + i);
        const I sign = x & std::numeric_limits<int>::min(), ax = x & std::numeric_limits<int>::max();
        const I finite = select(ax < 0x477FF000, ax, I{});  // no signed overflow below
        I r = (finite + 0x0FFF + ((finite >> 13) & 1)) & ~0x1FFF;
        r = select(ax >= 0x477FF000, I{} + 0x7F800000, r);  // rounds past 65504: infinity
        V a;
        std::memcpy(&a, &ax, sizeof a);
        const V sub = (a + 0.5f) - 0.5f;
        I subBits;
        std::memcpy(&subBits, &sub, sizeof subBits);
        r = select(ax < 0x38800000, subBits, r);
        r = select(ax > 0x7F800000, I{} + 0x7FC00000, r);  // NaN stays a quiet NaN
        store(c + i, r | sign);
    }
}
ORV_LANES_KERNEL(roundToHalfPlane, (float* c, int count), (c, count))

template <typename V>
ORV_INLINE void quantizeUNormLanes(Planes& p, int count, float levels) noexcept {
    for (int i = 0; i < vectorEnd<V>(count); i += kLanesOf<V>)
        storeChannels(p, i, loadChannels<V>(p, i), Round{levels});
}
ORV_LANES_KERNEL(quantizeUNorm, (Planes & p, int count, float levels), (p, count, levels))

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
    // Nor do the lanes up to a whole vector of the widest kernels.
    for (float* c : {p.r, p.g, p.b, p.a}) std::fill(c + i, c + vectorEnd<vf16>(count), 0.0f);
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

template <typename V>
ORV_INLINE void loadPlanes8Lanes(const std::uint8_t* src, Planes& p, int count, bool bgra) noexcept {
    constexpr int n = kLanesOf<V>;
    int i = 0;
    for (; i + n <= count; i += n) storeChannels(p, i, unpackBytes<V>(src + 4 * i, bgra), Keep{});
    if (i < count) {  // the tail through a zero-padded group: no read past the row, no garbage lanes
        std::uint8_t group[4 * n] = {};
        std::memcpy(group, src + 4 * i, std::size_t(4 * (count - i)));
        storeChannels(p, i, unpackBytes<V>(group, bgra), Keep{});
        i += n;
    }
    for (float* c : {p.r, p.g, p.b, p.a}) std::fill(c + i, c + vectorEnd<vf16>(count), 0.0f);
}
ORV_LANES_KERNEL(loadPlanes8, (const std::uint8_t* src, Planes& p, int count, bool bgra), (src, p, count, bgra))

template <typename V>
ORV_INLINE void storePlanes8Lanes(const Planes& p, std::uint8_t* dst, int count, bool bgra) noexcept {
    constexpr int n = kLanesOf<V>;
    int i = 0;
    for (; i + n <= count; i += n) {
        Channels<V> c = loadChannels<V>(p, i);
        packBytes(c.r, c.g, c.b, c.a, dst + 4 * i, bgra);
    }
    if (i < count) {
        std::uint8_t group[4 * n];
        Channels<V> c = loadChannels<V>(p, i);
        packBytes(c.r, c.g, c.b, c.a, group, bgra);
        std::memcpy(dst + 4 * i, group, std::size_t(4 * (count - i)));
    }
}
ORV_LANES_KERNEL(storePlanes8, (const Planes& p, std::uint8_t* dst, int count, bool bgra), (p, dst, count, bgra))

template <typename V>
ORV_INLINE void scalePlanesLanes(Planes& p, int count, float factor) noexcept {
    for (int i = 0; i < vectorEnd<V>(count); i += kLanesOf<V>) {
        Channels<V> c = loadChannels<V>(p, i);
        storeChannels(p, i, Channels<V>{c.r * factor, c.g * factor, c.b * factor, c.a * factor}, Keep{});
    }
}
ORV_LANES_KERNEL(scalePlanes, (Planes & p, int count, float factor), (p, count, factor))

template <typename V>
ORV_INLINE void fillPlaneLanes(float* c, int count, float value) noexcept {
    for (int i = 0; i < vectorEnd<V>(count); i += kLanesOf<V>) store(c + i, splat<V>(value));
}
ORV_LANES_KERNEL(fillPlane, (float* c, int count, float value), (c, count, value))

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
            for (float* c : {p.r, p.g, p.b, p.a}) roundToHalfPlane(c, count);
            return;
        case BufferPrecision::Precision8UIntNormalizedSrgb:
            for (float* c : {p.r, p.g, p.b})
                for (int i = 0; i < count; ++i) c[i] = quantizeSrgb(c[i]);
            quantizePlane(p.a, count, 255.0f);  // alpha is stored linearly
            return;
    }
}

template <typename V>
ORV_INLINE void unpremultiplyPlanesLanes(Planes& p, int count) noexcept {
    for (int i = 0; i < vectorEnd<V>(count); i += kLanesOf<V>)
        storeChannels(p, i, unpremultiplyLanes(loadChannels<V>(p, i)), Keep{});
}
ORV_LANES_KERNEL(unpremultiplyPlanes, (Planes & p, int count), (p, count))

template <typename V>
ORV_INLINE void premultiplyPlanesLanes(Planes& p, int count, bool clamp, float levels) noexcept {
    withRounding(
        levels, [&](auto q) __attribute__((always_inline)) {
            for (int i = 0; i < vectorEnd<V>(count); i += kLanesOf<V>)
                storePremultiplied(p, i, loadChannels<V>(p, i), clamp, q);
        });
}
ORV_LANES_KERNEL(premultiplyPlanes, (Planes & p, int count, bool clamp, float levels), (p, count, clamp, levels))

template <typename V>
ORV_INLINE void colorMatrixPlanesLanes(const float (&mm)[5][4], bool straight, bool clamp, Planes& p, int count,
                                       float levels) noexcept {
    // A local copy: the planes' stores could alias the caller's matrix, which would then be read
    // again for every group.
    float k[5][4];
    std::copy(&mm[0][0], &mm[0][0] + 20, &k[0][0]);
    withRounding(
        levels, [&](auto q) __attribute__((always_inline)) {
            for (int i = 0; i < vectorEnd<V>(count); i += kLanesOf<V>) {
                Channels<V> c = loadChannels<V>(p, i);
                if (straight) c = unpremultiplyLanes(c);
                // The same order of operations as the scalar formula, lane by lane.
                Channels<V> m{c.r * k[0][0] + c.g * k[1][0] + c.b * k[2][0] + c.a * k[3][0] + k[4][0],
                              c.r * k[0][1] + c.g * k[1][1] + c.b * k[2][1] + c.a * k[3][1] + k[4][1],
                              c.r * k[0][2] + c.g * k[1][2] + c.b * k[2][2] + c.a * k[3][2] + k[4][2],
                              c.r * k[0][3] + c.g * k[1][3] + c.b * k[2][3] + c.a * k[3][3] + k[4][3]};
                if (straight) {
                    storePremultiplied(p, i, m, clamp, q);
                } else if (clamp) {
                    storePremultiplied(p, i, unpremultiplyLanes(m), true, q);
                } else {
                    storeChannels(p, i, m, q);
                }
            }
        });
}
ORV_LANES_KERNEL(colorMatrixPlanes,
                 (const float (&m)[5][4], bool straight, bool clamp, Planes& p, int count, float levels),
                 (m, straight, clamp, p, count, levels))

MatrixTerms::MatrixTerms(const float (&m)[5][4], bool inputOnLevels) noexcept {
    for (int c = 0; c < 4; ++c) {
        Row& row = rows[c];
        for (int s = 0; s < 4; ++s) {
            if (m[s][c] == 0.0f) continue;
            row.source[row.count] = s;
            row.factor[row.count++] = m[s][c];
        }
        row.offset = m[4][c];
        row.kept = inputOnLevels && row.count == 1 && row.source[0] == c && row.factor[0] == 1.0f && row.offset == 0.0f;
    }
}

namespace {

// One output channel of MatrixTerms over the segment: N terms added left to right as the
// formula adds, then the offset, rounded. A factor of 1 is multiplied all the same (exact).
template <typename V, int N, bool Offset>
ORV_INLINE void matrixRowLanes(const float* const (&in)[4], const MatrixTerms::Row& row, float* out, int count,
                               Round q) noexcept {
    const float* src[N > 0 ? N : 1];
    float f[N > 0 ? N : 1];
    for (int j = 0; j < N; ++j) src[j] = in[row.source[j]], f[j] = row.factor[j];
    const float offset = row.offset;
    for (int i = 0; i < vectorEnd<V>(count); i += kLanesOf<V>) {
        V acc;
        if constexpr (N == 0) {
            acc = splat<V>(offset);
        } else {
            acc = load<V>(src[0] + i) * f[0];
            for (int j = 1; j < N; ++j) acc = acc + load<V>(src[j] + i) * f[j];
            if constexpr (Offset) acc = acc + offset;
        }
        store(out + i, q(acc));
    }
}

template <typename V, bool Offset>
ORV_INLINE void matrixRowLanes(const float* const (&in)[4], const MatrixTerms::Row& row, float* out, int count,
                               Round q) noexcept {
    switch (row.count) {
        case 0: matrixRowLanes<V, 0, Offset>(in, row, out, count, q); return;
        case 1: matrixRowLanes<V, 1, Offset>(in, row, out, count, q); return;
        case 2: matrixRowLanes<V, 2, Offset>(in, row, out, count, q); return;
        case 3: matrixRowLanes<V, 3, Offset>(in, row, out, count, q); return;
        default: matrixRowLanes<V, 4, Offset>(in, row, out, count, q); return;
    }
}

}  // namespace

template <typename V>
ORV_INLINE void matrixTermsPlanesLanes(const MatrixTerms& terms, Planes& p, int count, float levels) noexcept {
    // Rows go one at a time over the whole segment, so every loop is straight arithmetic. A
    // result goes straight into its plane unless a later row still reads that plane; then it
    // waits aside until all rows are done.
    alignas(64) float aside[4][Planes::kSegment];
    float* const planes[4] = {p.r, p.g, p.b, p.a};
    const float* const in[4] = {p.r, p.g, p.b, p.a};
    bool waits[4] = {};
    for (int ch = 0; ch < 4; ++ch) {
        const MatrixTerms::Row& row = terms.rows[ch];
        if (row.kept) continue;
        for (int later = ch + 1; later < 4; ++later)
            for (int j = 0; j < terms.rows[later].count && !terms.rows[later].kept; ++j)
                waits[ch] = waits[ch] || terms.rows[later].source[j] == ch;
        float* out = waits[ch] ? aside[ch] : planes[ch];
        if (row.offset != 0.0f) {
            matrixRowLanes<V, true>(in, row, out, count, Round{levels});
        } else {
            matrixRowLanes<V, false>(in, row, out, count, Round{levels});
        }
    }
    for (int ch = 0; ch < 4; ++ch)
        if (waits[ch]) std::copy(aside[ch], aside[ch] + vectorEnd<V>(count), planes[ch]);
}
ORV_LANES_KERNEL(matrixTermsPlanes, (const MatrixTerms& terms, Planes& p, int count, float levels),
                 (terms, p, count, levels))

namespace {

// Whether alpha is 1 in every pixel of the segment.
template <typename V>
ORV_INLINE bool opaqueLanes(const float* a, int count) noexcept {
    constexpr int n = kLanesOf<V>;
    IntOf<V> all = ~IntOf<V>{};
    int i = 0;
    for (; i + n <= count; i += n) all &= load<V>(a + i) == 1.0f;
    for (; i < count; ++i)
        if (a[i] != 1.0f) return false;
    for (int l = 0; l < n; ++l)
        if (!all[l]) return false;
    return true;
}

// One colour channel of opaque pixels through its curve: unpremultiplying and premultiplying
// by an alpha of 1 are exact, so only the curve, the clamp and the rounding are left.
template <typename V, bool Clamp, typename Q>
ORV_INLINE void opaqueCurveLanes(float* c, int count, const LinearTransfer& curve, Q q) noexcept {
    // Rounded, a factor of 1 and an offset of 0 may be left out: they change at most the sign
    // of a zero. Unrounded the curve is the formula.
    constexpr bool rounded = std::is_same_v<Q, Round>;
    const bool scales = curve.enabled && (!rounded || curve.amplitude != 1.0f);
    const bool offsets = curve.enabled && (!rounded || curve.offset != 0.0f);
    for (int i = 0; i < vectorEnd<V>(count); i += kLanesOf<V>) {
        V v = load<V>(c + i);
        if (scales) v = curve.amplitude * v;
        if (offsets) v = v + curve.offset;
        if constexpr (Clamp) v = clamp01(v);
        store(c + i, q(v));
    }
}

}  // namespace

template <typename V>
ORV_INLINE void linearTransferPlanesLanes(const LinearTransfer (&curves)[4], bool clamp, Planes& p, int count,
                                          float levels, bool inputOnLevels) noexcept {
    auto curve = [&curves](int c, V v) __attribute__((always_inline)) {
        return curves[c].enabled ? curves[c].amplitude * v + curves[c].offset : v;
    };
    // Opaque segments whose alpha the curve keeps at 1 (most photographs) need no division.
    const LinearTransfer& alpha = curves[3];
    const float alphaOfOpaque = alpha.enabled ? alpha.amplitude * 1.0f + alpha.offset : 1.0f;
    if ((alphaOfOpaque == 1.0f || (clamp && alphaOfOpaque > 1.0f)) && opaqueLanes<V>(p.a, count)) {
        float* const planes[3] = {p.r, p.g, p.b};
        withRounding(
            levels, [&](auto q) __attribute__((always_inline)) {
                for (int ch = 0; ch < 3; ++ch) {
                    const LinearTransfer& c = curves[ch];
                    // A channel left alone: without curve, clamp or rounding; or with an identity
                    // curve (which at most turns -0 into +0) over levels that the rounding keeps.
                    if (!c.enabled && !clamp && levels == 0.0f) continue;
                    const bool identity = !c.enabled || (c.amplitude == 1.0f && c.offset == 0.0f);
                    if (identity && inputOnLevels && levels != 0.0f) continue;
                    if (clamp) {
                        opaqueCurveLanes<V, true>(planes[ch], count, c, q);
                    } else {
                        opaqueCurveLanes<V, false>(planes[ch], count, c, q);
                    }
                }
            });
        return;  // alpha stays 1, which every rounding keeps
    }
    withRounding(
        levels, [&](auto q) __attribute__((always_inline)) {
            for (int i = 0; i < vectorEnd<V>(count); i += kLanesOf<V>) {
                Channels<V> s = unpremultiplyLanes(loadChannels<V>(p, i));
                storePremultiplied(p, i, Channels<V>{curve(0, s.r), curve(1, s.g), curve(2, s.b), curve(3, s.a)}, clamp,
                                   q);
            }
        });
}
ORV_LANES_KERNEL(linearTransferPlanes,
                 (const LinearTransfer (&curves)[4], bool clamp, Planes& p, int count, float levels,
                  bool inputOnLevels),
                 (curves, clamp, p, count, levels, inputOnLevels))

template <typename V>
ORV_INLINE void transferPlaneLanes(float* c, int count, float amplitude, float exponent, float offset) noexcept {
    if (exponent == 1.0f) {
        for (int i = 0; i < vectorEnd<V>(count); i += kLanesOf<V>) store(c + i, amplitude * load<V>(c + i) + offset);
    } else {
        for (int i = 0; i < count; ++i) c[i] = amplitude * std::pow(c[i], exponent) + offset;
    }
}
ORV_LANES_KERNEL(transferPlane, (float* c, int count, float amplitude, float exponent, float offset),
                 (c, count, amplitude, exponent, offset))

void powerTable(float (&table)[256], float amplitude, float exponent, float offset) noexcept {
    for (int level = 0; level < 256; ++level)
        table[level] = amplitude * std::pow(float(level) * (1.0f / 255.0f), exponent) + offset;
}

ORV_KERNEL void tablePlane(float* c, int count, const float (&table)[256]) noexcept {
    for (int i = 0; i < count; ++i) {
        const float t = c[i] * 255.0f + 0.5f;  // the level back, as rounding found it
        c[i] = table[t > 0.0f ? (t < 255.0f ? int(t) : 255) : 0];
    }
}

namespace {

template <typename V>
ORV_INLINE void opaqueFlagLanes(const float* a, int count, bool& opaque) noexcept {
    opaque = opaqueLanes<V>(a, count);
}
ORV_LANES_KERNEL(opaqueFlag, (const float* a, int count, bool& opaque), (a, count, opaque))

}  // namespace

bool opaquePlane(const float* a, int count) noexcept {
    bool opaque = false;
    opaqueFlag(a, count, opaque);
    return opaque;
}

}  // namespace gfx::render
