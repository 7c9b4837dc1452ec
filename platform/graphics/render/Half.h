#pragma once
// IEEE binary16 conversions, round to nearest even, as GPU half-float buffers store them.
#include <cstdint>
#include <cstring>

#pragma GCC visibility push(default)  // the renderer is part of the platform library's interface

namespace gfx::render {

inline float halfToFloat(std::uint16_t h) noexcept {
    std::uint32_t sign = std::uint32_t(h & 0x8000u) << 16;
    std::uint32_t exp = (h >> 10) & 0x1Fu;
    std::uint32_t man = h & 0x3FFu;
    std::uint32_t bits;
    if (exp == 0) {
        if (man == 0) {
            bits = sign;
        } else {  // subnormal: normalise
            int e = -1;
            do {
                ++e;
                man <<= 1;
            } while ((man & 0x400u) == 0);
            bits = sign | std::uint32_t(127 - 15 - e) << 23 | (man & 0x3FFu) << 13;
        }
    } else if (exp == 31) {
        bits = sign | 0x7F800000u | man << 13;
    } else {
        bits = sign | (exp + 112) << 23 | man << 13;
    }
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

inline std::uint16_t floatToHalf(float f) noexcept {
    std::uint32_t x;
    std::memcpy(&x, &f, 4);
    std::uint16_t sign = std::uint16_t((x >> 16) & 0x8000u);
    std::uint32_t ax = x & 0x7FFFFFFFu;
    if (ax >= 0x7F800000u) return std::uint16_t(sign | 0x7C00u | (ax > 0x7F800000u ? 0x200u : 0));
    if (ax >= 0x477FF000u) return std::uint16_t(sign | 0x7C00u);  // rounds past 65504: infinity
    if (ax < 0x38800000u) {  // below the smallest normal half: subnormal or zero
        if (ax < 0x33000000u) return sign;
        std::uint32_t e = ax >> 23;
        std::uint32_t man = (ax & 0x7FFFFFu) | 0x800000u;
        std::uint32_t shift = 126 - e;  // half subnormal lsb is 2^-24
        std::uint32_t v = man >> shift, r = man & ((1u << shift) - 1), halfway = 1u << (shift - 1);
        if (r > halfway || (r == halfway && (v & 1u))) ++v;
        return std::uint16_t(sign | v);
    }
    std::uint32_t v = ax - 0x38000000u;  // rebias exponent 127 -> 15
    std::uint32_t r = v & 0x1FFFu;
    v >>= 13;
    if (r > 0x1000u || (r == 0x1000u && (v & 1u))) ++v;
    return std::uint16_t(sign | v);
}

// The nearest value a half-float buffer can hold.
inline float roundToHalf(float f) noexcept { return halfToFloat(floatToHalf(f)); }

}  // namespace gfx::render

#pragma GCC visibility pop
