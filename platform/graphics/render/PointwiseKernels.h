#pragma once
// Plane kernels of the point-wise effects that are not a colour matrix or a gamma curve. Like
// RowKernels they are built for each instruction set without fused multiply-add, so every
// machine gives the same bits, and a `levels` of 255 or 65535 rounds the output in the same pass.
#include <cstdint>
#include <span>
#include <vector>

#include "platform/graphics/render/RowKernels.h"

#pragma GCC visibility push(default)  // the renderer is part of the platform library's interface

namespace gfx::render {

// Contrast on straight colour: c' = c ((1 - k) + 2k c) up to 1/2 and mirrored about (1/2, 1/2)
// above it, two quadratics meeting at the middle with slope 1 + k; with `clampInput` the colour
// is first clamped to [0, 1]. Alpha is kept.
void contrastPlanes(Planes& p, int count, float contrast, bool clampInput, float levels = 0.0f) noexcept;

// Chroma key: m = 0 where the straight colour lies within `tolerance` of `key` (Euclidean RGB
// distance over sqrt 3, so that 1 spans the cube), 1 elsewhere; with `feather` m = d / tolerance
// up to 1 instead. With `invert`, 1 - m. Every premultiplied channel is multiplied by m.
struct ChromaKey {
    float key[3];
    float tolerance;
    bool invert, feather;
};
void chromaKeyPlanes(const ChromaKey& k, Planes& p, int count, float levels = 0.0f) noexcept;

// A transfer list of one channel of straight colour, as Direct2D's table and discrete transfer
// effects read it, prepared for the kernel: the input is clamped to [0, 1], then
// c' = V[k] + (c - k/N) N (V[k+1] - V[k]) with k = floor(c N) below N = values - 1 (linear), or
// c' = V[k] with k = floor(c values) below values (discrete).
class TransferTable {
public:
    TransferTable() = default;
    TransferTable(std::span<const float> values, bool discrete);  // at least one value

    // Per step k: where it starts (k/N), its value there and its slope (0 when discrete).
    std::vector<float> knot, base, slope;
    float scale = 0;  // N, or the number of values when discrete
    int last = 0;     // the last step
};
void transferTablePlane(float* c, int count, const TransferTable& table) noexcept;

}  // namespace gfx::render

#pragma GCC visibility pop
