/*
 * Builds, serialises and opens ICC profiles through lcms2, and reduces a WIC colour context to a
 * comparable key. ReadContext fills the key and OpenProfile makes a profile from it, turning to a
 * built-in one when the key yields nothing that fits the pixels. The built-in CMYK profile is
 * computed: a simple ink model is sampled through transforms between sRGB and Lab into two lookup
 * tables, saved as bytes once per process and reopened for each caller. Profiles travel as owning
 * handles, and failure shows as a null handle or an empty byte vector.
 */
#include "platform/imaging/transform/ColorProfiles.h"

#include <algorithm>

#include <lcms2.h>

namespace imaging::transform {

void ProfileCloser::operator()(void* profile) const noexcept { cmsCloseProfile(profile); }

namespace {

struct TransformCloser {
    void operator()(void* transform) const noexcept { cmsDeleteTransform(transform); }
};
using Transform = std::unique_ptr<void, TransformCloser>;

// Naive press model: ink multiplies the light it leaves, black on top (0 = no ink).
void naiveCmykToRgb(const float cmyk[4], float rgb[3]) {
    // With cyan 0.5 and black 0.2, red is 0.5 * 0.8 = 0.4.
    for (int i = 0; i < 3; ++i) rgb[i] = (1.0f - cmyk[i]) * (1.0f - cmyk[3]);
}

// The inverse with full grey replacement: black takes the common part of the three inks.
void naiveRgbToCmyk(const float rgb[3], float cmyk[4]) {
    // RGB (0.8, 0.4, 0.2) gives k = 0.2 and inks (0, 0.5, 0.75), which naiveCmykToRgb turns back
    // into the same colour. Black has k = 1, where the ink formula would divide by zero, so its
    // inks are set to 0.
    const float k = 1.0f - std::max({rgb[0], rgb[1], rgb[2]});
    cmyk[3] = k;
    for (int i = 0; i < 3; ++i) cmyk[i] = k < 1.0f ? (1.0f - std::clamp(rgb[i], 0.0f, 1.0f) - k) / (1.0f - k) : 0.0f;
}

// Carries a transform through the sampler's untyped cargo pointer. The handle is borrowed, so its
// owner must outlive the sampling.
struct Cargo {
    cmsHTRANSFORM transform;
};

// Called by lcms2 for each grid node: 16-bit inks go to 0..1, through the ink model to sRGB, then
// to Lab in the 16-bit encoding the table stores. No ink gives RGB (1, 1, 1), the white of the Lab
// space. A zero return would abort the sampling.
cmsInt32Number sampleCmykToLab(const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo) {
    float cmyk[4], rgb[3];
    for (int i = 0; i < 4; ++i) cmyk[i] = in[i] / 65535.0f;
    naiveCmykToRgb(cmyk, rgb);
    cmsCIELab lab;
    cmsDoTransform(static_cast<Cargo*>(cargo)->transform, rgb, &lab, 1);
    cmsFloat2LabEncoded(out, &lab);
    return TRUE;
}

// The way back for one node, Lab to sRGB to inks. Adding 0.5 before the cast rounds to the nearest
// step, so an ink of 0.5 is stored as 32768.
cmsInt32Number sampleLabToCmyk(const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo) {
    cmsCIELab lab;
    cmsLabEncoded2Float(&lab, in);
    float rgb[3], cmyk[4];
    cmsDoTransform(static_cast<Cargo*>(cargo)->transform, &lab, rgb, 1);
    naiveRgbToCmyk(rgb, cmyk);
    for (int i = 0; i < 4; ++i)  // a NaN ink becomes 0 rather than an undefined cast
        out[i] = cmyk[i] > 0.0f ? static_cast<cmsUInt16Number>(std::min(cmyk[i], 1.0f) * 65535.0f + 0.5f) : 0;
    return TRUE;
}

// Identity curves around a sampled table: the shape the ICC v4 LUT types store.
cmsPipeline* sampledPipeline(int inputs, int outputs, int grid, cmsSAMPLER16 sampler, Cargo& cargo) {
    cmsPipeline* pipeline = cmsPipelineAlloc(nullptr, inputs, outputs);
    if (!pipeline) return nullptr;
    cmsStage* clut = cmsStageAllocCLut16bit(nullptr, grid, inputs, outputs, nullptr);
    // The table is filled before the pipeline takes it; until then it belongs to this function,
    // which must free it when sampling fails.
    if (clut && !cmsStageSampleCLut16bit(clut, sampler, &cargo, 0)) {
        cmsStageFree(clut);
        clut = nullptr;
    }
    // The pipeline owns each stage it takes; a stage it refuses is freed here.
    auto add = [&](cmsStage* stage) {
        if (stage && cmsPipelineInsertStage(pipeline, cmsAT_END, stage)) return true;
        if (stage) cmsStageFree(stage);
        return false;
    };
    const bool ok = add(cmsStageAllocToneCurves(nullptr, inputs, nullptr)) && add(clut) &&
                    add(cmsStageAllocToneCurves(nullptr, outputs, nullptr));
    if (!ok) {
        cmsPipelineFree(pipeline);
        return nullptr;
    }
    return pipeline;
}

bool writeDescription(cmsHPROFILE profile, const char* text) {
    cmsMLU* mlu = cmsMLUalloc(nullptr, 1);
    const bool ok = mlu && cmsMLUsetASCII(mlu, "en", "US", text) && cmsWriteTag(profile, cmsSigProfileDescriptionTag, mlu);
    if (mlu) cmsMLUfree(mlu);
    return ok;
}

// Both transforms must stay alive until the two pipelines are sampled, since the cargo objects
// hold only raw handles to them.
Profile buildDefaultCmyk() {
    Profile srgb = CreateSrgbProfile();
    Profile lab(cmsCreateLab4Profile(nullptr));
    if (!srgb || !lab) return nullptr;
    Transform toLab(cmsCreateTransform(srgb.get(), TYPE_RGB_FLT, lab.get(), TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, 0));
    Transform fromLab(cmsCreateTransform(lab.get(), TYPE_Lab_DBL, srgb.get(), TYPE_RGB_FLT, INTENT_RELATIVE_COLORIMETRIC, 0));
    if (!toLab || !fromLab) return nullptr;
    Profile profile(cmsCreateProfilePlaceholder(nullptr));
    if (!profile) return nullptr;
    // The version has to be set before the tags are written, because lcms2 chooses the stored type
    // of a LUT tag from it.
    cmsSetProfileVersion(profile.get(), 4.3);
    cmsSetDeviceClass(profile.get(), cmsSigOutputClass);
    cmsSetColorSpace(profile.get(), cmsSigCmykData);
    cmsSetPCS(profile.get(), cmsSigLabData);
    cmsSetHeaderRenderingIntent(profile.get(), INTENT_PERCEPTUAL);
    Cargo forward{toLab.get()}, backward{fromLab.get()};
    // The grid shrinks as inputs grow: 17 points on four axes make 83,521 nodes, 33 points on
    // three make 35,937.
    cmsPipeline* aToB = sampledPipeline(4, 3, 17, sampleCmykToLab, forward);
    cmsPipeline* bToA = sampledPipeline(3, 4, 33, sampleLabToCmyk, backward);
    const bool ok = aToB && bToA && cmsWriteTag(profile.get(), cmsSigAToB0Tag, aToB) &&
                    cmsWriteTag(profile.get(), cmsSigBToA0Tag, bToA) &&
                    cmsWriteTag(profile.get(), cmsSigMediaWhitePointTag, cmsD50_XYZ()) &&
                    writeDescription(profile.get(), "Generic CMYK");
    // cmsWriteTag stores a copy of its data, so the pipelines are freed here whether or not the
    // tags were accepted.
    if (aToB) cmsPipelineFree(aToB);
    if (bToA) cmsPipelineFree(bToA);
    return ok ? std::move(profile) : nullptr;
}

// Saves in two passes: a null buffer asks lcms2 for the size, then the second call fills a vector
// of that size.
std::vector<std::uint8_t> saveProfile(cmsHPROFILE profile) {
    cmsUInt32Number size = 0;
    if (!profile || !cmsSaveProfileToMem(profile, nullptr, &size)) return {};
    std::vector<std::uint8_t> bytes(size);
    if (!cmsSaveProfileToMem(profile, bytes.data(), &size)) return {};
    return bytes;
}

// lcms2 copies the memory it opens for reading, so the profile does not depend on the vector's
// lifetime. Empty or unreadable bytes give a null profile.
Profile fromBytes(const std::vector<std::uint8_t>& bytes) {
    return Profile(bytes.empty() ? nullptr : cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size())));
}

