#pragma once
// lcms2's own transform of 8-bit sRGB into an ICC output profile (lcms2.h stays in the .cpp: its
// TRUE and FALSE clash with the platform's).
#include <array>
#include <cstdint>
#include <vector>

std::array<std::uint8_t, 3> SrgbThroughToProfile(const std::vector<std::uint8_t>& icc, std::array<std::uint8_t, 3> rgb);
