/*
 * Ranks buffer precisions, maps bitmap formats to them and rounds pixel rows to what such a buffer
 * could hold. The rounding works on planes, so a row is split, quantised and joined again one
 * segment at a time.
 */
#include "platform/graphics/render/Precision.h"

#include <algorithm>

#include "platform/graphics/render/RowKernels.h"

namespace gfx::render {

int precisionRank(BufferPrecision p) noexcept {
    switch (p) {
        case BufferPrecision::Precision8UIntNormalized:
        case BufferPrecision::Precision8UIntNormalizedSrgb: return 0;
        case BufferPrecision::Precision16UIntNormalized: return 1;
        case BufferPrecision::Precision16Float: return 2;
        case BufferPrecision::Precision32Float: return 3;
    }
    // A value outside the enumeration ranks with the widest.
    return 3;
}

BufferPrecision widest(BufferPrecision a, BufferPrecision b) noexcept {
    // On a tie the first argument wins, so 8-bit and 8-bit sRGB give whichever was passed first.
    return precisionRank(b) > precisionRank(a) ? b : a;
}

BufferPrecision precisionOfFormat(DxgiFormat format) noexcept {
    switch (format) {
        case DxgiFormat::R32G32B32A32Float: return BufferPrecision::Precision32Float;
        case DxgiFormat::R16G16B16A16Float: return BufferPrecision::Precision16Float;
        case DxgiFormat::R16G16B16A16UNorm:
        case DxgiFormat::R10G10B10A2UNorm: return BufferPrecision::Precision16UIntNormalized;
        default: return BufferPrecision::Precision8UIntNormalized;
    }
}

void quantizeRow(BufferPrecision p, Pixel* row, int count) noexcept {
    if (p == BufferPrecision::Precision32Float) return;
    Planes planes;
    // Planes hold at most kSegment pixels, so longer rows go through in pieces and the last may be
    // shorter.
    for (int i = 0; i < count; i += Planes::kSegment) {
        const int n = std::min(Planes::kSegment, count - i);
        deinterleave(row + i, planes, n);
        quantizePlanes(p, planes, n);
        interleave(planes, row + i, n);
    }
}

}  // namespace gfx::render