cmsColorSpaceSignature spaceOf(ColorModel model) {
    return model == ColorModel::Cmyk ? cmsSigCmykData : cmsSigRgbData;
}

}  // namespace

Profile CreateSrgbProfile() { return Profile(cmsCreate_sRGBProfile()); }

Profile CreateAdobeRgbProfile() {
    const cmsCIExyY white{0.3127, 0.3290, 1.0};
    const cmsCIExyYTRIPLE primaries{{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}};
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 563.0 / 256.0);
    if (!gamma) return nullptr;
    cmsToneCurve* curves[3] = {gamma, gamma, gamma};
    Profile profile(cmsCreateRGBProfile(&white, &primaries, curves));
    // The profile keeps its own copies of the curve, so the single one shared by the three
    // channels is released once.
    cmsFreeToneCurve(gamma);
    if (profile) writeDescription(profile.get(), "Adobe RGB (1998)");
    return profile;
}

Profile CreateDefaultCmykProfile() {
    // Sampling the model takes a while: build the bytes once, open a copy per use.
    static const std::vector<std::uint8_t> bytes = [] {
        Profile built = buildDefaultCmyk();
        return saveProfile(built.get());
    }();
    return fromBytes(bytes);
}

std::vector<std::uint8_t> DefaultColorProfileBytes(DefaultColorContext context) {
    switch (context) {
    case DefaultColorContext::Srgb: return saveProfile(CreateSrgbProfile().get());
    case DefaultColorContext::ScRgb: {
        const cmsCIExyY white{0.3127, 0.3290, 1.0};
        const cmsCIExyYTRIPLE primaries{{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}};
        // Gamma 1.0 is the identity curve, which is what HasLinearTransfer looks for.
        cmsToneCurve* linear = cmsBuildGamma(nullptr, 1.0);
        if (!linear) return {};
        cmsToneCurve* curves[3] = {linear, linear, linear};
        Profile profile(cmsCreateRGBProfile(&white, &primaries, curves));
        cmsFreeToneCurve(linear);
        return saveProfile(profile.get());
    }
    case DefaultColorContext::Cmyk: return saveProfile(CreateDefaultCmykProfile().get());
    case DefaultColorContext::Hdr10: break;
    }
    return {};
}

