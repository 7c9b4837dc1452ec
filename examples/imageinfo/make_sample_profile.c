/* Writes the sample image's ICC profile through lcms2: a matrix/curve RGB profile with wider
 * primaries than sRGB (those of the 1998 wide-gamut working spaces) and a 2.2 gamma, so that
 * colour management visibly changes the pixels.
 * Usage: make_sample_profile OUT.icc */
#include <stdio.h>
#include <lcms2.h>

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s OUT.icc\n", argv[0]);
        return 2;
    }
    cmsCIExyY white;
    cmsWhitePointFromTemp(&white, 6504);
    const cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}};
    cmsToneCurve* gamma = cmsBuildGamma(NULL, 563.0 / 256.0);
    cmsToneCurve* curves[3] = {gamma, gamma, gamma};
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsMLU* description = cmsMLUalloc(NULL, 1);
    int ok = profile && description && cmsMLUsetASCII(description, "en", "US", "Orvinell sample wide-gamut RGB") &&
             cmsWriteTag(profile, cmsSigProfileDescriptionTag, description) &&
             cmsSaveProfileToFile(profile, argv[1]);
    cmsMLUfree(description);
    cmsFreeToneCurve(gamma);
    if (profile) cmsCloseProfile(profile);
    if (!ok) fprintf(stderr, "cannot write %s\n", argv[1]);
    return ok ? 0 : 1;
}
