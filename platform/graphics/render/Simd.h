#pragma once
// Eight-lane float vectors for the row kernels, written with the compiler's vector extensions
// so that they vectorise whatever the optimiser's cost model thinks; ORV_KERNEL builds a
// function for AVX-512, AVX2 and the baseline and picks one when the library loads.
#include <cstring>

// Vectors pass between always-inlined helpers only, so no call ever sees the vector ABI that
// this warning is about. Include this header only in kernel sources.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace gfx::render::simd {

typedef float vf __attribute__((vector_size(32)));
typedef int vi __attribute__((vector_size(32)));
constexpr int kLanes = 8;

// Not under TSan: the loader runs ifunc resolvers before the TSan runtime is up.
#if defined(__x86_64__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
#define ORV_KERNEL __attribute__((target_clones("avx512f", "avx2", "default")))
#else
#define ORV_KERNEL
#endif

#define ORV_INLINE inline __attribute__((always_inline))

ORV_INLINE vf load(const float* p) noexcept {
    vf v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
ORV_INLINE void store(float* p, vf v) noexcept { std::memcpy(p, &v, sizeof v); }
// A broadcast, not 0 + x, which would turn -0 into +0.
ORV_INLINE vf splat(float x) noexcept { return vf{x, x, x, x, x, x, x, x}; }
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