HRESULT ReadContext(IWICColorContext* context, ContextKey& key) noexcept {
    if (!context) return E_INVALIDARG;
    HRESULT hr = context->GetType(&key.type);
    if (hr < 0) return hr;
    if (key.type == WICColorContextExifColorSpace) return context->GetExifColorSpace(&key.exifColorSpace);
    if (key.type != WICColorContextProfile) return WINCODEC_ERR_NOTINITIALIZED;
    // The first call asks only for the size, the second reads the bytes. A failed allocation is
    // caught here because no exception may leave a noexcept function.
    UINT size = 0;
    hr = context->GetProfileBytes(0, nullptr, &size);
    if (hr < 0) return hr;
    try {
        key.profile.resize(size);
    } catch (...) {
        return E_OUTOFMEMORY;
    }
    return context->GetProfileBytes(size, key.profile.data(), &size);
}

// Profiles built on lookup tables are not matrix shapers and so count as not linear, as does a
// null profile.
bool HasLinearTransfer(const Profile& profile) {
    if (!profile || !cmsIsMatrixShaper(profile.get())) return false;
    for (cmsTagSignature tag : {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag}) {
        // The curve belongs to the profile and must not be freed here.
        const auto* curve = static_cast<const cmsToneCurve*>(cmsReadTag(profile.get(), tag));
        if (!curve || !cmsIsToneCurveLinear(curve)) return false;
    }
    return true;
}

Profile OpenProfile(const ContextKey& key, ColorModel pixels) {
    Profile profile;
    // An EXIF number says nothing about inks, so with CMYK pixels the profile stays null and the
    // CMYK default is used below.
    if (key.type == WICColorContextProfile) profile = fromBytes(key.profile);
    else if (pixels != ColorModel::Cmyk) profile = key.exifColorSpace == 2 ? CreateAdobeRgbProfile() : CreateSrgbProfile();
    if (profile && cmsGetColorSpace(profile.get()) == spaceOf(pixels)) return profile;
    return pixels == ColorModel::Cmyk ? CreateDefaultCmykProfile() : CreateSrgbProfile();
}

}  // namespace imaging::transform
