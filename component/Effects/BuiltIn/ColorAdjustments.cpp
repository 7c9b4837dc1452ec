/*
 * Computes matrices, tables and scales from plain numbers, with no state kept between calls. The
 * saturation matrix and the luminance mode of tint share the same weights, and the posterize
 * counts go through one common limit. Many of the guards are comparisons that fail for NaN as well
 * as for values out of range, so both take the same fallback; rewriting one the other way round
 * would let NaN through.
 */
#include "component/Effects/BuiltIn/ColorAdjustments.h"

#include <algorithm>
#include <cmath>

namespace OrvinellComponent::Effects::BuiltIn::implementation {

using ::Microsoft::Graphics::Canvas::Effects::Matrix5x4;
using ::Windows::Foundation::Numerics::Vector2;
using ::Windows::Foundation::Numerics::Vector4;

Matrix5x4 SaturationMatrix(const std::array<float, 3>& s) noexcept {
    // Row i is input channel i; its spill into every output is (1 - s) times its weight.
    float rows[3][3];
    for (int i = 0; i < 3; ++i) {
        // With a factor of 0.5 for red the spill is 0.5 x 0.2989 = 0.14945, so red keeps 0.64945
        // of itself and adds 0.14945 to green and blue. A factor of 1 spills nothing.
        const float spill = (1 - s[i]) * kLumaWeights[i];
        for (int j = 0; j < 3; ++j) rows[i][j] = i == j ? s[i] + spill : spill;
    }
    Matrix5x4 m{};
    m.M11 = rows[0][0], m.M12 = rows[0][1], m.M13 = rows[0][2];
    m.M21 = rows[1][0], m.M22 = rows[1][1], m.M23 = rows[1][2];
    m.M31 = rows[2][0], m.M32 = rows[2][1], m.M33 = rows[2][2];
    m.M44 = 1;
    return m;
}

std::array<float, 3> TargetedSaturationFactors(float amount, const Vector4& t) noexcept {
    // Green wins a tie with blue and red one with the winner; a NaN falls through to `amount`.
    float largest = t.Z > t.Y ? t.Z : t.Y;
    largest = largest > t.X ? largest : t.X;
    if (!(largest > 0.000001f)) return {amount, amount, amount};
    const float excess = amount - 1;
    // For an amount of 2 and a target of (1, 0.5, 0) the factors are 2, 1.5 and 1: the strongest
    // channel takes the whole amount and an absent one is left as it was.
    return {1 + excess * t.X / largest, 1 + excess * t.Y / largest, 1 + excess * t.Z / largest};
}

std::int32_t ClampValueCount(std::int32_t count) noexcept { return std::max(std::min(count, 256), 2); }

std::int32_t UniformValueCount(std::int32_t red, std::int32_t green, std::int32_t blue) noexcept {
    // Each count is limited before averaging, so 1000, 4 and 4 give (256 + 4 + 4) / 3 = 88.
    // Dividing in double keeps the fraction for the rounding: 2, 3 and 3 give 3, not 2.
    const double mean = (double(ClampValueCount(red)) + ClampValueCount(green) + ClampValueCount(blue)) / 3.0;
    return ClampValueCount(std::int32_t(std::round(mean)));
}

std::vector<float> PosterizeTable(std::int32_t count) {
    // Guards the division by count - 1 below. There is no upper limit here, so the table grows
    // with the count passed in.
    if (count < 2) return {0, 1};
    const float step = 1.0f / float(count - 1);
    std::vector<float> table(static_cast<std::size_t>(count));
    for (std::int32_t i = 0; i + 1 < count; ++i) table[std::size_t(i)] = float(i) * step;
    // Set directly because the rounded step times count - 1 may miss 1. A count of 5 gives 0,
    // 0.25, 0.5, 0.75, 1.
    table.back() = 1;
    return table;
}

float TintWhiteLevelScale(std::int32_t mode, const Vector4& c, float amount, double explicitScale) noexcept {
    constexpr float kFloor = 0.00001f;
    switch (WhiteLevelCompensation(mode)) {
        case WhiteLevelCompensation::Maximum:
        case WhiteLevelCompensation::MidRange:
        case WhiteLevelCompensation::Luminance: break;
        // A zero, negative or NaN scale gives 0, not the neutral 1.
        case WhiteLevelCompensation::Explicit: return explicitScale > 0 ? float(explicitScale) : 0.0f;
        default: return 1;
    }
    // What Multiply leaves of an opaque background: the faded colour plus the background the
    // faded colour's alpha lets through, F + (1 - aF), so a translucent white leaves it whole.
    const float through = 1 - amount * c.W;
    // An opaque (0.5, 1, 1) at amount 1 leaves (0.5, 1, 1): Maximum then gives a scale of 1,
    // MidRange 1 / 0.75 = 1.333 and Luminance 1 / 0.85045, about 1.176.
    const float m[3] = {amount * c.X + through, amount * c.Y + through, amount * c.Z + through};
    const float hi = std::max({m[0], m[1], m[2]}), lo = std::min({m[0], m[1], m[2]});
    float w = 0;
    if (WhiteLevelCompensation(mode) == WhiteLevelCompensation::Maximum)
        w = hi;
    else if (WhiteLevelCompensation(mode) == WhiteLevelCompensation::MidRange)
        w = (hi + lo) / 2;
    else
        w = kLumaWeights[0] * m[0] + kLumaWeights[1] * m[1] + kLumaWeights[2] * m[2];
    // Keeps the scale finite: an opaque black at full amount would otherwise divide by zero, and
    // now gives about 100000.
    if (!(w > kFloor)) w = kFloor;
    return 1 / w;
}

LevelsMapping NormalizeLevels(const Vector2& start, const Vector2& end, float gamma) noexcept {
    constexpr float kEpsilon = 1e-6f;
    const float g = gamma > kEpsilon ? gamma : kEpsilon;
    const float inverseGamma = 1 / g;
    const float sx = start.X > 0 ? start.X : 0.0f;
    // An end at or below the start, or a NaN one, is moved just above it: start 0.5 with end 0.2
    // gives 0.500001. The Y values are passed on unchanged, in either order.
    const float ex = end.X > sx + kEpsilon ? end.X : sx + kEpsilon;
    return {{sx, start.Y},
            {ex, end.Y},
            inverseGamma,
            inverseGamma == 1 && sx == 0 && start.Y == 0 && ex == 1 && end.Y == 1};
}

}  // namespace OrvinellComponent::Effects::BuiltIn::implementation
