#include "tests/component/Effects/LcmsRgbReference.h"

#include <lcms2.h>

std::array<std::uint8_t, 3> RgbThroughProfileToSrgb(const std::vector<std::uint8_t>& icc,
                                                    std::array<std::uint8_t, 3> rgb, bool perceptual) {
    std::array<std::uint8_t, 3> out{};
    cmsHPROFILE input = cmsOpenProfileFromMem(icc.data(), cmsUInt32Number(icc.size()));
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    if (input && srgb) {
        cmsHTRANSFORM transform = cmsCreateTransform(input, TYPE_RGB_8, srgb, TYPE_RGB_8,
                                                     perceptual ? INTENT_PERCEPTUAL : INTENT_RELATIVE_COLORIMETRIC, 0);
        if (transform) {
            cmsDoTransform(transform, rgb.data(), out.data(), 1);
            cmsDeleteTransform(transform);
        }
    }
    if (srgb) cmsCloseProfile(srgb);
    if (input) cmsCloseProfile(input);
    return out;
}
