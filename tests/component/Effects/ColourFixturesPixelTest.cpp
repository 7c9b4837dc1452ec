// Pictures from independent tools (tools/fixtures/make_hdr_colour_fixtures.sh) through the
// colour-management builders and realizer: a Display P3 PNG against lcms2's own transforms, and
// a 10-bit HDR10 HEIF ramp against the PQ formula in double, then tone-mapped to 80 nits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "EffectsTestSupport.h"
#include "LoadSupport.h"
#include "WicSupport.h"
#include "component/Effects/BuiltIn/ColorManagementBuilders.h"
#include "component/Effects/BuiltIn/ColorManagementEffectData.h"
#include "tests/component/Effects/DrawnPixels.h"
#include "tests/component/Effects/LcmsRgbReference.h"

namespace {

using namespace effects_test;
namespace BuiltIn = OrvinellComponent::Effects::BuiltIn;
using ::Microsoft::Graphics::Canvas::CanvasColorSpace;

// The fixture's pixels, as the script wrote them.
constexpr std::array<std::uint8_t, 3> kP3Colours[] = {{200, 100, 50}, {20, 180, 240}, {128, 128, 128}, {255, 0, 0}};
// Ten-bit PQ codes of the ramp, one per column. They must stay in rising order, since the
// tone-mapping test expects each pixel to be brighter than the one before and takes the last code
// as the peak. That code, 769, is close to 1000 nits.
constexpr int kPqCodes[16] = {0, 64, 128, 192, 256, 320, 384, 448, 512, 560, 600, 640, 680, 720, 750, 769};

// ST 2084's EOTF in nits, and scRGB (1.0 = 80 nits).
double PqNits(double code) {
    // The standard's constants, kept as its exact fractions so the reference adds no rounding of
    // its own.
    const double m1 = 2610.0 / 16384, m2 = 2523.0 / 4096 * 128, c1 = 3424.0 / 4096, c2 = 2413.0 / 4096 * 32,
                 c3 = 2392.0 / 4096 * 32;
    // The ten-bit code is scaled to [0, 1] first, so code 1023 gives e = 1. The quotient below is
    // then 0.1640625 / 0.1640625 and the result is the full 10000 nits.
    const double e = std::pow(code / 1023, 1 / m2);
    // Code 0 gives e = 0 and so a negative e - c1. Without the max, pow would take a negative base
    // with a fractional exponent and return NaN instead of black.
    return 10000 * std::pow(std::max(e - c1, 0.0) / (c2 - c3 * e), 1 / m1);
}

// The bitmap through the record the bitmap builder fills for `options`.
std::vector<gfx::render::Pixel> ThroughItsRecord(const images_test::CustomCanvasVirtualBitmap& bitmap,
                                                 const EffectRealizerOptions& options, float inputPeak, int w, int h) {
    // The same options go to the builder here and to the realizer below, so the record and the
    // drawing agree on working space and tone mapping.
    const auto record = BuiltIn::implementation::CreateColorManagementEffectDataForBitmap(nullptr, bitmap, options);
    record.InputMaxLuminance(inputPeak);  // the caller's, as the builder leaves it 0
    const auto realizer = BuiltIn::implementation::MakeColorManagementEffectRealizer();
    return Drawn(realizer.ApplyEffectToImageSource(record.as<IEffectData>(), nullptr, bitmap.VirtualBitmap(), Device(),
                                                   options, false, nullptr),
                 w, h);
}

TEST(ColourFixturePixels, ADisplayP3PngMatchesLcms2InBothWorkingSpaces) {
    const auto icc = wic_support::FixtureBytes("../colour/display_p3.icc");
    const auto bitmap = images_test::Load(wic_support::FixtureBytes("../colour/display_p3.png"));
    ASSERT_TRUE(bitmap.ColorProfile());
    for (const auto working : {CanvasColorSpace::Srgb, CanvasColorSpace::ScRgb}) {
        SCOPED_TRACE(working == CanvasColorSpace::Srgb ? "sRGB" : "scRGB");
        auto options = Options();
        // An eight-bit step is about 0.004, coarser than the 1e-3 tolerance below, and eight-bit
        // buffers would also cut off values outside [0, 1].
        options.BufferPrecision(::Microsoft::Graphics::Canvas::CanvasBufferPrecision::Precision32Float);
        options.EffectProcessingColorSpace(working);
        const auto out = ThroughItsRecord(bitmap, options, 0, 4, 1);
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(i);
            const float got[3] = {out[i].r, out[i].g, out[i].b};
            if (working == CanvasColorSpace::Srgb) {
                // Shown in eight bits, as lcms2's eight-bit transform clips.
                const auto want = RgbThroughProfileToSrgb(icc, kP3Colours[i], true);
                // P3 red exceeds 1 in sRGB, so the drawn value is clamped before it is scaled to
                // 255. The tolerance is one eight-bit code.
                for (int c = 0; c < 3; ++c) EXPECT_NEAR(std::clamp(got[c], 0.0f, 1.0f) * 255, want[c], 1.0);
            } else {
                // Linear light keeps what lies outside sRGB, as lcms2's float transform does.
                const auto want = RgbThroughProfileToScRgb(icc, kP3Colours[i]);
                // The tolerance is absolute up to a magnitude of 1 and relative above it.
                for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[c], want[c], 1e-3 * std::max(1.0f, std::fabs(want[c])));
            }
        }
    }
    // Pixel 3 is the pure P3 red of kP3Colours. Checking its signs apart from lcms2 shows that the
    // float path does not clip, even if the reference were wrong.
    const auto red = ThroughItsRecord(
        bitmap,
        [] {
            auto options = Options();
            options.BufferPrecision(::Microsoft::Graphics::Canvas::CanvasBufferPrecision::Precision32Float);
            options.EffectProcessingColorSpace(CanvasColorSpace::ScRgb);
            return options;
        }(),
        0, 4, 1)[3];
    EXPECT_GT(red.r, 1.0f) << "P3 red lies beyond sRGB red";
    EXPECT_LT(red.g, 0.0f);
}

