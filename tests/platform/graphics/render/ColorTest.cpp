#include "IccTestUtil.h"
#include "RenderTestUtil.h"

#include "platform/graphics/render/effects/ColorManagementNode.h"
#include "platform/graphics/render/effects/ColorProfile.h"

namespace gfx::render::test {
namespace {

std::vector<std::uint8_t> srgbIcc() { return iccBytes(cmsCreate_sRGBProfile()); }

Pixel convert(ProfilePtr from, ProfilePtr to, Pixel p, std::uint32_t alphaMode = 0) {
    auto cm = std::make_shared<ColorManagementNode>();
    cm->setSource(0, solid(1, 1, p));
    cm->setProperty(ColorManagementNode::kSourceColorProfile, from);
    cm->setProperty(ColorManagementNode::kOutputColorProfile, to);
    cm->setProperty(ColorManagementNode::kAlphaMode, alphaMode);
    cm->setBufferPrecision(BufferPrecision::Precision32Float);
    return pixelAt(*cm, 0, 0);
}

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
        {pqToLinear, 1.0f, 125.0f},    // 10000 nits in scRGB units
        {pqToLinear, 0.0f, 0.0f},
        {linearToPq, 1.25f, 0.5080784f},  // 100 nits
        {linearToPq, 125.0f, 1.0f},
    };
    for (const Case& c : cases) EXPECT_NEAR(c.f(c.in), c.out, std::fabs(c.out) * 1e-5f + 1e-7f) << c.in;
}

TEST(ColorManagement, FormulaProfilesConvertExactly) {
    auto srgb = ColorProfile::fromColorSpace(0), scrgb = ColorProfile::fromColorSpace(1);
    auto hdr10 = ColorProfile::fromColorSpace(12);
    const Pixel gray{0.25f, 0.25f, 0.25f, 0.5f};  // straight 0.5
    const float lin = srgbToLinear(0.5f);
    expectNear(convert(srgb, scrgb, gray), {lin * 0.5f, lin * 0.5f, lin * 0.5f, 0.5f}, 1e-6f, "sRGB to scRGB");
    expectNear(convert(scrgb, srgb, convert(srgb, scrgb, gray)), gray, 1e-6f, "round trip");
    // Straight alpha mode converts the stored values as they are.
    expectNear(convert(srgb, scrgb, gray, 1), {srgbToLinear(0.25f), srgbToLinear(0.25f), srgbToLinear(0.25f), 0.5f}, 1e-6f);
    // White stays white across primaries; BT.709 red becomes a BT.2020 mix with PQ encoding.
    Pixel white = convert(scrgb, hdr10, {1, 1, 1, 1});
    expectNear(white, {linearToPq(1), linearToPq(1), linearToPq(1), 1}, 2e-5f, "white");
    Pixel red = convert(scrgb, hdr10, {1, 0, 0, 1});
    EXPECT_NEAR(red.r, linearToPq(0.6274f), 1e-3f);
    EXPECT_NEAR(red.g, linearToPq(0.0691f), 1e-3f);
    // Out-of-range scRGB survives a float pipeline.
    EXPECT_NEAR(convert(scrgb, srgb, {2, 2, 2, 1}).r, linearToSrgb(2), 1e-5f);
    EXPECT_EQ(CodeOf([] { ColorProfile::fromColorSpace(5); }), E_INVALIDARG);
}

TEST(ColorManagement, IccProfilesGoThroughLcms) {
    auto icc = ColorProfile::fromIcc(srgbIcc());
    auto srgb = ColorProfile::fromColorSpace(0), scrgb = ColorProfile::fromColorSpace(1);
    const Pixel p{0.2f, 0.5f, 0.8f, 1};
    expectNear(convert(icc, icc, p), p, 1e-3f, "ICC to itself");
    expectNear(convert(icc, srgb, p), p, 2e-3f, "ICC sRGB to formula sRGB");
    expectNear(convert(icc, scrgb, p), {srgbToLinear(0.2f), srgbToLinear(0.5f), srgbToLinear(0.8f), 1}, 2e-3f);
    expectNear(convert(scrgb, icc, {srgbToLinear(0.2f), srgbToLinear(0.5f), srgbToLinear(0.8f), 1}), p, 2e-3f);
    std::vector<std::uint8_t> junk(200, 7);
    EXPECT_EQ(CodeOf([&] { ColorProfile::fromIcc(junk); }), E_INVALIDARG);
}

TEST(ColorManagement, ProfilesOfOtherColourSpacesAreKeptButNotDrawn) {
    const std::vector<std::uint8_t> bytes = iccBytes(cmsCreateInkLimitingDeviceLink(cmsSigCmykData, 300));
    ProfilePtr cmyk = ColorProfile::fromIcc(bytes);
    ASSERT_TRUE(cmyk);
    EXPECT_EQ(cmyk->iccBytes().size(), bytes.size());
    EXPECT_EQ(CodeOf([&] { convert(cmyk, ColorProfile::srgb(), {0.2f, 0.5f, 0.8f, 1}); }), E_INVALIDARG);
}

TEST(Histogram, CountsStraightValuesIntoNormalisedBins) {
    // Four pixels: straight red 0, 0.5, 1 and an out-of-range 3 (clamped into the last bin).
    auto img = floatBitmap(4, 1, {{0, 0, 0, 1}, {0.25f, 0, 0, 0.5f}, {0.5f, 0, 0, 0.5f}, {3, 0, 0, 1}});
    auto h = computeHistogram(*img, {0, 0, 4, 1}, Channel::Red, 4);
    EXPECT_EQ(h, (std::vector<float>{0.25f, 0, 0.25f, 0.5f}));
    auto a = computeHistogram(*img, {0, 0, 4, 1}, Channel::Alpha, 2);
    EXPECT_EQ(a, (std::vector<float>{0, 1}));
    EXPECT_EQ(CodeOf([&] { computeHistogram(*img, {0, 0, 4, 1}, Channel::Red, 1); }), E_INVALIDARG);
    EXPECT_EQ(CodeOf([&] { computeHistogram(*img, {0, 0, 4, 1}, Channel::Red, 1025); }), E_INVALIDARG);
    // Large regions split into tiles on every worker add up the same.
    auto big = pattern(700, 300);
    auto whole = computeHistogram(*big, {0, 0, 700, 300}, Channel::Green, 256, {4096, 4096, {}});
    EXPECT_EQ(computeHistogram(*big, {0, 0, 700, 300}, Channel::Green, 256, {16, 16, {}}), whole);
    double sum = 0;
    for (float v : whole) sum += v;
    EXPECT_NEAR(sum, 1.0, 1e-5);
}

}  // namespace
}  // namespace gfx::render::test
