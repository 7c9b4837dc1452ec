#pragma once
// Comparisons, intersections and bounds of rectangles, 3x2 transforms and floats.
#include "platform/runtime/Windows.Foundation.Numerics.g.h"
#include "platform/runtime/Windows.Foundation.g.h"

namespace OrvinellComponent::Core::implementation::WinrtHelpersImpl {

using float2 = Windows::Foundation::Numerics::Vector2;
using Matrix3x2 = Windows::Foundation::Numerics::Matrix3x2;
using Rect = Windows::Foundation::Rect;

// Relative comparison, dividing by the value of larger magnitude; a NaN is never equal.
bool AreFloatsApproximatelyEqual(float a, float b, float tolerance) noexcept;
bool AreMatricesApproximatelyEqual(const Matrix3x2& p, const Matrix3x2& q, float tolerance) noexcept;
// a x b in the row-vector convention: a first, then b.
Matrix3x2 MultiplyMatrices(const Matrix3x2& a, const Matrix3x2& b) noexcept;
// The all-zero rectangle when the two do not meet; a zero-sized one when they only touch.
Rect IntersectRects(const Rect& a, const Rect& b) noexcept;
Rect TransformRectBounds(const Rect& r, const Matrix3x2& m) noexcept;
// How much m scales along x and along y, ignoring its translation.
float2 GetMatrixScaleFactors(const Matrix3x2& m) noexcept;

}  // namespace OrvinellComponent::Core::implementation::WinrtHelpersImpl
