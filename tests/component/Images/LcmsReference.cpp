#include "LcmsReference.h"

#include <lcms2.h>

namespace images_test {

std::vector<std::uint32_t> CmykThroughProfileToSrgb(const std::vector<std::uint8_t>& icc, const std::vector<std::uint8_t>& cmyk) {
    cmsHPROFILE input = cmsOpenProfileFromMem(icc.data(), cmsUInt32Number(icc.size()));
    if (!input) return {};
    cmsHPROFILE output = cmsCreate_sRGBProfile();
    cmsHTRANSFORM transform = cmsGetColorSpace(input) == cmsSigCmykData
                                  ? cmsCreateTransform(input, TYPE_CMYK_8, output, TYPE_BGRA_8, INTENT_PERCEPTUAL, 0)
                                  : nullptr;
    std::vector<std::uint32_t> pixels;
    if (transform) {
        pixels.assign(cmyk.size() / 4, 0xFF000000u);  // lcms2 leaves the alpha byte alone
        cmsDoTransform(transform, cmyk.data(), pixels.data(), cmsUInt32Number(pixels.size()));
        cmsDeleteTransform(transform);
    }
    cmsCloseProfile(output);
    cmsCloseProfile(input);
    return pixels;
}

}  // namespace images_test