// Loads the HDR10 ramp afresh for each test, with options for float buffers and linear scRGB. Each
// test adds its own tone-mapping settings.
class Hdr10Ramp : public ::testing::Test {
protected:
    void SetUp() override {
        auto load = OrvinellComponent::Images::MakeCustomCanvasVirtualBitmapLoadOptions();
        // Asks for the ten-bit pixels; reduced to eight bits, neighbouring PQ codes would merge
        // and miss the tolerances.
        load.AllowHighPrecisionPixelFormat(true);
        m_bitmap = images_test::LoadWith(wic_support::FixtureBytes("../colour/hdr10_ramp.heic"), load);
        // A fatal failure in SetUp keeps the test body from running on a picture that was not
        // recognised as HDR.
        ASSERT_TRUE(m_bitmap.IsExplicitHdr());
        m_options.BufferPrecision(::Microsoft::Graphics::Canvas::CanvasBufferPrecision::Precision32Float);
        m_options.EffectProcessingColorSpace(CanvasColorSpace::ScRgb);
    }
    images_test::CustomCanvasVirtualBitmap m_bitmap{nullptr};
    EffectRealizerOptions m_options = Options();
};

TEST_F(Hdr10Ramp, IntoScRgbFollowsThePqFormula) {
    // With code 0 the highlights stay unmapped, so the brightest grey is expected near 1000 / 80 =
    // 12.5.
    m_options.HdrToneMapping(0);
    // The picture has two rows: pixels 0 to 15 are greys, and pixels 16 to 31 mix three different
    // codes.
    const auto out = ThroughItsRecord(m_bitmap, m_options, 0, 16, 2);
    // BT.2020 to BT.709 in linear light, from the primaries.
    const double to709[9] = {1.660491,  -0.587641, -0.072850, -0.124550, 1.132900,
                             -0.008349, -0.018151, -0.100579, 1.118730};
    bool beyond = false;
    for (int x = 0; x < 16; ++x) {
        SCOPED_TRACE(x);
        const double grey = PqNits(kPqCodes[x]) / 80;
        const auto& g = out[std::size_t(x)];
        // Each row of the primaries matrix sums to 1, so grey passes through it unchanged and all
        // three channels can be compared with the plain formula.
        for (const float v : {g.r, g.g, g.b}) EXPECT_NEAR(v, grey, 2e-3 * std::max(1.0, grey));
        // The second row takes green and blue from 5 and 11 columns further on, wrapping at 16.
        // Column 0 therefore has codes 0, 320 and 640, which makes the matrix's off-diagonal terms
        // count.
        const double rgb[3] = {PqNits(kPqCodes[x]) / 80, PqNits(kPqCodes[(x + 5) % 16]) / 80,
                               PqNits(kPqCodes[(x + 11) % 16]) / 80};
        const auto& m = out[std::size_t(16 + x)];
        const float got[3] = {m.r, m.g, m.b};
        for (int c = 0; c < 3; ++c) {
            const double want = to709[c * 3] * rgb[0] + to709[c * 3 + 1] * rgb[1] + to709[c * 3 + 2] * rgb[2];
            EXPECT_NEAR(got[c], want, 3e-3 * std::max(1.0, std::fabs(want)));
            // Judged from the expected values, not the drawn ones, so it proves that the fixture
            // itself exercises the range outside [0, 1].
            beyond = beyond || want > 1 || want < 0;
        }
    }
    EXPECT_TRUE(beyond) << "the ramp must reach outside [0, 1]";
}

