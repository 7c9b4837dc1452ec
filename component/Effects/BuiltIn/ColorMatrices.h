#pragma once
// Colour matrices the built-in effects compute: rows are the input red, green, blue, alpha and
// the constant 1, columns the output red, green, blue and alpha.
#include "platform/graphics/Microsoft.Graphics.Canvas.Effects.g.h"

namespace OrvinellComponent::Effects::BuiltIn {

using ::Microsoft::Graphics::Canvas::Effects::Matrix5x4;

inline constexpr Matrix5x4 kIdentityMatrix{.M11 = 1, .M22 = 1, .M33 = 1, .M44 = 1};

// (1 - t) a + t b element by element, in single precision.
Matrix5x4 LerpColorMatrix(const Matrix5x4& a, const Matrix5x4& b, float t) noexcept;

}  // namespace OrvinellComponent::Effects::BuiltIn
