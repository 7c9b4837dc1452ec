#include "platform/imaging/transform/Transfer.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <vector>

namespace imaging::transform {

float SrgbToLinear(float v) noexcept {
    const float a = std::fabs(v);
    const float l = a <= 0.04045f ? a / 12.92f : static_cast<float>(std::pow((a + 0.055) / 1.055, 2.4));
    return v < 0 ? -l : l;
}

float LinearToSrgb(float l) noexcept {
    const float a = std::fabs(l);
    const float v = a <= 0.0031308f ? a * 12.92f : static_cast<float>(1.055 * std::pow(double{a}, 1.0 / 2.4) - 0.055);
    return l < 0 ? -v : v;
}

const float* SrgbToLinear8() noexcept {
    static const auto table = [] {
        std::array<float, 256> t{};
        for (int i = 0; i < 256; ++i) t[i] = SrgbToLinear(static_cast<float>(i) / 255.0f);
        return t;
    }();
    return table.data();
}

const float* SrgbToLinear16() noexcept {
    static const auto table = [] {
        std::vector<float> t(65536);
        for (int i = 0; i < 65536; ++i) t[i] = SrgbToLinear(static_cast<float>(i) / 65535.0f);
        return t;
    }();
    return table.data();
}

namespace {

// LinearToSrgb on [2^-9, 1] sampled at 128 points an octave; between them the curve is close
// enough to straight that interpolation stays within 2e-6. Below 2^-9 the curve is linear.
constexpr int kOctaves = 9;
constexpr int kSteps = 128;

const float* encodeTable() noexcept {
    static const auto table = [] {
        std::array<float, kOctaves * kSteps + 1> t{};
        for (int k = 0; k <= kOctaves * kSteps; ++k) {
            const double x = std::ldexp(1.0 + (k % kSteps) / double{kSteps}, k / kSteps - kOctaves);
            t[k] = LinearToSrgb(static_cast<float>(x));
        }
        return t;
    }();
    return table.data();
}

}  // namespace

float LinearToSrgbFast(float l) noexcept {
    if (!(l > 0.0f)) return 0.0f;  // also NaN
    if (l >= 1.0f) return 1.0f;
    if (l < 1.0f / 512.0f) return l * 12.92f;
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(l);
    const std::uint32_t octave = (bits >> 23) - (127 - kOctaves);
    const std::uint32_t index = octave * kSteps + ((bits >> 16) & (kSteps - 1));
    const float t = static_cast<float>(bits & 0xFFFF) * (1.0f / 65536.0f);
    const float* table = encodeTable();
    return table[index] + t * (table[index + 1] - table[index]);
}

std::uint32_t LinearToSrgbCode(float linear, std::uint32_t maxCode) noexcept {
    return static_cast<std::uint32_t>(LinearToSrgbFast(linear) * static_cast<float>(maxCode) + 0.5f);
}

const float* PqToScRgb10() noexcept {
    static const auto table = [] {
        constexpr double m1 = 2610.0 / 16384.0, m2 = 2523.0 / 4096.0 * 128.0;
        constexpr double c1 = 3424.0 / 4096.0, c2 = 2413.0 / 4096.0 * 32.0, c3 = 2392.0 / 4096.0 * 32.0;
        std::array<float, 1024> t{};
        for (int i = 0; i < 1024; ++i) {
            const double e = std::pow(i / 1023.0, 1.0 / m2);
            const double y = std::pow(std::max(e - c1, 0.0) / (c2 - c3 * e), 1.0 / m1);  // of 10000 nits
            t[i] = static_cast<float>(y * 10000.0 / 80.0);
        }
        return t;
    }();
    return table.data();
}

}  // namespace imaging::transform
