#pragma once
// IEEE 754 binary16 <-> binary32, round to nearest even; written as plain integer code so that
// the row loops around it vectorise.
#include <bit>
#include <cstdint>

namespace imaging::transform {

inline float HalfToFloat(std::uint16_t h) noexcept {
    const std::uint32_t sign = std::uint32_t{h & 0x8000u} << 16;
    const std::uint32_t exponent = (h >> 10) & 0x1Fu;
    std::uint32_t mantissa = h & 0x3FFu;
    if (exponent == 0x1F) return std::bit_cast<float>(sign | 0x7F800000u | (mantissa << 13));
    if (exponent != 0) return std::bit_cast<float>(sign | ((exponent + 112) << 23) | (mantissa << 13));
    // Subnormal (or zero): mantissa x 2^-24, exact in binary32.
    const float magnitude = static_cast<float>(mantissa) * 5.9604644775390625e-8f;
    return sign ? -magnitude : magnitude;
}

inline std::uint16_t FloatToHalf(float f) noexcept {
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(f);
    const std::uint16_t sign = static_cast<std::uint16_t>((bits >> 16) & 0x8000u);
    const std::uint32_t magnitude = bits & 0x7FFFFFFFu;
    if (magnitude >= 0x7F800000u)  // infinity or NaN (NaN keeps a quiet payload bit)
        return static_cast<std::uint16_t>(sign | 0x7C00u | (magnitude > 0x7F800000u ? 0x200u : 0u));
    if (magnitude >= 0x477FF000u) return static_cast<std::uint16_t>(sign | 0x7C00u);  // rounds past 65504
    if (magnitude < 0x38800000u) {  // below the smallest normal half: a subnormal result
        const float scaled = std::bit_cast<float>(magnitude) * 16777216.0f;  // x 2^24, exact
        // Round to nearest even through the float unit: adding 2^23 leaves the integer part.
        const std::uint32_t rounded = std::bit_cast<std::uint32_t>(scaled + 8388608.0f) - 0x4B000000u;
        return static_cast<std::uint16_t>(sign | rounded);
    }
    const std::uint32_t odd = (magnitude >> 13) & 1u;
    const std::uint32_t rebased = magnitude - 0x38000000u + 0xFFFu + odd;
    return static_cast<std::uint16_t>(sign | (rebased >> 13));
}

}  // namespace imaging::transform
