#pragma once
// Reading 16-bit, half and float samples out of decoded rows, for the wide-layout tests.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/imaging/codecs/EmbeddedImages.h"
#include "tests/platform/imaging/codecs/TestSupport.h"

namespace imaging::codecs::test {

inline std::uint16_t u16At(const std::vector<std::uint8_t>& px, std::size_t index) {
    std::uint16_t v;
    std::memcpy(&v, px.data() + index * 2, 2);
    return v;
}

inline std::uint32_t u32At(const std::vector<std::uint8_t>& px, std::size_t index) {
    std::uint32_t v;
    std::memcpy(&v, px.data() + index * 4, 4);
    return v;
}

inline float floatAt(const std::vector<std::uint8_t>& px, std::size_t index) {
    float v;
    std::memcpy(&v, px.data() + index * 4, 4);
    return v;
}

// IEEE half to float, normal and zero values only (what the fixtures hold).
inline float halfAt(const std::vector<std::uint8_t>& px, std::size_t index) {
    const std::uint16_t h = u16At(px, index);
    const int exponent = (h >> 10) & 31;
    const float mantissa = float(h & 1023) / 1024.0f;
    const float magnitude = exponent == 0 ? std::ldexp(mantissa, -14) : std::ldexp(1.0f + mantissa, exponent - 15);
    return (h & 0x8000) ? -magnitude : magnitude;
}

// The fixture script's float pattern: pattern / 64, alpha 1.
inline float floatPattern(std::uint32_t x, std::uint32_t y, std::uint32_t c) {
    return c == 3 ? 1.0f : float(pattern(x, y, c, 8)) / 64.0f;
}

inline std::string set2(const std::string& name) { return "set2/" + name; }

inline EmbeddedImages& embedded(Decoder& d) {
    auto* e = dynamic_cast<EmbeddedImages*>(&d);
    EXPECT_NE(e, nullptr);
    return *e;
}

}  // namespace imaging::codecs::test
