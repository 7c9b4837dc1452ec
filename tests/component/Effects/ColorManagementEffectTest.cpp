// The colour-management record and the graphs its realizer builds, stage by stage, with drawn
// pixels checked against the sRGB formula.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "EffectsTestSupport.h"
#include "LoadSupport.h"
#include "WicSupport.h"
#include "component/Effects/BuiltIn/ColorManagementBuilders.h"
#include "component/Effects/BuiltIn/ColorManagementEffectData.h"
#include "component/Effects/BuiltIn/ColorManagementEffectRealizer.h"
#include "component/Effects/BuiltIn/EffectColorSpaceConversion.h"
#include "component/Effects/Combined/EffectRealizerTable.h"
#include "component/Effects/EffectMaskData.h"
#include "tests/component/Effects/DrawnPixels.h"
#include "tests/component/Effects/LcmsRgbReference.h"
#include "tests/component/SoftwareImages/IccProfiles.h"
#include "tests/platform/graphics/canvas/CanvasTestUtil.h"

namespace {

using namespace effects_test;
namespace BuiltIn = OrvinellComponent::Effects::BuiltIn;
using gfx::render::Pixel;
using ::Microsoft::Graphics::Canvas::CanvasColorSpace;
using ::Microsoft::Graphics::Canvas::Effects::ColorManagementEffect;
using ::Microsoft::Graphics::Canvas::Effects::ColorManagementEffectQuality;
using ::Microsoft::Graphics::Canvas::Effects::ColorManagementProfile;
using ::Microsoft::Graphics::Canvas::Effects::ColorMatrixEffect;
using ::Microsoft::Graphics::Canvas::Effects::ICanvasEffect;
using Data = BuiltIn::ColorManagementEffectData;
using Realizer = BuiltIn::implementation::ColorManagementEffectRealizer;

// A quiet NaN compares unequal to everything, itself included, which is what the equality check
// and the ignored-scale cases below rest on.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Returns the projected interface of a fresh record, so two calls give two records with the same
// defaults but separate instance ids.
Data NewData() { return rt::make<BuiltIn::implementation::ColorManagementEffectData>().as<Data>(); }

// Builds a new profile object on every call. Profiles compare by identity, so a test that later
// compares against the profile has to hold one result and reuse it, as ConversionShapes does.
ColorManagementProfile AdobeRgb() {
    const auto bytes = AdobeRgbIccProfile();
    return ColorManagementProfile::CreateCustom(bytes);
}

TEST(ColorManagementEffectData, DefaultsEqualityOverEveryFieldAndProfileIdentity) {
    const auto data = NewData();
    EXPECT_FALSE(data.InputColorProfile());
    EXPECT_EQ(data.InputNaturalColorSpace(), CanvasColorSpace::Srgb);
    EXPECT_EQ(data.InputColorSpaceDynamicRange(), 0);
    EXPECT_FALSE(data.OutputColorProfile());
    EXPECT_EQ(data.OutputNaturalColorSpace(), CanvasColorSpace::Srgb);
    EXPECT_EQ(data.OutputColorSpaceDynamicRange(), 0);
    EXPECT_EQ(data.HdrToneMapping(), 1);
    EXPECT_EQ(data.InputMaxLuminance(), 0);
    EXPECT_EQ(data.OutputMaxLuminance(), 0);
    EXPECT_FALSE(data.IsToneMapTargetHdr());
    EXPECT_EQ(data.WhiteLevelScale(), 1);
    EXPECT_FALSE(data.ApplyAdjustmentsAfterColorManagement());
    EXPECT_FALSE(data.ToneMapBeforeWhiteLevelScale());
    EXPECT_FALSE(data.PreConvertToScRgb());
    EXPECT_FALSE(data.ClampBeforeWhiteLevelScale());
    EXPECT_FALSE(data.ClampAfterWhiteLevelScale());
    EXPECT_EQ(data.FinalWhiteLevelScale(), 1);
    EXPECT_EQ(data.CacheOutput(), 0);
    // A second interface on the same object as data, so whatever is set through data shows up in
    // record. The closing NaN check depends on that.
    const auto record = data.as<IEffectData>();
    EXPECT_FALSE(record.CanHaveEffectMask());
    EXPECT_FALSE(record.CanHaveAssets(true));
    EXPECT_FALSE(record.GetChildren());

    const ColorManagementProfile srgb(CanvasColorSpace::Srgb);
    // One change per property checked above, each to a value other than its default. A new
    // property needs an entry here as well: if the record's equality left it out, no other case in
    // this loop would notice.
    const std::function<void(const Data&)> changes[] = {
        [&](const Data& d) { d.InputColorProfile(srgb); },
        [](const Data& d) { d.InputNaturalColorSpace(CanvasColorSpace::ScRgb); },
        [](const Data& d) { d.InputColorSpaceDynamicRange(2); },
        [&](const Data& d) { d.OutputColorProfile(srgb); },
        [](const Data& d) { d.OutputNaturalColorSpace(CanvasColorSpace::ScRgb); },
        [](const Data& d) { d.OutputColorSpaceDynamicRange(1); },
        [](const Data& d) { d.HdrToneMapping(2); },
        [](const Data& d) { d.InputMaxLuminance(1000); },
        [](const Data& d) { d.OutputMaxLuminance(203); },
        [](const Data& d) { d.IsToneMapTargetHdr(true); },
        [](const Data& d) { d.WhiteLevelScale(2); },
        [](const Data& d) { d.ApplyAdjustmentsAfterColorManagement(true); },
        [](const Data& d) { d.ToneMapBeforeWhiteLevelScale(true); },
        [](const Data& d) { d.PreConvertToScRgb(true); },
        [](const Data& d) { d.ClampBeforeWhiteLevelScale(true); },
        [](const Data& d) { d.ClampAfterWhiteLevelScale(true); },
        [](const Data& d) { d.FinalWhiteLevelScale(0.5f); },
        [](const Data& d) { d.CacheOutput(2); },
    };
    // Counts from 1 in the trace, so "field 3" in a failure is the third lambda of the list.
    int field = 0;
    for (const auto& change : changes) {
        SCOPED_TRACE(::testing::Message() << "field " << ++field);
        // A fresh clone per change keeps the original at its defaults. Because the clone is first
        // shown to be equal, the inequality that follows can come from nothing but the one change.
        const auto copy = record.Clone();
        EXPECT_NE(copy.EffectInstanceId(), record.EffectInstanceId());
        EXPECT_TRUE(copy.IsEqualTo(record, false));
        change(copy.as<Data>());
        EXPECT_FALSE(copy.IsEqualTo(record, false));
        // Checked from both sides, since a comparison that looks at just one record's fields could
        // be asymmetric.
        EXPECT_FALSE(record.IsEqualTo(copy, false));
        // Taken before the reset to show that Reset puts the fields back but leaves the record's
        // identity alone.
        const auto id = copy.EffectInstanceId();
        copy.Reset();
        EXPECT_TRUE(copy.IsEqualTo(record, false));
        EXPECT_EQ(copy.EffectInstanceId(), id);
    }

    // Profiles compare by identity; loading shares the object.
    const auto a = NewData(), b = NewData();
    // Two separate objects for the same colour space, so the records differ although they describe
    // the same conversion.
    a.InputColorProfile(ColorManagementProfile(CanvasColorSpace::Srgb));
    b.InputColorProfile(ColorManagementProfile(CanvasColorSpace::Srgb));
    EXPECT_FALSE(a.as<IEffectData>().IsEqualTo(b.as<IEffectData>(), true));
    // Handing over the very object held by the other record is what makes the two equal.
    b.InputColorProfile(a.InputColorProfile());
    EXPECT_TRUE(a.as<IEffectData>().IsEqualTo(b.as<IEffectData>(), true));
    const auto loaded = NewData();
    loaded.as<IEffectData>().Load(a.as<IEffectData>());
    EXPECT_EQ(loaded.InputColorProfile(), a.InputColorProfile());
    // Gamma(2) makes a record of another effect type. The profile loaded just before must survive,
    // which shows that a type mismatch neither copies nor clears anything.
    loaded.as<IEffectData>().Load(Gamma(2).as<IEffectData>());
    EXPECT_EQ(loaded.InputColorProfile(), a.InputColorProfile()) << "a foreign record loads nothing";

    // Odd numbers are stored as given; a NaN record equals nothing.
    data.WhiteLevelScale(-3);
    // The record was still all defaults up to here, as the loop changed clones. With a NaN in
    // place, even its own exact clone no longer equals it.
    data.InputMaxLuminance(kNaN);
    EXPECT_EQ(data.WhiteLevelScale(), -3);
    EXPECT_TRUE(std::isnan(data.InputMaxLuminance()));
    EXPECT_FALSE(record.IsEqualTo(record.Clone(), true));
}

// One record, one realizer and one processing state live through a whole test, so each Apply
// starts from the stages the previous one left behind. The tests use this to check both that
// stages appear and that they go away again when a setting no longer needs them.
class ColorManagementRealizerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The realizer is looked up by the record's type id instead of being constructed directly,
        // so a missing table entry fails every test of this fixture at once.
        const auto create = Combined::EffectRealizerTable::Find(m_data.as<IEffectData>().EffectTypeId());
        ASSERT_TRUE(create);
        m_held = create();
        // A plain pointer to the implementation inside m_held. It adds no reference, so it is
        // valid just as long as m_held keeps the same realizer.
        m_realizer = rt::try_get_self<Realizer>(m_held);
        ASSERT_TRUE(m_realizer);
        // Float precision keeps values above 1, such as 12.5, and makes the small tolerances below
        // meaningful. The member is const, but that covers the handle and not the options object
        // it refers to.
        m_options.BufferPrecision(::Microsoft::Graphics::Canvas::CanvasBufferPrecision::Precision32Float);
        // The state has to know the source before it is passed to an apply call.
        m_state.BeginProcessing(m_source);
    }
    // With keep true the realizer retains its stages, and Held, Conversion and Matrix can look at
    // them afterwards. With false there would be nothing to inspect.
    ICanvasImage Apply(bool keep = true) {
        return m_held.ApplyEffectToImageSource(m_data.as<IEffectData>(), nullptr, m_source, m_device, m_options, keep,
                                               m_state);
    }
    // Which of the seven stages hold an effect, as a string of 0s and 1s.
    std::string Held() const {
        std::string held;
        // Stages count from 1 while string positions count from 0: stages 1 to 4 are colour
        // conversions at positions 0 to 3, and stages 5 to 7 are matrices at positions 4 to 6.
        // "0000100" therefore means that stage 5 alone is in use.
        for (int stage = 1; stage <= 4; ++stage) held += m_realizer->Conversion(stage).HasCachedResources() ? '1' : '0';
        for (int stage = 5; stage <= 7; ++stage) held += m_realizer->Matrix(stage).HasCachedResources() ? '1' : '0';
        return held;
    }
    // Reads the effect a kept stage produced last. It is meant for a stage that the latest Apply
    // filled; an unused stage has no such effect to give.
    ColorManagementEffect Conversion(int stage) const {
        return m_realizer->Conversion(stage).Cache().CachedOutput().as<ColorManagementEffect>();
    }
    ColorMatrixEffect Matrix(int stage) const {
        return m_realizer->Matrix(stage).Cache().CachedOutput().as<ColorMatrixEffect>();
    }

    const Data m_data = NewData();
    // Mid grey is useful here because the sRGB curve moves it far: 0.5 decodes to about 0.214 and
    // encodes to about 0.735, so a skipped or doubled conversion is plain to see.
    const CanvasBitmap m_source =
        canvas_test::SolidBitmap(CanvasDevice::GetSharedDevice(false), 1, 1, {0.5f, 0.5f, 0.5f, 1});
    const OrvinellComponent::Win2DCore::DeviceWrapper m_device = Device();
    const EffectRealizerOptions m_options = Options();
    // Carries EffectToCacheOutputFor from one Apply to the next, which lets the cache marking test
    // see whether an old mark is replaced.
    const ImageProcessingState m_state = rt::make<implementation::ImageProcessingState>();
    // Owns the realizer that m_realizer points into.
    IEffectRealizer m_held{nullptr};
    Realizer* m_realizer = nullptr;
};

