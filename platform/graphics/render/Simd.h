#pragma once
// Float vectors for the row kernels, written with the compiler's vector extensions so that they
// vectorise whatever the optimiser's cost model thinks. The plane kernels are templates over the
// vector type and ORV_LANES_KERNEL builds each for sixteen lanes on AVX-512, eight on AVX2 and
// four on the baseline (wider vectors than a target has would be taken apart lane by lane), and
// runs the one kernelIsa() names; ORV_KERNEL builds an eight-lane function (the pixel
// transposes) for the same targets, picked by the loader.
#include <cstring>

#include "platform/graphics/render/RowKernels.h"

// Vectors pass between always-inlined helpers only, so no call ever sees the vector ABI that
// this warning is about. Include this header only in kernel sources.
#pragma GCC diagnostic ignored "-Wpsabi"
// No fused multiply-add: the AVX-512 code would contract a * b + c where the others cannot, and
// the targets would round differently from each other and from the scalar formulas.
#pragma GCC optimize("fp-contract=off")

namespace gfx::render::simd {

typedef float vf16 __attribute__((vector_size(64)));
typedef float vf8 __attribute__((vector_size(32)));
typedef float vf4 __attribute__((vector_size(16)));
typedef int vi8 __attribute__((vector_size(32)));
// The widest vector any target uses; planes have room for whole vectors of it.
constexpr int kMaxLanes = 16;

template <typename V>
constexpr int kLanesOf = int(sizeof(V) / sizeof(float));

// The lane mask type of a float vector, which is also its integer vector.
template <typename V>
using IntOf = decltype(V{} < V{});

// Not under TSan: the loader runs ifunc resolvers before the TSan runtime is up.
#if defined(__x86_64__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
#define ORV_KERNEL __attribute__((target_clones("avx512f", "avx2", "default")))
#else
#define ORV_KERNEL
#endif

#if defined(__x86_64__) && !defined(__clang__)
// Defines `void name params noexcept` over the template `nameLanes<V>`; `args` forwards params.
#define ORV_LANES_KERNEL(name, params, args)                                                            \
    __attribute__((target("avx512f"))) static void name##16 params noexcept { name##Lanes<vf16> args; } \
    __attribute__((target("avx2"))) static void name##8 params noexcept { name##Lanes<vf8> args; }      \
    void name params noexcept {                                                                         \
        switch (kernelIsa()) {                                                                          \
            case KernelIsa::Avx512: name##16 args; return;                                              \
            case KernelIsa::Avx2: name##8 args; return;                                                 \
            case KernelIsa::Baseline: name##Lanes<vf4> args; return;                                    \
        }                                                                                               \
    }
// For kernels whose selects GCC's AVX-512F code takes apart lane by lane (measured slower than
// AVX2): eight lanes on AVX-512 processors too, which gives the same bits.
#define ORV_LANES_KERNEL_AVX2(name, params, args)                                                  \
    __attribute__((target("avx2"))) static void name##8 params noexcept { name##Lanes<vf8> args; } \
    void name params noexcept {                                                                    \
        if (kernelIsa() == KernelIsa::Baseline) {                                                  \
            name##Lanes<vf4> args;                                                                 \
        } else {                                                                                   \
            name##8 args;                                                                          \
        }                                                                                          \
    }
#else
#define ORV_LANES_KERNEL(name, params, args) \
    void name params noexcept { name##Lanes<vf4> args; }
#define ORV_LANES_KERNEL_AVX2(name, params, args) ORV_LANES_KERNEL(name, params, args)
#endif

#define ORV_INLINE inline __attribute__((always_inline))

template <typename V>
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
template <typename V>
ORV_INLINE V splat(float x) noexcept {
    V v;
    for (int i = 0; i < kLanesOf<V>; ++i) v[i] = x;
    return v;
}
template <typename M, typename V>
ORV_INLINE V select(M mask, V a, V b) noexcept {
    return mask ? a : b;
}

// v clamped to [0, 1]; NaN becomes 0, as the scalar clamps of the renderer do.
template <typename V>
ORV_INLINE V clamp01(V v) noexcept {
    V lo = select(v > 0.0f, v, V{});
    return select(lo < 1.0f, lo, V{} + 1.0f);
}

}  // namespace gfx::render::simd
