#pragma once
// Transfer curves between the encodings of the platform's pixel formats: integer formats hold
// sRGB-encoded values, fixed-point and float formats linear (scRGB) values, HDR10 PQ values.
#include <cstdint>

#include "platform/runtime/api.h"

namespace imaging::transform {

// Extended to negative values by symmetry, as scRGB does.
RT_API float SrgbToLinear(float encoded) noexcept;
RT_API float LinearToSrgb(float linear) noexcept;

// Tables built once: 8-bit and 16-bit sRGB codes to linear values.
RT_API const float* SrgbToLinear8() noexcept;   // 256 entries
RT_API const float* SrgbToLinear16() noexcept;  // 65536 entries

// LinearToSrgb clamped to [0, 1], from a table: within 2e-6 of the exact curve.
RT_API float LinearToSrgbFast(float linear) noexcept;

// Linear value to an sRGB code of 0..maxCode, clamped, rounded to nearest.
RT_API std::uint32_t LinearToSrgbCode(float linear, std::uint32_t maxCode) noexcept;

// 10-bit PQ code (SMPTE ST 2084) to linear light, 1.0 = 80 nits (the scRGB reference white).
RT_API const float* PqToScRgb10() noexcept;  // 1024 entries

// BT.2020 to BT.709 primaries, linear light, row-major.
inline constexpr float kBt2020ToBt709[9] = {
    1.660491f, -0.587641f, -0.072850f,
    -0.124550f, 1.132900f, -0.008349f,
    -0.018151f, -0.100579f, 1.118730f,
};

}  // namespace imaging::transform