TEST_F(ColorManagementRealizerTest, ConversionShapes) {
    EXPECT_EQ(Apply(), ICanvasImage(m_source)) << "the default record is the source itself";
    EXPECT_EQ(Held(), "0000000");

    m_data.OutputNaturalColorSpace(CanvasColorSpace::ScRgb);
    const auto linear = Apply();
    EXPECT_EQ(Held(), "0010000") << "sRGB to scRGB in one step";
    EXPECT_EQ(Conversion(3).SourceColorProfile().ColorSpace(), CanvasColorSpace::Srgb);
    EXPECT_EQ(Conversion(3).OutputColorProfile().ColorSpace(), CanvasColorSpace::ScRgb);
    // The sRGB decoding of 0.5 is ((0.5 + 0.055) / 1.055) ^ 2.4, about 0.21404.
    EXPECT_NEAR(Drawn(linear)[0].r, 0.21404f, 2e-4f);
    // The same record again: the stored output, reported as unchanged.
    EXPECT_EQ(Apply(), linear);

    // The output stays scRGB from above, so each row varies the input side alone. Two set stages
    // mean profile to sRGB in stage 3 and sRGB to scRGB in stage 4; one means that the profile
    // goes straight to scRGB.
    struct Case {
        const char* what;
        // Code 0 leaves the decision to the natural space and the profile, while 1 and 2 override
        // it. The third and fifth rows show this: both have a natural space of scRGB, yet code 0
        // takes one step and code 1 takes two.
        std::int32_t range;
        CanvasColorSpace natural;
        bool extended;
        const char* held;
    } const cases[] = {
        {"an ICC input goes through plain sRGB", 0, CanvasColorSpace::Srgb, false, "0011000"},
        {"unless its range is high", 2, CanvasColorSpace::Srgb, false, "0010000"},
        {"or its natural space scRGB", 0, CanvasColorSpace::ScRgb, false, "0010000"},
        {"or its profile Extended", 0, CanvasColorSpace::Srgb, true, "0010000"},
        {"standard range by code 1", 1, CanvasColorSpace::ScRgb, false, "0011000"},
    };
    const auto adobe = AdobeRgb();
    const auto extended = ColorManagementProfile::CreateExtended(
        ::Microsoft::Graphics::Canvas::Effects::ColorManagementExtendedProfile{});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The same two objects serve all rows, so the identity check on stage 3 below is
        // meaningful.
        m_data.InputColorProfile(c.extended ? extended : adobe);
        m_data.InputColorSpaceDynamicRange(c.range);
        m_data.InputNaturalColorSpace(c.natural);
        (void)Apply();
        EXPECT_EQ(Held(), c.held);
        // Whether one step or two are used, stage 3 is the one that reads the input profile.
        EXPECT_EQ(Conversion(3).SourceColorProfile(), m_data.InputColorProfile());
    }

    // Plain scRGB into a standard-range ICC output: two steps through plain sRGB.
    m_data.InputColorProfile(nullptr);
    // The input range is still code 1 from the last row, and the output's natural space is still
    // scRGB from the start of the test.
    m_data.InputNaturalColorSpace(CanvasColorSpace::ScRgb);
    m_data.OutputColorProfile(adobe);
    // Code 1 declares the output standard range although its natural space is scRGB, which is what
    // calls for the detour.
    m_data.OutputColorSpaceDynamicRange(1);
    (void)Apply();
    EXPECT_EQ(Held(), "0011000");
    EXPECT_EQ(Conversion(3).OutputColorProfile().ColorSpace(), CanvasColorSpace::Srgb);
    // Stage 4 does the last step into the ICC profile, and it uses the record's own profile
    // object.
    EXPECT_EQ(Conversion(4).OutputColorProfile(), adobe);
}

