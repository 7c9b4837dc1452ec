#pragma once
// ICC profiles made with lcms2 for the tests (lcms2.h stays out: its TRUE and FALSE clash).
#include <cstdint>
#include <vector>

// Adobe RGB (1998): D65, the 1998 primaries, gamma 563/256.
std::vector<std::uint8_t> AdobeRgbIccProfile();
