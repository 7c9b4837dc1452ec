/*
 * Checks colour conversion and histograms against independent arithmetic. Most conversions go
 * through one helper that pushes a single pixel through a colour management node between two
 * profiles. Profiles named by a colour space number are compared with the transfer formulas and
 * primaries, and ICC profiles with the formulas or with lcms2's own float transform. The histogram
 * tests use straight values and check that tiling does not alter the counts.
 */
#include <algorithm>
#include <array>
#include <cmath>

#include "IccTestUtil.h"
#include "RenderTestUtil.h"

#include "platform/graphics/render/effects/ColorManagementNode.h"
#include "platform/graphics/render/effects/ColorProfile.h"

namespace gfx::render::test {
namespace {

std::vector<std::uint8_t> srgbIcc() { return iccBytes(cmsCreate_sRGBProfile()); }

constexpr std::uint32_t kNormal = 1, kBest = 2;  // ColorManagementEffectQuality

// Runs one premultiplied pixel through a fresh node. With alpha mode 0 the colour is divided by
// alpha before the conversion and multiplied again after it; with 1 the stored values are
// converted as they are.
Pixel convert(ProfilePtr from, ProfilePtr to, Pixel p, std::uint32_t alphaMode = 0, std::uint32_t quality = kNormal) {
    auto cm = std::make_shared<ColorManagementNode>();
    cm->setProperty(ColorManagementNode::kQuality, quality);
    cm->setSource(0, solid(1, 1, p));
    cm->setProperty(ColorManagementNode::kSourceColorProfile, from);
    cm->setProperty(ColorManagementNode::kOutputColorProfile, to);
    cm->setProperty(ColorManagementNode::kAlphaMode, alphaMode);
    // Without a float buffer, results above 1 would be lost and rounding would swamp the
    // tolerances.
    cm->setBufferPrecision(BufferPrecision::Precision32Float);
    return pixelAt(*cm, 0, 0);
}

// Covers the ends of the linear segments, a negative input, which mirrors the positive curve, and
// inputs above 1, which are not clamped.
TEST(TransferCurves, ExactFormulas) {
    struct Case {
        float (*f)(float);
        float in, out;
    } cases[] = {
        {srgbToLinear, 0.04045f, 0.04045f / 12.92f},
        {srgbToLinear, 0.5f, float(std::pow((0.5 + 0.055) / 1.055, 2.4))},
        {srgbToLinear, -0.5f, -float(std::pow((0.5 + 0.055) / 1.055, 2.4))},
        {linearToSrgb, 0.0031308f, 0.0031308f * 12.92f},
        {linearToSrgb, 2.0f, float(1.055 * std::pow(2.0, 1 / 2.4) - 0.055)},
        {pqToLinear, 1.0f, 125.0f},  // 10000 nits in scRGB units
        {pqToLinear, 0.0f, 0.0f},
        {linearToPq, 1.25f, 0.5080784f},  // 100 nits
        {linearToPq, 125.0f, 1.0f},
    };
    // The tolerance is relative, with a small absolute part so that an expected 0 still has some
    // room: 125 may be off by about 0.00125, and 0 by 0.0000001.
    for (const Case& c : cases) EXPECT_NEAR(c.f(c.in), c.out, std::fabs(c.out) * 1e-5f + 1e-7f) << c.in;
}

TEST(ColorManagement, FormulaProfilesConvertExactly) {
    auto srgb = ColorProfile::fromColorSpace(0), scrgb = ColorProfile::fromColorSpace(1);
    auto hdr10 = ColorProfile::fromColorSpace(12);
    const Pixel gray{0.25f, 0.25f, 0.25f, 0.5f};  // straight 0.5
    const float lin = srgbToLinear(0.5f);
    // Stored 0.25 at alpha 0.5 is straight 0.5, which is about 0.214 in linear light and is stored
    // as about 0.107.
    expectNear(convert(srgb, scrgb, gray), {lin * 0.5f, lin * 0.5f, lin * 0.5f, 0.5f}, 1e-6f, "sRGB to scRGB");
    expectNear(convert(scrgb, srgb, convert(srgb, scrgb, gray)), gray, 1e-6f, "round trip");
    // Straight alpha mode converts the stored values as they are.
    expectNear(convert(srgb, scrgb, gray, 1), {srgbToLinear(0.25f), srgbToLinear(0.25f), srgbToLinear(0.25f), 0.5f},
               1e-6f);
    // White stays white across primaries; BT.709 red becomes a BT.2020 mix with PQ encoding.
    Pixel white = convert(scrgb, hdr10, {1, 1, 1, 1});
    expectNear(white, {linearToPq(1), linearToPq(1), linearToPq(1), 1}, 2e-5f, "white");
    Pixel red = convert(scrgb, hdr10, {1, 0, 0, 1});
    // 0.6274 and 0.0691 are the shares of BT.709 red in BT.2020 red and green, the first column of
    // the matrix used in the HDR10 test below.
    EXPECT_NEAR(red.r, linearToPq(0.6274f), 1e-3f);
    EXPECT_NEAR(red.g, linearToPq(0.0691f), 1e-3f);
    // Out-of-range scRGB survives a float pipeline.
    EXPECT_NEAR(convert(scrgb, srgb, {2, 2, 2, 1}).r, linearToSrgb(2), 1e-5f);
    EXPECT_EQ(CodeOf([] { ColorProfile::fromColorSpace(5); }), E_INVALIDARG);
}

// The ICC profile describes sRGB itself, so its results can be checked against the sRGB formulas.
// The tolerances are wider than for formula profiles because the ICC side is not evaluated by the
// same formulas.
TEST(ColorManagement, IccProfilesGoThroughLcms) {
    auto icc = ColorProfile::fromIcc(srgbIcc());
    auto srgb = ColorProfile::fromColorSpace(0), scrgb = ColorProfile::fromColorSpace(1);
    const Pixel p{0.2f, 0.5f, 0.8f, 1};
    expectNear(convert(icc, icc, p), p, 1e-3f, "ICC to itself");
    expectNear(convert(icc, srgb, p), p, 2e-3f, "ICC sRGB to formula sRGB");
    expectNear(convert(icc, scrgb, p), {srgbToLinear(0.2f), srgbToLinear(0.5f), srgbToLinear(0.8f), 1}, 2e-3f);
    expectNear(convert(scrgb, icc, {srgbToLinear(0.2f), srgbToLinear(0.5f), srgbToLinear(0.8f), 1}), p, 2e-3f);
    // 200 bytes are more than the 128-byte ICC header, so the data is refused for its content and
    // not merely for being too short.
    std::vector<std::uint8_t> junk(200, 7);
    EXPECT_EQ(CodeOf([&] { ColorProfile::fromIcc(junk); }), E_INVALIDARG);
}

// lcms2's own float transform of one straight colour, unbounded for matrix-shaper profiles.
std::array<float, 3> lcmsFloat(cmsHPROFILE from, cmsHPROFILE to, std::array<float, 3> rgb) {
    // The flags keep lcms2 from simplifying the transform and from reusing the last pixel's
    // result. Only the transform is freed here; both profiles stay the caller's.
    cmsHTRANSFORM t = cmsCreateTransform(from, TYPE_RGB_FLT, to, TYPE_RGB_FLT, INTENT_PERCEPTUAL,
                                         cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE);
    std::array<float, 3> out{};
    cmsDoTransform(t, rgb.data(), out.data(), 1);
    cmsDeleteTransform(t);
    return out;
}

// The caller must close the returned handle with cmsCloseProfile.
cmsHPROFILE openBytes(const std::vector<std::uint8_t>& bytes) {
    return cmsOpenProfileFromMem(bytes.data(), cmsUInt32Number(bytes.size()));
}

TEST(ColorManagement, BestQualityCarriesIccValuesBeyondOneAsLcms2FloatDoes) {
    // A matrix-shaper profile with Adobe RGB's primaries and a 2.2 power.
    cmsCIExyY white{0.3127, 0.3290, 1.0};
    cmsCIExyYTRIPLE adobe{{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}};
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
    cmsToneCurve* curves[3] = {gamma, gamma, gamma};
    const auto bytes = iccBytes(cmsCreateRGBProfile(&white, &adobe, curves));
    // The three entries of curves are one pointer, so it is freed once, and only after the profile
    // has been built from it and written out.
    cmsFreeToneCurve(gamma);
    const ProfilePtr icc = ColorProfile::fromIcc(bytes), scrgb = ColorProfile::fromColorSpace(1);
    // The linear sRGB profile stands in for scRGB on the lcms2 side, so both libraries convert
    // between the same two spaces.
    cmsHPROFILE iccHandle = openBytes(bytes), hub = linearSrgbProfile();

    struct Case {
        const char* what;
        bool intoIcc;
        std::array<float, 3> in;
    } const cases[] = {
        {"ICC above white into scRGB", false, {1.5f, 0.5f, 0.2f}},
        {"ICC inside the cube", false, {0.8f, 0.3f, 0.6f}},
        {"scRGB above white into ICC", true, {2.0f, 0.9f, 0.3f}},
        {"scRGB out of the ICC gamut", true, {0.05f, 0.9f, 0.9f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The two pairs must be chosen in the same direction, otherwise the node and lcms2 would
        // be asked for opposite conversions.
        const ProfilePtr from = c.intoIcc ? scrgb : icc, to = c.intoIcc ? icc : scrgb;
        cmsHPROFILE lcmsFrom = c.intoIcc ? hub : iccHandle, lcmsTo = c.intoIcc ? iccHandle : hub;
        const Pixel p{c.in[0], c.in[1], c.in[2], 1};
        const auto best = lcmsFloat(lcmsFrom, lcmsTo, c.in);
        expectNear(convert(from, to, p, 0, kBest), {best[0], best[1], best[2], 1}, 1e-3f, "Best: unbounded");
        // Below Best the ICC side sees and gives only [0, 1].
        auto clamped = c.in;
        // The limit applies on the ICC side only. As a source it has its input clamped, so 1.5
        // becomes 1; as a destination it has its output clamped instead, and scRGB values are left
        // alone.
        if (!c.intoIcc)
            for (float& v : clamped) v = std::clamp(v, 0.0f, 1.0f);
        auto normal = lcmsFloat(lcmsFrom, lcmsTo, clamped);
        if (c.intoIcc)
            for (float& v : normal) v = std::clamp(v, 0.0f, 1.0f);
        expectNear(convert(from, to, p, 0, kNormal), {normal[0], normal[1], normal[2], 1}, 1e-3f, "Normal");
    }
    // Checked without lcms2 as the reference, so it would still fail if both sides had clamped.
    EXPECT_GT(convert(icc, scrgb, {1.5f, 0.5f, 0.2f, 1}, 0, kBest).r, 1.5f) << "above white stays above";
    // Closed only after the loop, since every case builds its transforms from these two handles.
    cmsCloseProfile(iccHandle);
    cmsCloseProfile(hub);
}

TEST(ColorManagement, Hdr10AndScRgbFollowTheFormulasInDouble) {
    // ST 2084 over 10000 nits, scRGB 1.0 = 80 nits, BT.709 to BT.2020 from the primaries.
    const auto pq = [](double nits) {
        const double m1 = 2610.0 / 16384, m2 = 2523.0 / 4096 * 128, c1 = 3424.0 / 4096, c2 = 2413.0 / 4096 * 32,
                     c3 = 2392.0 / 4096 * 32;
        // A negative light level is raised to 0 first, because a fractional power of a negative
        // number is NaN.
        const double y = std::pow(std::max(nits, 0.0) / 10000, m1);
        return std::pow((c1 + c2 * y) / (1 + c3 * y), m2);
    };
    // Each row sums to 1, so equal channels stay equal: 125 in all three is 10000 nits and encodes
    // to 1.
    const double toBt2020[9] = {0.627403895934699, 0.329283038377884, 0.043313065687417,
                                0.069097289358232, 0.919540395075459, 0.011362315566309,
                                0.016391438875150, 0.088013307877226, 0.895595253247624};
    const auto scrgb = ColorProfile::fromColorSpace(1), hdr10 = ColorProfile::fromColorSpace(12);
    const std::array<double, 3> colours[] = {{12.5, 6.25, 1.0}, {1.0, 1.0, 1.0}, {0.5, 2.0, 40.0}, {125, 125, 125}};
    for (const auto& c : colours) {
        SCOPED_TRACE(::testing::Message() << c[0] << " " << c[1] << " " << c[2]);
        double want[3];
        for (int o = 0; o < 3; ++o)
            want[o] = pq(80 * (toBt2020[o * 3] * c[0] + toBt2020[o * 3 + 1] * c[1] + toBt2020[o * 3 + 2] * c[2]));
        const Pixel in{float(c[0]), float(c[1]), float(c[2]), 1};
        for (const std::uint32_t quality : {kNormal, kBest}) {
            const Pixel out = convert(scrgb, hdr10, in, 0, quality);
            EXPECT_NEAR(out.r, want[0], 2e-4);
            EXPECT_NEAR(out.g, want[1], 2e-4);
            EXPECT_NEAR(out.b, want[2], 2e-4);
            const Pixel back = convert(hdr10, scrgb, out, 0, quality);
            // Reads r, g and b as consecutive floats, which relies on their order in Pixel. The
            // tolerance grows with the value, 0.25 at 125, but never falls below 0.002.
            for (int i = 0; i < 3; ++i) EXPECT_NEAR((&back.r)[i], c[i], 2e-3 * std::max(1.0, c[i])) << "and back";
        }
    }
}

TEST(ColorManagement, ProfilesOfOtherColourSpacesAreKeptButNotDrawn) {
    // An ink-limiting device link works on CMYK, so it yields well-formed ICC data that is not an
    // RGB profile.
    const std::vector<std::uint8_t> bytes = iccBytes(cmsCreateInkLimitingDeviceLink(cmsSigCmykData, 300));
    ProfilePtr cmyk = ColorProfile::fromIcc(bytes);
    ASSERT_TRUE(cmyk);
    EXPECT_EQ(cmyk->iccBytes().size(), bytes.size());
    // Loading succeeds and keeps the bytes; the error appears only once the profile is used in a
    // conversion.
    EXPECT_EQ(CodeOf([&] { convert(cmyk, ColorProfile::srgb(), {0.2f, 0.5f, 0.8f, 1}); }), E_INVALIDARG);
}

TEST(Histogram, CountsStraightValuesIntoNormalisedBins) {
    // Four pixels: straight red 0, 0.5, 1 and an out-of-range 3 (clamped into the last bin).
    auto img = floatBitmap(4, 1, {{0, 0, 0, 1}, {0.25f, 0, 0, 0.5f}, {0.5f, 0, 0, 0.5f}, {3, 0, 0, 1}});
    auto h = computeHistogram(*img, {0, 0, 4, 1}, Channel::Red, 4);
    // Red is divided by alpha before binning: 0.25 at alpha 0.5 is 0.5 and falls in the third of
    // four bins, while 1 and 3 share the last. Each pixel adds 1/4.
    EXPECT_EQ(h, (std::vector<float>{0.25f, 0, 0.25f, 0.5f}));
    auto a = computeHistogram(*img, {0, 0, 4, 1}, Channel::Alpha, 2);
    // Alpha 0.5 sits on the boundary between the two bins and counts in the upper one.
    EXPECT_EQ(a, (std::vector<float>{0, 1}));
    // One bin is too few and 1025, on the next line, too many.
    EXPECT_EQ(CodeOf([&] { computeHistogram(*img, {0, 0, 4, 1}, Channel::Red, 1); }), E_INVALIDARG);
    EXPECT_EQ(CodeOf([&] { computeHistogram(*img, {0, 0, 4, 1}, Channel::Red, 1025); }), E_INVALIDARG);
    // Large regions split into tiles on every worker add up the same.
    auto big = pattern(700, 300);
    // A 4096 x 4096 tile holds the whole region, whereas 16 x 16 tiles split it into 44 x 19 = 836
    // pieces. The results must match exactly, so merging the pieces may not add rounding that
    // depends on their number or order.
    auto whole = computeHistogram(*big, {0, 0, 700, 300}, Channel::Green, 256, {4096, 4096, {}});
    EXPECT_EQ(computeHistogram(*big, {0, 0, 700, 300}, Channel::Green, 256, {16, 16, {}}), whole);
    double sum = 0;
    for (float v : whole) sum += v;
    EXPECT_NEAR(sum, 1.0, 1e-5);
}

}  // namespace
}  // namespace gfx::render::test