// Pre-conversion has its own pair of stages, 1 and 2, ahead of the main conversion in stages 3 and
// 4.
TEST_F(ColorManagementRealizerTest, PreConversionAndQuality) {
    m_data.PreConvertToScRgb(true);
    m_data.InputNaturalColorSpace(CanvasColorSpace::ScRgb);
    m_data.OutputNaturalColorSpace(CanvasColorSpace::ScRgb);
    EXPECT_EQ(Apply(), ICanvasImage(m_source)) << "plain scRGB needs no pre-conversion";
    EXPECT_EQ(Held(), "0000000");

    // A profile with a plain sRGB natural space needs both steps. Afterwards the image is in
    // scRGB, which is the output space, so stages 3 and 4 stay empty.
    m_data.InputColorProfile(AdobeRgb());
    m_data.InputNaturalColorSpace(CanvasColorSpace::Srgb);
    (void)Apply();
    EXPECT_EQ(Held(), "1100000") << "profile to sRGB to scRGB, and the output already is scRGB";
    // Best quality depends on the device, so the two booleans are compared with each other. The
    // check then holds on hardware with and without support.
    const bool best = m_device.GetIsBestQualityColorProfileSupported();
    EXPECT_EQ(Conversion(1).Quality() == ColorManagementEffectQuality::Best, best);
}

