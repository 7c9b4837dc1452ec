/*
 * Evaluates transfer curves in place over planes of floats. curvePlane runs the lane width that
 * kernelIsa() names, curvePlaneLanes chooses the curve once per plane, and eachVector loads each
 * vector, wraps the curve in its optional affine steps and stores the result back. The power and
 * PQ curves rest on the polynomial helpers of SimdMath.h, while tables are read lane by lane. The
 * factories set just the fields that differ from an identity curve's defaults.
 */
#include "platform/graphics/render/TransferCurves.h"

#include <cstring>
#include <limits>

#include "platform/graphics/render/Simd.h"
#include "platform/graphics/render/SimdMath.h"

namespace gfx::render {
namespace {

using namespace simd;

// These fractions are exact in binary, and c1 + c2 = 1 + c3 (both 19.6875), so y = 1 encodes to
// exactly 1. Both PQ kernels are rearranged around that identity.
constexpr double kPqM1 = 2610.0 / 16384.0, kPqM2 = 2523.0 / 4096.0 * 128.0;
constexpr double kPqC1 = 3424.0 / 4096.0, kPqC2 = 2413.0 / 4096.0 * 32.0, kPqC3 = 2392.0 / 4096.0 * 32.0;
constexpr float kPqScale = 10000.0f / 80.0f;  // PQ 1.0 in scRGB units

template <typename V>
ORV_INLINE V powerCurveLanes(const TransferCurve& c, V x) noexcept {
    IntOf<V> sign{};
    if (c.mirrored) {
        const IntOf<V> bits = bitsOf(x);
        sign = bits & std::numeric_limits<int>::min();
        x = fromBits<V>(bits & std::numeric_limits<int>::max());
    }
    // Both branches are computed for every lane and one is selected. That is harmless below the
    // threshold because powLanes gives 0 for a base that is not positive, never NaN.
    const V curve = c.scale * powLanes(c.a * x + c.b, c.gamma) + c.offset;
    V y = select(x >= c.threshold, curve, c.slope * x + c.linearOffset);
    // The sign bit goes back on after the curve, so -0.5 gives minus the curve of 0.5, and -0
    // keeps its sign.
    if (c.mirrored) y = fromBits<V>(bitsOf(y) | sign);
    return y;
}

// PQ's constants make its two ends ill-conditioned in float: e - c1 and the rational before
// the power of m2 are formed from their differences to 1, where (1 - c1) and (c2 - c3) are exact.
template <typename V>
ORV_INLINE V pqDecodeLanes(V x) noexcept {
    constexpr float kGap = float(1.0 - kPqC1);  // = c2 - c3 = 0.1640625
    // e < c1 from z = -0.26 down, where the curve is 0; so is it for x <= 0.
    V z = select(x >= std::numeric_limits<float>::min(), float(1.0 / kPqM2) * log2Lanes(x), V{} - 0.5f);
    // Keeps z within the |f| <= 1/2 that exp2MinusOne is accurate for.
    z = select(z > -0.5f, z, V{} - 0.5f);
    z = select(z < 0.5f, z, V{} + 0.5f);
    const V eMinusOne = exp2MinusOne(z);
    // With e = 1 + eMinusOne, e - c1 becomes eMinusOne + kGap and c2 - c3 e becomes kGap - c3
    // eMinusOne. At x = 1 both equal kGap, their ratio is 1 and the result is 125.
    V num = eMinusOne + kGap;
    num = select(num > 0.0f, num, V{});
    return powLanes(num / (kGap - float(kPqC3) * eMinusOne), float(1.0 / kPqM1)) * kPqScale;
}

template <typename V>
ORV_INLINE V pqEncodeLanes(V x) noexcept {
    constexpr float kGap = float(1.0 - kPqC1);
    // Input that is not positive gives y = 0, hence r = -0.1640625 and a result of c1^m2, about
    // 7.3e-7 rather than 0. As y grows r stays below 0.0088, well inside log2OnePlus's range.
    const V y = powLanes(x * (1.0f / kPqScale), float(kPqM1));
    // (c1 + c2 y) / (1 + c3 y) - 1 = -(1 - c1) (1 - y) / (1 + c3 y)
    const V r = -kGap * (1.0f - y) / (1.0f + float(kPqC3) * y);
    return exp2Lanes(float(kPqM2) * log2OnePlus(r));
}

template <typename V>
ORV_INLINE V tableLanes(const std::vector<float>& table, V x) noexcept {
    using I = IntOf<V>;
    const int last = int(table.size()) - 1;
    // Rounds to the nearest 16-bit level: adding a half and truncating is enough because clamp01
    // leaves nothing negative, and it turns NaN into 0.
    const V q = __builtin_convertvector(__builtin_convertvector(clamp01(x) * 65535.0f + 0.5f, I), V);
    const V pos = q * (float(last) / 65535.0f);
    I i = __builtin_convertvector(pos, I);
    // At x = 1 pos equals last, and reading i + 1 would pass the end. Holding i at last - 1 makes
    // f 1 instead, which yields the last sample. With 256 samples, x = 0.5 becomes level 32768,
    // pos 127.502 and i 127.
    i = select(i < last, i, I{} + (last - 1));
    const V f = pos - __builtin_convertvector(i, V);
    V lo, hi;
    for (int l = 0; l < kLanesOf<V>; ++l) lo[l] = table[std::size_t(i[l])], hi[l] = table[std::size_t(i[l]) + 1];
    const V y = lo + f * (hi - lo) + 0.5f;
    return __builtin_convertvector(__builtin_convertvector(y, I), V) * (1.0f / 65535.0f);
}

template <typename V, typename Curve>
ORV_INLINE void eachVector(const TransferCurve& c, float* p, int count, Curve curve) noexcept {
    // Rounds up to whole vectors: 20 values run to 24 on eight lanes and to 32 on sixteen, and the
    // values past count are overwritten too.
    const int end = (count + kLanesOf<V> - 1) / kLanesOf<V> * kLanesOf<V>;
    for (int i = 0; i < end; i += kLanesOf<V>) {
        V x = load<V>(p + i);
        if (c.affineIn) x = c.inScale * x + c.inOffset;
        x = curve(x);
        if (c.affineOut) x = c.outScale * x + c.outOffset;
        store(p + i, x);
    }
}

template <typename V>
ORV_INLINE void curvePlaneLanes(const TransferCurve& c, float* p, int count) noexcept {
    using Kind = TransferCurve::Kind;
    switch (c.kind) {
        case Kind::Identity:
            // Without affine steps an identity curve leaves the plane untouched.
            if (c.affineIn || c.affineOut)
                eachVector<V>(
                    c, p, count, [](V x) __attribute__((always_inline)) { return x; });
            return;
        case Kind::Power:
            // The lambdas are forced inline so that their bodies are built for the instruction set
            // of the kernel around them and no vector crosses a call.
            eachVector<V>(
                c, p, count, [&c](V x) __attribute__((always_inline)) { return powerCurveLanes(c, x); });
            return;
        case Kind::PqDecode:
            eachVector<V>(
                c, p, count, [](V x) __attribute__((always_inline)) { return pqDecodeLanes(x); });
            return;
        case Kind::PqEncode:
            eachVector<V>(
                c, p, count, [](V x) __attribute__((always_inline)) { return pqEncodeLanes(x); });
            return;
        case Kind::Table:
            // Interpolation needs a pair of samples; with fewer the plane is left as it was,
            // affine steps included.
            if (c.table.size() < 2) return;
            eachVector<V>(
                c, p, count, [&c](V x) __attribute__((always_inline)) { return tableLanes(c.table, x); });
            return;
    }
}

template <typename V>
ORV_INLINE void powPlaneLanes(float* p, int count, float gamma) noexcept {
    for (int i = 0; i < count; i += kLanesOf<V>) store(p + i, powLanes(load<V>(p + i), gamma));
}

}  // namespace

// The parentheses let each parameter or argument list pass as one macro argument despite its
// commas.
ORV_LANES_KERNEL(curvePlane, (const TransferCurve& curve, float* c, int count), (curve, c, count))
ORV_LANES_KERNEL(powPlane, (float* c, int count, float gamma), (c, count, gamma))

TransferCurve TransferCurve::srgbDecode() {
    // a and b fold (x + 0.055) / 1.055 into a x + b, so 0.5 becomes 0.526 and, to the power 2.4,
    // about 0.214.
    TransferCurve c;
    c.kind = Kind::Power;
    c.gamma = 2.4f, c.a = float(1 / 1.055), c.b = float(0.055 / 1.055), c.threshold = 0.04045f;
    c.slope = float(1 / 12.92);
    c.mirrored = true;
    return c;
}

TransferCurve TransferCurve::srgbEncode() {
    TransferCurve c;
    c.kind = Kind::Power;
    // The threshold is the decoder's carried through its linear part, 0.04045 / 12.92, so the two
    // curves switch branches at the same point.
    c.gamma = float(1 / 2.4), c.scale = 1.055f, c.offset = -0.055f, c.threshold = 0.0031308f, c.slope = 12.92f;
    c.mirrored = true;
    return c;
}

TransferCurve TransferCurve::pqDecode() {
    TransferCurve c;
    c.kind = Kind::PqDecode;
    return c;
}

TransferCurve TransferCurve::pqEncode() {
    TransferCurve c;
    c.kind = Kind::PqEncode;
    return c;
}

}  // namespace gfx::render
