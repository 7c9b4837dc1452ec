#pragma once
// Transfer curves of colour management, evaluated over planes without libm: the power is
// exp2(g log2 x) from polynomials, written once over the compiler's vectors like the row
// kernels, so every instruction set gives the same bits. Accurate to a few float ulps.
#include <cstdint>
#include <vector>

#include "platform/graphics/render/RowKernels.h"

#pragma GCC visibility push(default)  // the renderer is part of the platform library's interface

namespace gfx::render {

struct TransferCurve {
    enum class Kind : std::uint8_t { Identity, Power, PqDecode, PqEncode, Table };
    Kind kind = Kind::Identity;
    // Power: y = x >= threshold ? scale (a x + b)^gamma + offset : slope x + linearOffset, the
    // power 0 where a x + b <= 0. This covers lcms's parametric types and their inverses.
    float gamma = 1, a = 1, b = 0, scale = 1, offset = 0, threshold = 0, slope = 0, linearOffset = 0;
    bool mirrored = false;  // the curve of |x| with x's sign (sRGB over scRGB negatives)
    // x' = inScale x + inOffset before the curve, y' = outScale y + outOffset after it.
    bool affineIn = false, affineOut = false;
    float inScale = 1, inOffset = 0, outScale = 1, outOffset = 0;
    // Table: 16-bit samples; x is clamped to [0, 1], and like lcms the curve takes and gives
    // 16-bit levels, interpolated linearly between the samples.
    std::vector<float> table;  // in 16-bit levels

    static TransferCurve srgbDecode();
    static TransferCurve srgbEncode();
    // PQ with 1.0 = 10000 nits on one side and scRGB (1.0 = 80 nits) on the other.
    static TransferCurve pqDecode();
    static TransferCurve pqEncode();
};

// Evaluates the curve in place over `count` values; `c` has room for whole vectors of 16 lanes.
void curvePlane(const TransferCurve& curve, float* c, int count) noexcept;

// x^gamma for x >= 0 (0 for x <= 0), the power curvePlane uses; for tests of its accuracy.
void powPlane(float* c, int count, float gamma) noexcept;

}  // namespace gfx::render

#pragma GCC visibility pop