TEST_F(Hdr10Ramp, ToneMappedTo80NitsIsMonotonicAndPeaksAtTheTarget) {
    // 80 nits is 1.0 in scRGB, hence the peak of 1 expected below.
    m_options.TargetMaxLuminanceForHdrInputs(80);
    for (const std::int32_t mapping : {2, 1}) {
        SCOPED_TRACE(mapping == 2 ? "Win2D's curve" : "Reinhard");
        m_options.HdrToneMapping(mapping);
        // The ramp's own brightest level is passed as the input peak, so the last pixel should
        // land exactly on the target. A height of 1 reads the grey row only.
        const auto out = ThroughItsRecord(m_bitmap, m_options, float(PqNits(kPqCodes[15])), 16, 1);
        for (int x = 1; x < 16; ++x) EXPECT_GT(out[std::size_t(x)].r, out[std::size_t(x) - 1].r) << x;
        EXPECT_NEAR(out[15].r, 1.0f, 2e-3f) << "the peak at 80 nits";
        for (const auto& p : out) EXPECT_LE(p.r, 1.0f + 1e-4f);
        // Checked for this curve alone. The loop ends at code 384, about 25 nits, so codes 0 to
        // 320 are compared, the last at about 12 nits.
        if (mapping == 2) {
            // Win2D's curve leaves what lies below its knee (19.1 nits for 1000 to 80).
            for (int x = 0; x < 16 && PqNits(kPqCodes[x]) < 19; ++x)
                EXPECT_NEAR(out[std::size_t(x)].r, PqNits(kPqCodes[x]) / 80,
                            2e-3 * std::max(1.0, PqNits(kPqCodes[x]) / 80))
                    << x;
        }
    }
}

// The bitmap builder over HDR and half-float pictures: which count as HDR under each
// TreatImageAsHdr code, and what a candidate that is not treated as HDR loses.
TEST(ColourFixtureBuilders, HdrCandidatesByTreatImageAsHdr) {
    // These match the DXGI_FORMAT values for half-float and ten-bit RGBA.
    constexpr std::int32_t kHalfFloat = 10, kR10G10B10A2 = 24;
    // The codes act differently by format: 2 turns HDR off for the half-float picture but leaves
    // it on for the HEIF, while 1 does the reverse. The natural colour space follows the picture
    // and not the treatment.
    struct Case {
        const char* fixture;
        std::int32_t treat;
        std::int32_t format;
        bool hdr;
        CanvasColorSpace natural;
        bool keepsProfile;
    } const cases[] = {
        {"set2/jxr_rgba_half.jxr", 0, kHalfFloat, true, CanvasColorSpace::ScRgb, false},
        {"set2/jxr_rgba_half.jxr", 1, kHalfFloat, true, CanvasColorSpace::ScRgb, false},
        {"set2/jxr_rgba_half.jxr", 2, kHalfFloat, false, CanvasColorSpace::ScRgb, false},
        {"../colour/hdr10_ramp.heic", 0, kR10G10B10A2, true, CanvasColorSpace::Srgb, true},
        {"../colour/hdr10_ramp.heic", 1, kR10G10B10A2, false, CanvasColorSpace::Srgb, false},
        {"../colour/hdr10_ramp.heic", 2, kR10G10B10A2, true, CanvasColorSpace::Srgb, true},
        {"../colour/hdr10_ramp.heic", 3, kR10G10B10A2, false, CanvasColorSpace::Srgb, false},
    };
    auto load = OrvinellComponent::Images::MakeCustomCanvasVirtualBitmapLoadOptions();
    load.AllowHighPrecisionPixelFormat(true);
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.fixture << " treated " << c.treat);
        const auto bitmap = images_test::LoadWith(wic_support::FixtureBytes(c.fixture), load);
        // Stops the whole test, not just this case, because the expectations below depend on the
        // high-precision format having been loaded.
        ASSERT_EQ(bitmap.PixelFormat(), c.format);
        auto options = Options();
        options.TreatImageAsHdr(c.treat);
        const auto record = BuiltIn::implementation::CreateColorManagementEffectDataForBitmap(nullptr, bitmap, options);
        EXPECT_EQ(record.InputColorSpaceDynamicRange(), c.hdr ? 2 : 0);
        // A candidate not treated as HDR is clamped before white-level scaling; one treated as HDR
        // is not, which would cut its highlights.
        EXPECT_EQ(record.ClampBeforeWhiteLevelScale(), !c.hdr) << "every one is a candidate";
        EXPECT_EQ(record.InputNaturalColorSpace(), c.natural);
        EXPECT_EQ(bool(record.InputColorProfile()), c.keepsProfile) << "an Extended profile needs an HDR input";
    }
}

}  // namespace
