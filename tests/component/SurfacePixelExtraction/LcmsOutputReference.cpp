#include "tests/component/SurfacePixelExtraction/LcmsOutputReference.h"

#include <lcms2.h>

std::array<std::uint8_t, 3> SrgbThroughToProfile(const std::vector<std::uint8_t>& icc,
                                                 std::array<std::uint8_t, 3> rgb) {
    std::array<std::uint8_t, 3> out{};
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHPROFILE output = cmsOpenProfileFromMem(icc.data(), cmsUInt32Number(icc.size()));
    if (srgb && output) {
        cmsHTRANSFORM transform = cmsCreateTransform(srgb, TYPE_RGB_8, output, TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
        if (transform) {
            cmsDoTransform(transform, rgb.data(), out.data(), 1);
            cmsDeleteTransform(transform);
        }
    }
    if (output) cmsCloseProfile(output);
    if (srgb) cmsCloseProfile(srgb);
    return out;
}
