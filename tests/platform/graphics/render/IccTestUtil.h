#pragma once
#include <lcms2.h>

#include <cstdint>
#include <vector>

namespace gfx::render::test {

// The bytes of a profile lcms made, which is closed.
inline std::vector<std::uint8_t> iccBytes(cmsHPROFILE h) {
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(h, nullptr, &size);
    std::vector<std::uint8_t> bytes(size);
    cmsSaveProfileToMem(h, bytes.data(), &size);
    cmsCloseProfile(h);
    return bytes;
}

// Linear BT.709 with a D65 white: scRGB as lcms2 sees it. The caller closes it.
inline cmsHPROFILE linearSrgbProfile() {
    cmsCIExyY white{0.3127, 0.3290, 1.0};
    cmsCIExyYTRIPLE primaries{{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}};
    cmsToneCurve* linear = cmsBuildGamma(nullptr, 1.0);
    cmsToneCurve* curves[3] = {linear, linear, linear};
    cmsHPROFILE h = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(linear);
    return h;
}

}  // namespace gfx::render::test
