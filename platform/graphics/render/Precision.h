#pragma once
// Emulation of intermediate buffer precision at an effect's output.
#include <cstdint>
#include <optional>

#include "platform/graphics/render/Pixel.h"
#include "platform/graphics/render/PixelFormat.h"

#pragma GCC visibility push(default)  // the renderer is part of the platform library's interface

namespace gfx::render {

// Win2D's CanvasBufferPrecision values, ordered from least to most precise.
enum class BufferPrecision : std::int32_t {
    Precision8UIntNormalized = 0,
    Precision8UIntNormalizedSrgb = 1,
    Precision16UIntNormalized = 2,
    Precision16Float = 3,
    Precision32Float = 4,
};

// Rank used to pick the widest precision among inputs (sRGB 8-bit counts as 8-bit).
int precisionRank(BufferPrecision p) noexcept;
BufferPrecision widest(BufferPrecision a, BufferPrecision b) noexcept;

// The precision a bitmap of a format carries into a graph. 10-bit formats count as 16-bit normalised.
BufferPrecision precisionOfFormat(DxgiFormat format) noexcept;

// Rounds a row of pixels to what a buffer of the precision would hold: the normalised kinds
// clamp to [0, 1] and quantise, half floats round (out-of-range values survive up to 65504),
// 32-bit floats keep everything.
void quantizeRow(BufferPrecision p, Pixel* row, int count) noexcept;

}  // namespace gfx::render

#pragma GCC visibility pop
