#pragma once
// Float vectors for the row kernels, written with the compiler's vector extensions so that they
// vectorise whatever the optimiser's cost model thinks; ORV_KERNEL builds a function for
// AVX-512, AVX2 and the baseline and picks one when the library loads. The plane kernels work on
// sixteen lanes, one AVX-512 register (two AVX2 ones); the pixel transposes on eight.
#include <cstring>

// Vectors pass between always-inlined helpers only, so no call ever sees the vector ABI that
// this warning is about. Include this header only in kernel sources.
#pragma GCC diagnostic ignored "-Wpsabi"
// No fused multiply-add: the AVX-512 clone would contract a * b + c where the others cannot,
// and the clones would round differently from each other and from the scalar formulas.
#pragma GCC optimize("fp-contract=off")

namespace gfx::render::simd {

typedef float vf __attribute__((vector_size(64)));
typedef int vi __attribute__((vector_size(64)));
constexpr int kLanes = 16;
typedef float vf8 __attribute__((vector_size(32)));
typedef int vi8 __attribute__((vector_size(32)));

// Not under TSan: the loader runs ifunc resolvers before the TSan runtime is up.
#if defined(__x86_64__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
#define ORV_KERNEL __attribute__((target_clones("avx512f", "avx2", "default")))
#else
#define ORV_KERNEL
#endif

#define ORV_INLINE inline __attribute__((always_inline))

template <typename V = vf>
ORV_INLINE V load(const void* p) noexcept {
    V v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
template <typename V>
ORV_INLINE void store(void* p, V v) noexcept {
    std::memcpy(p, &v, sizeof v);
}
// A broadcast, not 0 + x, which would turn -0 into +0.
template <typename V = vf>
ORV_INLINE V splat(float x) noexcept {
    V v;
    for (unsigned i = 0; i < sizeof v / sizeof x; ++i) v[i] = x;
    return v;
}
template <typename M, typename V>
ORV_INLINE V select(M mask, V a, V b) noexcept {
    return mask ? a : b;
}

// v clamped to [0, 1]; NaN becomes 0, as the scalar clamps of the renderer do.
template <typename V>
ORV_INLINE V clamp01(V v) noexcept {
    V hi = select(v < 1.0f, v, V{} + 1.0f);
    return select(v > 0.0f, hi, V{});
}

}  // namespace gfx::render::simd
