#pragma once
// RGB to hue, saturation and value or lightness and back, over planes, as Direct2D's RGB-to-hue
// and hue-to-RGB effects convert: every component normalised to [0, 1], the hue a fraction of
// a turn from red. The hue planes hold straight values beside alpha (a hue is no colour to
// premultiply), so the adjustments between the two conversions see them whatever the alpha.
#include "platform/graphics/render/RowKernels.h"

#pragma GCC visibility push(default)  // the renderer is part of the platform library's interface

namespace gfx::render {

// Premultiplied colour (clamped to [0, 1] once straight) to straight H, S, V or L and alpha.
void rgbToHuePlanes(bool lightness, Planes& p, int count) noexcept;
// Straight H, S, V or L (each clamped to [0, 1]) and alpha to premultiplied colour.
void hueToRgbPlanes(bool lightness, Planes& p, int count) noexcept;

}  // namespace gfx::render

#pragma GCC visibility pop
