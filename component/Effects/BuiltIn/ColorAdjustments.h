#pragma once
// The arithmetic of the colour-adjustment realizers (saturation, posterize, tint, levels) that
// turns a record's values into what their Win2D and shader effects are given.
#include <array>
#include <cstdint>
#include <vector>

#include "platform/graphics/Microsoft.Graphics.Canvas.Effects.g.h"

namespace OrvinellComponent::Effects::BuiltIn::implementation {

// Luminance weights of red, green and blue.
inline constexpr float kLumaWeights[3] = {0.2989f, 0.587f, 0.114f};

// Each colour channel mixed with the luminance by its own factor: s c + (1 - s) luminance.
::Microsoft::Graphics::Canvas::Effects::Matrix5x4 SaturationMatrix(const std::array<float, 3>& factors) noexcept;

// Per-channel saturation factors for a target colour (already in the working space): channels
// move from `amount` towards 1 as the target's share of its largest channel falls; a target
// with no channel above 1e-6 (or a NaN one) gives `amount` to all three.
std::array<float, 3> TargetedSaturationFactors(float amount,
                                               const ::Windows::Foundation::Numerics::Vector4& target) noexcept;

// A value count within 2..256, and the rounded mean of three (halves away from zero).
std::int32_t ClampValueCount(std::int32_t count) noexcept;
std::int32_t UniformValueCount(std::int32_t red, std::int32_t green, std::int32_t blue) noexcept;
// n evenly spaced levels from 0 to exactly 1, each i (1 / (n - 1)) in single precision; below 2
// counts give 0, 1.
std::vector<float> PosterizeTable(std::int32_t count);

// How tint compensates the brightness the multiplication takes away.
enum class WhiteLevelCompensation : std::int32_t { None, Maximum, MidRange, Luminance, Explicit };
// The scale after a Multiply blend with a colour (premultiplied) faded to `amount`.
// `explicitScale` is the scale of the Explicit mode; other unknown modes give 1.
float TintWhiteLevelScale(std::int32_t mode, const ::Windows::Foundation::Numerics::Vector4& premultiplied,
                          float amount, double explicitScale) noexcept;

// One channel group of levels as the shader takes it: the start level not below 0, the end
// level above the start by at least 1e-6, the inverse of a gamma floored at 1e-6.
struct LevelsMapping {
    ::Windows::Foundation::Numerics::Vector2 start, end;
    float inverseGamma;
    bool identity;  // (0, 0) to (1, 1) with inverse gamma 1
};
LevelsMapping NormalizeLevels(const ::Windows::Foundation::Numerics::Vector2& start,
                              const ::Windows::Foundation::Numerics::Vector2& end, float gamma) noexcept;

}  // namespace OrvinellComponent::Effects::BuiltIn::implementation