TEST_F(ColorManagementRealizerTest, WhiteLevelsClampsAndCacheMarking) {
    // White levels that are not positive, or are NaN, count as no scale at all instead of
    // producing black or inverted pixels.
    struct Case {
        float white;
        bool clampAfter;
        float final;
        const char* held;
        // The expected diagonal of stage 5, read just for rows where that stage is held. In the
        // row with -3 and a clamp the stage exists for the clamp alone, so its factor is 1 and not
        // -3.
        float m11 = 0;
    } const cases[] = {
        {2, false, 1, "0000100", 2}, {1, true, 1, "0000100", 1},  {-3, false, 1, "0000000"},
        {-3, true, 1, "0000100", 1}, {kNaN, false, 1, "0000000"}, {1, false, 0.5f, "0000001"},
        {1, false, 0, "0000000"},    {1, false, -1, "0000000"},   {1, false, kNaN, "0000000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.white << " " << c.clampAfter << " " << c.final);
        m_data.WhiteLevelScale(c.white);
        m_data.ClampAfterWhiteLevelScale(c.clampAfter);
        m_data.FinalWhiteLevelScale(c.final);
        (void)Apply();
        EXPECT_EQ(Held(), c.held);
        // Position 4 is stage 5, which joins the white level scale and the clamp after it in one
        // matrix. Looking at it is valid just when the row expects it.
        if (c.held[4] == '1') {
            EXPECT_EQ(Matrix(5).ColorMatrix().M11, c.m11);
            EXPECT_EQ(Matrix(5).ClampOutput(), c.clampAfter);
        }
        // Position 6 is stage 7, the final scale. The clamp setting does not reach it.
        if (c.held[6] == '1') {
            EXPECT_EQ(Matrix(7).ColorMatrix().M22, c.final);
            EXPECT_FALSE(Matrix(7).ClampOutput());
        }
    }

    // CacheOutput 1 marks what enters a white level in effect, else the final output.
    m_data.FinalWhiteLevelScale(1);
    // The loop ended with the clamp off and a NaN final scale. Both are set explicitly so that
    // stages 5 and 6 are the ones under test.
    m_data.ClampAfterWhiteLevelScale(false);
    // This clamp is stage 6 although it runs before stage 5. The graph is source, then 6, then 5,
    // so stage numbers are not the order of execution.
    m_data.ClampBeforeWhiteLevelScale(true);
    m_data.WhiteLevelScale(2);
    m_data.CacheOutput(1);
    const auto out = Apply();
    EXPECT_EQ(Held(), "0000110");
    EXPECT_EQ(m_state.EffectToCacheOutputFor(), Matrix(6).as<ICanvasEffect>()) << "the clamp before the scale";
    // The scale comes last in the graph, so its matrix is what the caller receives.
    EXPECT_EQ(out, ICanvasImage(Matrix(5)));
    // A scale of 1 is no white level in effect, so the clamp is now the end of the graph as well.
    m_data.WhiteLevelScale(1);
    (void)Apply();
    EXPECT_EQ(m_state.EffectToCacheOutputFor(), Matrix(6).as<ICanvasEffect>()) << "no scale: the final output";
    // With 2 the mark goes to the effect that applies the scale, instead of to what enters it.
    m_data.CacheOutput(2);
    m_data.WhiteLevelScale(2);
    (void)Apply();
    EXPECT_EQ(m_state.EffectToCacheOutputFor(), Matrix(5).as<ICanvasEffect>());
    // Entering the scale as the source bitmap itself: marked as null.
    m_data.ClampBeforeWhiteLevelScale(false);
    // A bitmap is no effect and cannot be marked. The previous Apply marked stage 5, so this also
    // shows that an old mark is overwritten.
    m_data.CacheOutput(1);
    (void)Apply();
    EXPECT_FALSE(m_state.EffectToCacheOutputFor());
}

// Input and output are both scRGB, so no conversion takes part, and an output other than the
// source has to come from the tone map.
TEST_F(ColorManagementRealizerTest, ToneMappingChoosesTheNestedKind) {
    m_data.InputMaxLuminance(1000);
    m_data.OutputMaxLuminance(203);
    m_data.InputNaturalColorSpace(CanvasColorSpace::ScRgb);
    m_data.OutputNaturalColorSpace(CanvasColorSpace::ScRgb);
    // Codes 1 and 5 both lead to the Reinhard kind.
    for (const std::int32_t mapping : {1, 5}) {
        m_data.HdrToneMapping(mapping);
        const auto out = Apply();
        EXPECT_NE(out, ICanvasImage(m_source)) << "Reinhard for " << mapping;
        // The effect belongs to the nested realizer. The outer one has to pass the question on to
        // answer it.
        EXPECT_TRUE(m_realizer->HasCachedRealizedEffect(out, false));
    }
    // Both luminances are needed. Clearing one turns mapping off and returns the source itself,
    // even though the earlier Apply left a tone map behind.
    m_data.OutputMaxLuminance(0);
    EXPECT_EQ(Apply(), ICanvasImage(m_source)) << "a zero luminance maps nothing";
    m_data.OutputMaxLuminance(203);
    // Code 0 switches mapping off even with both luminances set.
    m_data.HdrToneMapping(0);
    EXPECT_EQ(Apply(), ICanvasImage(m_source));
}

// HdrToneMapping stays at its default of 1, so the two luminances are enough to bring in the
// nested tone map.
TEST_F(ColorManagementRealizerTest, TheNestedToneMapIsNoCachedResourceAndGoesWithClearOutput) {
    m_data.InputMaxLuminance(1000);
    m_data.OutputMaxLuminance(203);
    m_data.InputNaturalColorSpace(CanvasColorSpace::ScRgb);
    m_data.OutputNaturalColorSpace(CanvasColorSpace::ScRgb);
    const auto out = Apply();
    // The tone map is none of the seven numbered stages, so it has to be looked up through
    // ToneMapPart.
    EXPECT_EQ(Held(), "0000000") << "only the tone map is in use";
    EXPECT_TRUE(m_realizer->ToneMapPart().Current().data);

    // Without the prior output and with no stage effect the realizer holds nothing it counts,
    // though the nested realizer still holds (and answers for) its effect.
    m_realizer->ClearOutputSource();
    EXPECT_FALSE(m_realizer->HasCachedResources());
    EXPECT_TRUE(m_realizer->HasCachedRealizedEffect(out, false));

    // Each round applies again first, so the second one also has a nested record and realizer to
    // drop. They must go whether or not the output is to be closed.
    for (const bool close : {false, true}) {
        (void)Apply();
        m_held.ClearOutput(close);
        const auto held = m_realizer->ToneMapPart().Current();
        EXPECT_FALSE(held.data) << "the nested record goes too";
        EXPECT_FALSE(held.realizer);
    }
}

TEST_F(ColorManagementRealizerTest, AMaskOnTheRecordIsNeverApplied) {
    // The record reports that it can have no mask, but the property can still be set. The realizer
    // has to ignore it in that case.
    m_data.as<IEffectData>().EffectMask(rt::make<implementation::EffectMaskData>());
    m_data.OutputNaturalColorSpace(CanvasColorSpace::ScRgb);
    const auto converted = Apply();
    // Identity is the point: a mask would wrap the conversion, and the result would then be some
    // other image.
    EXPECT_EQ(converted, ICanvasImage(Conversion(3))) << "the conversion itself";
    m_data.OutputNaturalColorSpace(CanvasColorSpace::Srgb);
    EXPECT_EQ(Apply(), ICanvasImage(m_source));
    m_realizer->ClearOutputSource();
    // With source and output spaces equal no stage is held, and the prior output was just cleared,
    // so anything still counted here could only come from the mask.
    EXPECT_FALSE(m_realizer->HasCachedResources()) << "no mask realizer kept";
}

TEST_F(ColorManagementRealizerTest, Win2DToneMappingRendersThePeakAtTheTarget) {
    // 1000 nits (12.5 in scRGB) and 20 nits, through tone mapping 2: Win2D's curve to 203 nits.
    const auto source = canvas_test::FloatBitmap(CanvasDevice::GetSharedDevice(false), 2, 1,
                                                 {{12.5f, 12.5f, 6.25f, 1}, {0.25f, 0.25f, 0.25f, 1}});
    m_data.InputMaxLuminance(1000);
    m_data.OutputMaxLuminance(203);
    m_data.InputNaturalColorSpace(CanvasColorSpace::ScRgb);
    m_data.OutputNaturalColorSpace(CanvasColorSpace::ScRgb);
    m_data.HdrToneMapping(2);
    const auto out = Drawn(
        m_held.ApplyEffectToImageSource(m_data.as<IEffectData>(), nullptr, source, m_device, m_options, true, m_state),
        2, 1);
    // The peak lands on the target: 203 / 80 is 2.5375.
    EXPECT_NEAR(out[0].r, 203.0f / 80, 1e-3f);
    // Blue went in at half of red, 6.25 against 12.5, and should come out at about 1.269. A curve
    // applied to each channel separately would change that ratio.
    EXPECT_NEAR(out[0].b, out[0].r / 2, 1e-3f) << "the channels keep their ratio";
    EXPECT_NEAR(out[1].r, 0.25f, 1e-5f) << "below the knee, unchanged";
}

// A Custom space says nothing by itself about how to convert, so it is valid just together with a
// profile.
TEST_F(ColorManagementRealizerTest, ACustomSpaceWithoutAProfileIsRefused) {
    m_data.InputNaturalColorSpace(CanvasColorSpace::Custom);
    EXPECT_EQ(CodeOf([&] { (void)Apply(); }), E_INVALIDARG);
    // The same realizer is used again after the failure, which shows that the aborted run left
    // nothing behind that spoils the next.
    m_data.InputNaturalColorSpace(CanvasColorSpace::Srgb);
    EXPECT_EQ(Apply(), ICanvasImage(m_source)) << "the caches are sound afterwards";
}

// A minimal owner. A slot reports to its owner's caches, and this lets the tests ask the owner
// about effects the slot holds without a full realizer.
struct SlotOwner : OrvinellComponent::ImageProcessingCore::RealizerCaches {};

class ConversionSlotTest : public ::testing::Test {
protected:
    using Slot = BuiltIn::implementation::EffectColorSpaceConversionSlot;
    // Runs one conversion over the shared slot. False for back goes from the working space into
    // the space the code names, and true undoes that. As the slot is kept between calls, a call
    // with another code also tests how the old contents are released.
    ICanvasImage Convert(std::int32_t code, bool back, CanvasColorSpace working, bool keep = true) {
        m_options.EffectProcessingColorSpace(working);
        // Derived from the options and not from the argument, so that the slot's own rule for
        // linear spaces is tested as well.
        const bool linear = Slot::IsWorkingSpaceLinear(m_options);
        EXPECT_EQ(linear, working == CanvasColorSpace::ScRgb);
        return BuiltIn::implementation::ApplyEffectColorSpaceConversion(m_slot, code, linear, back, nullptr, m_source,
                                                                        m_device, m_options, keep);
    }

    const CanvasBitmap m_source =
        canvas_test::SolidBitmap(CanvasDevice::GetSharedDevice(false), 1, 1, {0.5f, 0.5f, 0.5f, 1});
    const OrvinellComponent::Win2DCore::DeviceWrapper m_device = Device();
    const EffectRealizerOptions m_options = Options();
    // Has to stay above m_slot: members are built in order of declaration and destroyed in
    // reverse, so the owner exists before the slot that refers to it and outlives it.
    SlotOwner m_owner;
    Slot m_slot{m_owner};

    void SetUp() override {
        m_options.BufferPrecision(::Microsoft::Graphics::Canvas::CanvasBufferPrecision::Precision32Float);
    }
};

TEST_F(ConversionSlotTest, CodesInBothDirections) {
    // These codes ask for no conversion, so the source comes back untouched in either direction
    // and nothing is stored.
    for (const std::int32_t code : {0, 7}) {
        EXPECT_EQ(Convert(code, false, CanvasColorSpace::Srgb), ICanvasImage(m_source));
        EXPECT_EQ(Convert(code, true, CanvasColorSpace::ScRgb), ICanvasImage(m_source));
    }
    EXPECT_FALSE(m_slot.HasCachedResources());

    EXPECT_EQ(Convert(2, false, CanvasColorSpace::Srgb), ICanvasImage(m_source)) << "sRGB into sRGB";

    // Code 3 works in scRGB. Going in from an sRGB working space and coming back are the same
    // effect with its profiles swapped.
    const auto into = Convert(3, false, CanvasColorSpace::Srgb).as<ColorManagementEffect>();
    EXPECT_EQ(into.SourceColorProfile().ColorSpace(), CanvasColorSpace::Srgb);
    EXPECT_EQ(into.OutputColorProfile().ColorSpace(), CanvasColorSpace::ScRgb);
    EXPECT_TRUE(m_owner.HasCachedRealizedEffect(into, false)) << "the nested realizer's answer";
    const auto back = Convert(3, true, CanvasColorSpace::Srgb).as<ColorManagementEffect>();
    EXPECT_EQ(back.SourceColorProfile().ColorSpace(), CanvasColorSpace::ScRgb);
    EXPECT_EQ(back.OutputColorProfile().ColorSpace(), CanvasColorSpace::Srgb);

    // Code 3 to code 1 over a linear working space: the nested realizer goes, the shader comes.
    const auto encoded = Convert(1, false, CanvasColorSpace::ScRgb);
    // The variable back still keeps that effect alive, so a false answer means the owner let go of
    // it, not that it was destroyed.
    EXPECT_FALSE(m_owner.HasCachedRealizedEffect(back, true)) << "the nested realizer was dropped";
    EXPECT_TRUE(m_owner.HasCachedRealizedEffect(encoded, false));
    const auto shader = m_slot.HasCachedResources();
    EXPECT_TRUE(shader);
    // The sRGB encoding of 0.5 is 1.055 * 0.5 ^ (1 / 2.4) - 0.055, about 0.73536. Code 1 uses a
    // shader for this instead of a colour management effect.
    EXPECT_NEAR(Drawn(encoded)[0].r, 0.73536f, 2e-4f) << "linear 0.5 sRGB-encoded";
    EXPECT_NEAR(Drawn(Convert(1, true, CanvasColorSpace::ScRgb))[0].r, 0.21404f, 2e-4f) << "and the way back";
    // The working space is already encoded, so there is nothing to do. The call still empties the
    // slot of the shader from before.
    EXPECT_EQ(Convert(1, false, CanvasColorSpace::Srgb), ICanvasImage(m_source)) << "no curve over a gamma space";
    EXPECT_FALSE(m_slot.HasCachedResources());

    // One-shot: nothing kept, and the returned image stays usable.
    const auto once = Convert(3, false, CanvasColorSpace::Srgb, false);
    // The slot was empty before the call, so this shows that a call with keep false stores
    // nothing.
    EXPECT_FALSE(m_slot.HasCachedResources());
    EXPECT_NEAR(Drawn(once)[0].r, 0.21404f, 2e-4f);
}

TEST(ColorManagementBuilders, WhiteLevelFactorsAndToneMapping) {
    struct Case {
        // The factor turns a reference white into scRGB units of 80 nits. HDR outside image space
        // gives reference / 80, divided by sdr / 80 if an SDR level is set: 203 over 160 gives 203
        // / 160, about 1.269. SDR in image space gives sdr / 80, so 240 gives 3.
        const char* what;
        bool hdr;
        float reference;
        // Image space counts just when a usable hdrReference comes with it. With 0 or NaN the
        // input is treated as if it were outside, which is why the NaN row gets 203 / 80 and is
        // tone mapped.
        bool imageSpace;
        float sdr, hdrReference, defaultReference;
        // Factors very near 1 snap to exactly 1: being off by 0.00005 does, by 0.0002 does not. An
        // exact 1 matters because a scale of 1 needs no matrix stage.
        float factor;
        bool toneMaps;
    } const cases[] = {
        {"SDR outside image space", false, 0, false, 240, 0, 0, 1, false},
        {"HDR 203", true, 203, false, 0, 0, 0, 203.0f / 80, true},
        {"HDR 203 over an SDR 160", true, 203, false, 160, 0, 0, (203.0f / 80) * (80.0f / 160), true},
        {"no reference: 80", true, 0, false, 0, 0, 0, 1, true},
        {"no reference: the default 100", true, 0, false, 0, 0, 100, 1.25f, true},
        {"HDR in image space", true, 203, true, 0, 203, 0, 1, false},
        {"SDR in image space", false, 0, true, 240, 203, 0, 3, false},
        {"image space without a reference", false, 0, true, 240, 0, 0, 1, false},
        {"a NaN reference is none", true, 203, true, 0, std::numeric_limits<float>::quiet_NaN(), 0, 203.0f / 80, true},
        {"half the snap above 1", true, 80 * 1.00005f, false, 0, 0, 0, 1, true},
        {"half the snap below 1", true, 80 * 0.99995f, false, 0, 0, 0, 1, true},
        {"twice the snap", true, 80 * 1.0002f, false, 0, 0, 0, 1.0002f, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto options = Options();
        options.IsProcessingInImageSpace(c.imageSpace);
        options.ImageProcessingSdrLuminance(c.sdr);
        options.ImageProcessingHdrReferenceLuminance(c.hdrReference);
        options.DefaultHdrReferenceLuminance(c.defaultReference);
        options.HdrToneMapping(1);
        // The same 400 for every row, so an output luminance of 0 in the record can only mean that
        // the row is not tone mapped.
        options.TargetMaxLuminanceForHdrInputs(400);
        const auto level = BuiltIn::implementation::WhiteLevelForInput(c.hdr, c.reference, options);
        EXPECT_FLOAT_EQ(level.factor, c.factor);
        EXPECT_EQ(level.toneMaps, c.toneMaps);
        // Built from the same inputs as the factor above, to check that the record carries that
        // factor over unchanged.
        const auto record = BuiltIn::implementation::CreateColorManagementEffectDataForInput(
            nullptr, true, c.hdr, c.reference, nullptr, CanvasColorSpace::Srgb, options);
        EXPECT_FLOAT_EQ(record.WhiteLevelScale(), c.factor);
        EXPECT_EQ(record.OutputMaxLuminance(), c.toneMaps ? 400 : 0);
        EXPECT_EQ(record.InputMaxLuminance(), 0);
        // SDR input is clamped before it is scaled, while HDR input keeps its values above 1.
        EXPECT_EQ(record.ClampBeforeWhiteLevelScale(), !c.hdr);
        EXPECT_EQ(record.InputColorSpaceDynamicRange(), c.hdr ? 2 : 0);
        EXPECT_FALSE(record.ApplyAdjustmentsAfterColorManagement()) << "an sRGB working space";
        // A factor of 1 is not enough to skip this. The HDR row without a reference has factor 1
        // but is tone mapped, and so still pre-converts.
        EXPECT_EQ(record.PreConvertToScRgb(), c.factor != 1 || c.toneMaps) << "adjusted in scRGB first";
    }
}

TEST(ColorManagementBuilders, WorkingSpacesAndReuse) {
    const auto kept = BuiltIn::implementation::MakeColorManagementEffectData();
    // A field the builder does not write, set here as a marker that shows whether the record was
    // filled in place or reset first.
    kept.FinalWhiteLevelScale(0.5f);
    auto options = Options();
    options.EffectProcessingColorSpace(CanvasColorSpace::ScRgb);
    // The call below passes a reference of 0, so this default is what it falls back on.
    options.DefaultHdrReferenceLuminance(203);
    const auto record = BuiltIn::implementation::CreateColorManagementEffectDataForInput(
        kept, false, true, 0, nullptr, CanvasColorSpace::ScRgb, options);
    EXPECT_EQ(record, kept) << "the given record is filled";
    EXPECT_TRUE(record.ApplyAdjustmentsAfterColorManagement()) << "a linear working space adjusts after";
    // The adjustments wait until the image is in the linear output space, so no separate trip to
    // scRGB is needed ahead of them.
    EXPECT_FALSE(record.PreConvertToScRgb());
    EXPECT_EQ(record.OutputNaturalColorSpace(), CanvasColorSpace::ScRgb);
    EXPECT_EQ(record.FinalWhiteLevelScale(), 0.5f) << "fields the builder does not own stay";

    const auto id = kept.as<IEffectData>().EffectInstanceId();
    // Null options give a full reset, which also removes the 0.5 marker that the previous call
    // left alone. The object and its id stay the same.
    const auto reset = BuiltIn::implementation::CreateColorManagementEffectDataForInput(
        kept, false, true, 0, nullptr, CanvasColorSpace::ScRgb, nullptr);
    EXPECT_TRUE(reset.as<IEffectData>().IsEqualTo(NewData().as<IEffectData>(), true)) << "no options: the defaults";
    EXPECT_EQ(reset.as<IEffectData>().EffectInstanceId(), id);
    EXPECT_TRUE(
        BuiltIn::implementation::MakeColorManagementEffectRealizer().CanRealizeEffectData(reset.as<IEffectData>()));
}

TEST(ColorManagementBuilders, AnAssetBitmapsProfileIsKeptOrDropped) {
    using BuiltIn::implementation::CreateColorManagementEffectDataForBitmap;
    const auto options = Options();
    const auto rgb = images_test::Load(wic_support::FixtureBytes("jpeg_rgb_custom_profile.jpg"));
    ASSERT_TRUE(rgb.ColorProfile());
    auto record = CreateColorManagementEffectDataForBitmap(nullptr, rgb, options);
    EXPECT_EQ(record.InputColorProfile(), rgb.ColorProfile().ColorProfile());
    EXPECT_EQ(record.InputNaturalColorSpace(), CanvasColorSpace::Srgb);
    EXPECT_EQ(record.InputColorSpaceDynamicRange(), 0) << "an 8-bit JPEG is no HDR candidate";
    // Differs from the builder for inputs, which asks for this clamp on SDR content.
    EXPECT_FALSE(record.ClampBeforeWhiteLevelScale());

    options.IgnoreAssetColorProfile(true);
    // The record from the previous call still holds the JPEG's profile, so a null profile
    // afterwards shows that the builder clears it and does not merely skip setting it.
    record = CreateColorManagementEffectDataForBitmap(record, rgb, options);
    EXPECT_FALSE(record.InputColorProfile()) << "ignored";
    options.IgnoreAssetColorProfile(false);

    const auto cmyk = images_test::Load(wic_support::FixtureBytes("jpeg_cmyk_cmyk_profile.jpg"));
    record = CreateColorManagementEffectDataForBitmap(record, cmyk, options);
    EXPECT_FALSE(record.InputColorProfile()) << "a CMYK profile (or one applied at decoding) is dropped";

    // Moves the record away from its defaults, so that the reset for a null bitmap has something
    // to undo.
    record.WhiteLevelScale(3);
    record = CreateColorManagementEffectDataForBitmap(record, nullptr, options);
    EXPECT_TRUE(record.as<OrvinellComponent::Effects::IEffectData>().IsEqualTo(
        NewData().as<OrvinellComponent::Effects::IEffectData>(), true))
        << "no bitmap: reset";
}

TEST(ColorManagementPixels, AnAdobeRgbInputMatchesLcms2WithinOneLevel) {
    // Ordinary and strongly saturated colours, a neutral grey and full red. In Adobe RGB full red
    // lies outside the sRGB range, so it covers the clipping below.
    const std::array<std::uint8_t, 3> samples[] = {{200, 100, 50}, {20, 180, 240}, {128, 128, 128}, {255, 0, 0}};
    const auto adobe = AdobeRgb();
    for (const auto& rgb : samples) {
        SCOPED_TRACE(::testing::Message() << int(rgb[0]) << " " << int(rgb[1]) << " " << int(rgb[2]));
        // Alpha is 255, so premultiplied and straight colours are the same and the bytes reach the
        // conversion unscaled.
        const auto source = CanvasBitmap::CreateFromColors(
            CanvasDevice::GetSharedDevice(false), std::vector<::Windows::UI::Color>{{255, rgb[0], rgb[1], rgb[2]}}, 1,
            1, 96, ::Microsoft::Graphics::Canvas::CanvasAlphaMode::Premultiplied);
        // The output side stays at its default of plain sRGB, which is also the target of the
        // reference conversion.
        const auto data = NewData();
        data.InputColorProfile(adobe);
        const auto options = Options();
        options.BufferPrecision(::Microsoft::Graphics::Canvas::CanvasBufferPrecision::Precision32Float);
        // A new realizer for each sample, used once with nothing kept and no processing state, so
        // no sample can profit from an earlier one's cache.
        const auto realizer = BuiltIn::implementation::MakeColorManagementEffectRealizer();
        const auto out = Drawn(realizer.ApplyEffectToImageSource(data.as<IEffectData>(), nullptr, source, Device(),
                                                                 options, false, nullptr))[0];
        const auto expected = RgbThroughProfileToSrgb(AdobeRgbIccProfile(), rgb, true);
        // A float conversion keeps out-of-gamut values; eight bits clip them, as lcms2's do here.
        const auto level = [](float v) { return std::clamp(v, 0.0f, 1.0f) * 255; };
        // One step of 255 is allowed because the reference is rounded to whole levels while the
        // drawn value is a float.
        EXPECT_NEAR(level(out.r), expected[0], 1.0);
        EXPECT_NEAR(level(out.g), expected[1], 1.0);
        EXPECT_NEAR(level(out.b), expected[2], 1.0);
    }
}

}  // namespace
