#pragma once
// An independent colour transform to check the imaging layer's against. lcms2.h stays out of the
// other tests: its TRUE and FALSE macros clash with the platform's constants.
#include <cstdint>
#include <vector>

namespace images_test {

// 8-bit CMYK samples (0 = no ink) through the ICC profile into sRGB, perceptual intent, as opaque
// 0xAARRGGBB words. Empty when lcms2 cannot read the profile or it is not a CMYK one.
std::vector<std::uint32_t> CmykThroughProfileToSrgb(const std::vector<std::uint8_t>& icc, const std::vector<std::uint8_t>& cmyk);

}  // namespace images_test
