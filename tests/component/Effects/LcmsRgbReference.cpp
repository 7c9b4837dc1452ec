/*
 * Converts a single pixel with lcms2, giving tests a result to compare with that does not come
 * from the component. Both functions open the ICC bytes from memory, pair them with a destination
 * profile, run one transform and release the handles. If a profile or the transform cannot be
 * made, the result stays all zeros.
 */
#include "tests/component/Effects/LcmsRgbReference.h"

#include <lcms2.h>

#include "tests/platform/graphics/render/IccTestUtil.h"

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
    // Each profile is closed on its own check, since one may have opened without the other.
    if (srgb) cmsCloseProfile(srgb);
    if (input) cmsCloseProfile(input);
    return out;
}

std::array<float, 3> RgbThroughProfileToScRgb(const std::vector<std::uint8_t>& icc, std::array<std::uint8_t, 3> rgb) {
    // The float format takes channels from 0 to 1, so a byte of 51 goes in as 0.2. The output is
    // not clamped and may leave that range.
    std::array<float, 3> in{rgb[0] / 255.0f, rgb[1] / 255.0f, rgb[2] / 255.0f}, out{};
    cmsHPROFILE scrgb = gfx::render::test::linearSrgbProfile();
    cmsHPROFILE input = cmsOpenProfileFromMem(icc.data(), cmsUInt32Number(icc.size()));
    if (input && scrgb) {
        // Unoptimised: lcms2's optimised float pipelines resample into clamped tables.
        cmsHTRANSFORM transform = cmsCreateTransform(input, TYPE_RGB_FLT, scrgb, TYPE_RGB_FLT, INTENT_PERCEPTUAL,
                                                     cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE);
        if (transform) {
            cmsDoTransform(transform, in.data(), out.data(), 1);
            cmsDeleteTransform(transform);
        }
    }
    if (scrgb) cmsCloseProfile(scrgb);
    if (input) cmsCloseProfile(input);
    return out;
}
