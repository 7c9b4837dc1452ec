#include "component/Core/GeometryHelpers.h"

#include <algorithm>
#include <cmath>

namespace OrvinellComponent::Core::implementation::WinrtHelpersImpl {
namespace {

float2 transform(float x, float y, const Matrix3x2& m) noexcept {
    return {x * m.M11 + y * m.M21 + m.M31, x * m.M12 + y * m.M22 + m.M32};
}

// sqrt(|a| * det / |b|) in double precision, when b is the divisor chosen.
float scale_along(float a, float det, float b) noexcept {
    return static_cast<float>(std::sqrt(std::fabs(static_cast<double>(a)) * det / std::fabs(static_cast<double>(b))));
}

}  // namespace

bool AreFloatsApproximatelyEqual(float a, float b, float tolerance) noexcept {
    if (a == b) return true;
    const float ratio = std::fabs(a) > std::fabs(b) ? b / a : a / b;
    return tolerance >= std::fabs(1.0f - ratio);
}

bool AreMatricesApproximatelyEqual(const Matrix3x2& p, const Matrix3x2& q, float tolerance) noexcept {
    const float left[] = {p.M11, p.M12, p.M21, p.M22, p.M31, p.M32};
    const float right[] = {q.M11, q.M12, q.M21, q.M22, q.M31, q.M32};
    for (int i = 0; i < 6; ++i)
        if (!AreFloatsApproximatelyEqual(left[i], right[i], tolerance)) return false;
    return true;
}

Matrix3x2 MultiplyMatrices(const Matrix3x2& a, const Matrix3x2& b) noexcept {
    return {a.M11 * b.M11 + a.M12 * b.M21,         a.M11 * b.M12 + a.M12 * b.M22,
            a.M21 * b.M11 + a.M22 * b.M21,         a.M21 * b.M12 + a.M22 * b.M22,
            a.M31 * b.M11 + a.M32 * b.M21 + b.M31, a.M31 * b.M12 + a.M32 * b.M22 + b.M32};
}

Rect IntersectRects(const Rect& a, const Rect& b) noexcept {
    const float left = std::max(a.X, b.X);
    const float right = std::min(a.X + a.Width, b.X + b.Width);
    const float top = std::max(a.Y, b.Y);
    const float bottom = std::min(a.Y + a.Height, b.Y + b.Height);
    if (left > right || top > bottom) return {0, 0, 0, 0};
    return {left, top, right - left, bottom - top};
}

Rect TransformRectBounds(const Rect& r, const Matrix3x2& m) noexcept {
    const float2 corners[] = {transform(r.X, r.Y, m), transform(r.X + r.Width, r.Y, m),
                              transform(r.X, r.Y + r.Height, m), transform(r.X + r.Width, r.Y + r.Height, m)};
    float minX = corners[0].X, maxX = corners[0].X, minY = corners[0].Y, maxY = corners[0].Y;
    for (const auto& c : corners) {
        minX = std::min(minX, c.X);
        maxX = std::max(maxX, c.X);
        minY = std::min(minY, c.Y);
        maxY = std::max(maxY, c.Y);
    }
    return {minX, minY, maxX - minX, maxY - minY};
}

float2 GetMatrixScaleFactors(const Matrix3x2& m) noexcept {
    float2 result{1, 1};
    const float det = std::fabs(m.M11 * m.M22 - m.M12 * m.M21);
    const float a11 = std::fabs(m.M11), a12 = std::fabs(m.M12), a21 = std::fabs(m.M21), a22 = std::fabs(m.M22);
    if (a22 >= a12 && a22 > 0)
        result.X = scale_along(m.M11, det, m.M22);
    else if (a12 > 0)
        result.X = scale_along(m.M21, det, m.M12);
    if (a11 >= a21 && a11 > 0)
        result.Y = scale_along(m.M22, det, m.M11);
    else if (a21 > 0)
        result.Y = scale_along(m.M12, det, m.M21);
    return result;
}

}  // namespace OrvinellComponent::Core::implementation::WinrtHelpersImpl
