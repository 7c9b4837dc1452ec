#pragma once
// Logarithms, powers and exponentials over the kernels' vectors, from polynomials rather than
// libm, so every instruction set gives the same bits. Accurate to a few float ulps. Include
// only in kernel sources, after Simd.h.
#include <cstring>
#include <limits>

#include "platform/graphics/render/Simd.h"

namespace gfx::render::simd {

template <typename V>
ORV_INLINE V fromBits(IntOf<V> i) noexcept {
    V v;
    std::memcpy(&v, &i, sizeof v);
    return v;
}
template <typename V>
ORV_INLINE IntOf<V> bitsOf(V v) noexcept {
    IntOf<V> i;
    std::memcpy(&i, &v, sizeof i);
    return i;
}

// log2((1 + t) / (1 - t)) for |t| <= 0.18 by the atanh series, accurate relative to itself.
template <typename V>
ORV_INLINE V log2Atanh(V t) noexcept {
    constexpr double k = 2.0 / 0.6931471805599453;  // 2 / ln 2
    const V t2 = t * t;
    V p = float(k / 9) * t2 + float(k / 7);
    p = p * t2 + float(k / 5);
    p = p * t2 + float(k / 3);
    p = p * t2 + float(k);
    return p * t;
}

// log2 of a positive normal x: its exponent plus log2 of the mantissa taken into
// [sqrt(1/2), sqrt(2)), where t = (m - 1) / (m + 1) is small.
template <typename V>
ORV_INLINE V log2Lanes(V x) noexcept {
    using I = IntOf<V>;
    const I bits = bitsOf(x);
    const I e = ((bits >> 23) & 0xFF) - 127;
    const V m = fromBits<V>((bits & 0x007FFFFF) | 0x3F800000);
    const V mr = select(m > 1.41421356f, m * 0.5f, m);
    const I er = select(mr != m, e + 1, e);
    return __builtin_convertvector(er, V) + log2Atanh((mr - 1.0f) / (mr + 1.0f));
}

// log2(1 + r) for r in [-0.3, 0.4] without forming 1 + r, which would lose r's low bits.
template <typename V>
ORV_INLINE V log2OnePlus(V r) noexcept {
    return log2Atanh(r / (2.0f + r));
}

// 2^f - 1 for |f| <= 1/2 by the Taylor polynomial of 2^f without its constant term.
template <typename V>
ORV_INLINE V exp2MinusOne(V f) noexcept {
    V p = 1.525273380405984e-05f * f + 1.5403530393381606e-04f;
    p = p * f + 1.3333558146428443e-03f;
    p = p * f + 9.618129107628477e-03f;
    p = p * f + 5.550410866482158e-02f;
    p = p * f + 2.402265069591007e-01f;
    p = p * f + 6.931471805599453e-01f;
    return p * f;
}

// 2^z: 2^round(z) from the exponent bits times 2^f, |f| <= 1/2, by its Taylor polynomial.
// Below about 2^-126.5 gives 0 (round(z) = -127 makes the exponent bits 0), above 2^127 2^127.
// Each comparison is used once: AVX-512F alone cannot hold a mask as a vector, so a mask used
// twice would be built lane by lane.
template <typename V>
ORV_INLINE V exp2Lanes(V z) noexcept {
    using I = IntOf<V>;
    V w = select(z < 127.0f, z, V{} + 127.0f);
    w = select(w > -127.0f, w, V{} - 127.0f);
    const I n = __builtin_convertvector(w + 128.5f, I) - 128;  // positive, so it floors
    const V f = w - __builtin_convertvector(n, V);             // exact
    return (exp2MinusOne(f) + 1.0f) * fromBits<V>((n + 127) << 23);
}

// x^g for x >= the smallest normal float, else 0 (NaN too).
template <typename V>
ORV_INLINE V powLanes(V x, float g) noexcept {
    // The logarithm of what is not positive is garbage, replaced by a power that gives 0.
    return exp2Lanes(select(x >= std::numeric_limits<float>::min(), g * log2Lanes(x), V{} - 1000.0f));
}

// Lane counts rounded up to whole vectors; planes have room for that.
template <typename V>
ORV_INLINE int vectorEnd(int count) noexcept {
    return (count + kLanesOf<V> - 1) / kLanesOf<V> * kLanesOf<V>;
}
template <typename V>
ORV_INLINE V vmin(V a, V b) noexcept {
    return select(a < b, a, b);
}
template <typename V>
ORV_INLINE V vmax(V a, V b) noexcept {
    return select(a > b, a, b);
}
template <typename V>
ORV_INLINE V vabs(V a) noexcept {
    return select(a < 0.0f, -a, a);
}

// The largest whole number not above x, for |x| < 2^23.
template <typename V>
ORV_INLINE V floorLanes(V x) noexcept {
    const V t = __builtin_convertvector(__builtin_convertvector(x, IntOf<V>), V);  // towards zero
    return select(t > x, t - 1.0f, t);
}

}  // namespace gfx::render::simd
