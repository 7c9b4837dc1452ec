#pragma once
// lcms2's own transform of 8-bit RGB through an ICC profile into sRGB (lcms2.h stays in the .cpp:
// its TRUE and FALSE clash with the platform's).
#include <array>
#include <cstdint>
#include <vector>

std::array<std::uint8_t, 3> RgbThroughProfileToSrgb(const std::vector<std::uint8_t>& icc,
                                                    std::array<std::uint8_t, 3> rgb, bool perceptual);

// lcms2's unbounded float transform of 8-bit RGB through an ICC profile into linear BT.709 (scRGB).
std::array<float, 3> RgbThroughProfileToScRgb(const std::vector<std::uint8_t>& icc, std::array<std::uint8_t, 3> rgb);
