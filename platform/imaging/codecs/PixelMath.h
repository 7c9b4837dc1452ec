#pragma once
// Integer pixel arithmetic shared by the codecs' fused rows and the converters' kernels, so both
// round alike.
#include <cstdint>

namespace imaging::codecs {

// The multiplicative naive CMYK to RGB without a profile: R = (1 - C)(1 - K), G and B likewise.
inline std::uint8_t NaiveInk8(std::uint32_t ink, std::uint32_t black) noexcept {
    const std::uint32_t t = (255 - ink) * (255 - black) + 128;
    return static_cast<std::uint8_t>((t + (t >> 8)) >> 8);
}
inline std::uint16_t NaiveInk16(std::uint32_t ink, std::uint32_t black) noexcept {
    return static_cast<std::uint16_t>((std::uint64_t{65535 - ink} * (65535 - black) + 32767) / 65535);
}

// Exact round(c * a / 255) and round(c * a / 65535).
inline std::uint8_t MulDiv255(std::uint32_t c, std::uint32_t a) noexcept {
    const std::uint32_t t = c * a + 128;
    return static_cast<std::uint8_t>((t + (t >> 8)) >> 8);
}
inline std::uint16_t MulDiv65535(std::uint32_t c, std::uint32_t a) noexcept {
    const std::uint64_t t = std::uint64_t{c} * a + 32768;
    return static_cast<std::uint16_t>((t + (t >> 16)) >> 16);
}

}  // namespace imaging::codecs
