#pragma once
// The pixel-shader programs the renderer runs on the CPU, as the bytes a caller hands to
// PixelShaderEffect. There is no shader compiler here: each program is a short identifying
// string, "ORVPS", a format version and the program's name, that ShaderRegistry maps to its
// kernels and its $Globals layout.
#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace gfx::render::shaders {

template <std::size_t N>
constexpr std::array<std::uint8_t, 6 + N - 1> programBytes(const char (&name)[N]) {
    std::array<std::uint8_t, 6 + N - 1> bytes{'O', 'R', 'V', 'P', 'S', 1};
    for (std::size_t i = 0; i + 1 < N; ++i) bytes[6 + i] = std::uint8_t(name[i]);
    return bytes;
}

inline constexpr auto kVibrance = programBytes("Vibrance");
inline constexpr auto kVignette = programBytes("Vignette");
inline constexpr auto kHueSaturation = programBytes("HueSaturation");
inline constexpr auto kIdentity = programBytes("Identity");
inline constexpr auto kLevels = programBytes("Levels");
inline constexpr auto kSrgbToScRgb = programBytes("SrgbToScRgb");
inline constexpr auto kReinhardToneMap = programBytes("ReinhardToneMap");

}  // namespace gfx::render::shaders
