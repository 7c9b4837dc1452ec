#pragma once
// What the plane kernels share, lane by lane over one vector type: loading and storing the four
// planes, unpremultiplying, and rounding to a normalised buffer's levels in the same pass. For
// kernel sources only (after Simd.h's rules); the helpers have internal linkage so that no
// build for one instruction set stands in for another's.
#include "platform/graphics/render/RowKernels.h"
#include "platform/graphics/render/Simd.h"

namespace gfx::render {
namespace {

using namespace simd;
static_assert(Planes::kSegment % kMaxLanes == 0, "planes hold whole vectors");

// Lane counts are rounded up to whole vectors; the planes have room for that.
template <typename V>
ORV_INLINE int vectorEnd(int count) noexcept {
    return (count + kLanesOf<V> - 1) / kLanesOf<V> * kLanesOf<V>;
}

template <typename V>
struct Channels {
    V r, g, b, a;
};

template <typename V>
ORV_INLINE Channels<V> loadChannels(const Planes& p, int i) noexcept {
    return {load<V>(p.r + i), load<V>(p.g + i), load<V>(p.b + i), load<V>(p.a + i)};
}

// Pixel::unpremultiply on a vector of lanes.
template <typename V>
ORV_INLINE Channels<V> unpremultiplyLanes(Channels<V> c) noexcept {
    auto opaque = c.a != 0.0f;
    V inv = 1.0f / select(opaque, c.a, splat<V>(1.0f));
    V zero{};
    return {select(opaque, c.r * inv, zero), select(opaque, c.g * inv, zero), select(opaque, c.b * inv, zero), c.a};
}

template <typename V>
ORV_INLINE IntOf<V> toLevels(V v, float levels) noexcept {
    return __builtin_convertvector(clamp01(v) * levels + 0.5f, IntOf<V>);
}

// What a normalised buffer reads back: the stored level times the reciprocal, as loadRow does.
template <typename V>
ORV_INLINE V quantizeLanes(V v, float levels) noexcept {
    return __builtin_convertvector(toLevels(v, levels), V) * (1.0f / levels);
}

// How a kernel hands its results to the planes: as they are, or rounded to a normalised
// buffer's levels in the same pass, which gives the bits a separate quantizePlanes pass gives.
struct Keep {
    template <typename V>
    ORV_INLINE V operator()(V v) const noexcept {
        return v;
    }
};
struct Round {
    float levels;
    template <typename V>
    ORV_INLINE V operator()(V v) const noexcept {
        return quantizeLanes(v, levels);
    }
};
template <typename Body>
ORV_INLINE void withRounding(float levels, Body&& body) {
    if (levels != 0.0f) {
        body(Round{levels});
    } else {
        body(Keep{});
    }
}

template <typename V, typename Q>
ORV_INLINE void storeChannels(Planes& p, int i, const Channels<V>& c, Q q) noexcept {
    store(p.r + i, q(c.r)), store(p.g + i, q(c.g)), store(p.b + i, q(c.b)), store(p.a + i, q(c.a));
}

template <typename V, typename Q>
ORV_INLINE void storePremultiplied(Planes& p, int i, Channels<V> s, bool clamp, Q q) noexcept {
    if (clamp) {
        s.a = clamp01(s.a);
        s.r = clamp01(s.r), s.g = clamp01(s.g), s.b = clamp01(s.b);
    }
    storeChannels(p, i, Channels<V>{s.r * s.a, s.g * s.a, s.b * s.a, s.a}, q);
}

}  // namespace
}  // namespace gfx::render
