// The sRGB/scRGB, white-level and HDR tone-map effects: their records and realizers, through the
// realizer table, with the drawn pixels read back in float.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "EffectsTestSupport.h"
#include "component/Effects/BuiltIn/HdrToneMapEffectData.h"
#include "component/Effects/BuiltIn/HdrToneMapEffectRealizer.h"
#include "component/Effects/BuiltIn/HdrToneMapExtraEffectData.h"
#include "component/Effects/BuiltIn/HdrToneMapExtraEffectRealizer.h"
#include "component/Effects/BuiltIn/SrgbToScRgbEffectData.h"
#include "component/Effects/BuiltIn/SrgbToScRgbEffectRealizer.h"
#include "component/Effects/BuiltIn/WhiteLevelScaleEffectData.h"
#include "component/Effects/BuiltIn/WhiteLevelScaleEffectRealizer.h"
#include "component/Effects/Combined/EffectRealizerTable.h"
#include "component/Images/ImageCharacteristicsData.h"
#include "platform/graphics/DeviceProfile.h"
#include "tests/component/Effects/DrawnPixels.h"
#include "tests/platform/graphics/canvas/CanvasTestUtil.h"

namespace {

using namespace effects_test;
namespace BuiltIn = OrvinellComponent::Effects::BuiltIn;
namespace Custom = OrvinellComponent::Effects::Custom;
using Combined::EffectRealizerTable;
using gfx::render::Pixel;
using ::Microsoft::Graphics::Canvas::Effects::ColorMatrixEffect;
using OrvinellComponent::Win2DCore::DeviceWrapper;
using ::Windows::Foundation::Numerics::Vector2;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The realizer the table makes for the record's type id, and the implementation behind it.
template <typename Realizer>
struct Made {
    // Holds the reference that keeps the realizer alive. self is a plain pointer into the same
    // object, so it is valid only as long as this member is.
    IEffectRealizer held{nullptr};
    Realizer* self = nullptr;
    Realizer* operator->() const { return self; }
    Realizer& operator*() const { return *self; }
    // False when the table has no entry for the type id or the object it makes is not a Realizer.
    // Tests assert this before they use the arrow.
    explicit operator bool() const { return self; }
};

// Looks up the create function by the record's type id, makes a realizer and unwraps it. The
// checks are EXPECTs because gtest's ASSERT macros need a function returning void; a failed lookup
// returns an empty Made, which the caller's own ASSERT catches.
template <typename Realizer>
Made<Realizer> FromTable(const IEffectData& record) {
    const auto create = EffectRealizerTable::Find(record.EffectTypeId());
    EXPECT_TRUE(create);
    if (!create) return {};
    Made<Realizer> made{create()};
    EXPECT_TRUE(made.held.CanRealizeEffectData(record));
    made.self = rt::try_get_self<Realizer>(made.held);
    return made;
}

// Float options, so that drawn values are not rounded to 8 bits.
EffectRealizerOptions FloatOptions() {
    auto options = Options();
    options.BufferPrecision(::Microsoft::Graphics::Canvas::CanvasBufferPrecision::Precision32Float);
    return options;
}

// Realizers are made in the tests, while device, options and state are shared by the passes of one
// test. Keeping m_options one object is what lets an unchanged pass hit the prior-data cache.
class HdrEffectsTest : public ::testing::Test {
protected:
    template <typename Realizer>
    ICanvasImage Apply(Realizer& realizer, const IEffectData& data, const ICanvasImage& source,
                       const EffectRealizerOptions& options = nullptr, bool keep = true) {
        // Each call is a pass of its own over the given source. Null options mean m_options; a
        // test that wants to miss the prior-data cache with an unchanged record passes a fresh
        // FloatOptions().
        m_state.BeginProcessing(source);
        return realizer.ApplyEffectToImageSource(data, nullptr, source, m_device, options ? options : m_options, keep,
                                                 m_state);
    }

    CanvasBitmap Solid(Pixel p) { return canvas_test::SolidBitmap(CanvasDevice::GetSharedDevice(false), 1, 1, p); }

    const DeviceWrapper m_device = Device();
    const EffectRealizerOptions m_options = FloatOptions();
    const ImageProcessingState m_state = rt::make<implementation::ImageProcessingState>();
};

TEST_F(HdrEffectsTest, RecordsStartAtTheirDefaultsAndCompareEveryField) {
    const auto toneMap = rt::make<BuiltIn::implementation::HdrToneMapEffectData>().as<BuiltIn::HdrToneMapEffectData>();
    EXPECT_EQ(toneMap.ToneMapEffectType(), 0);
    EXPECT_EQ(toneMap.InputMaxLuminance(), 0);
    EXPECT_EQ(toneMap.OutputMaxLuminance(), 0);
    EXPECT_FALSE(toneMap.IsToneMapTargetHdr());
    const auto scale =
        rt::make<BuiltIn::implementation::WhiteLevelScaleEffectData>().as<BuiltIn::WhiteLevelScaleEffectData>();
    EXPECT_EQ(scale.AmountRatio(), (Vector2{1, 1}));
    EXPECT_FALSE(scale.ClampOutput());
    EXPECT_EQ(BuiltIn::implementation::WhiteLevelScaleEffectData::AmountRatioDenominatorMinimum(), 1e-7f);
    const auto convert =
        rt::make<BuiltIn::implementation::SrgbToScRgbEffectData>().as<BuiltIn::SrgbToScRgbEffectData>();
    EXPECT_FALSE(convert.Invert());

    // Each own field on its own makes a clone unequal; a NaN luminance never equals anything.
    const auto differs = [](const IEffectData& record, auto change) {
        // The copy is checked equal before the change, so the inequality afterwards comes from
        // that one field.
        const auto copy = record.Clone();
        EXPECT_TRUE(copy.IsEqualTo(record, true));
        change(copy);
        EXPECT_FALSE(copy.IsEqualTo(record, true));
        // Reset returns the copy to the defaults, which equals the record only while the record
        // still has its own defaults. The differs calls therefore have to run before the setters
        // at the end of the test touch toneMap and scale.
        copy.Reset();
        EXPECT_TRUE(copy.IsEqualTo(record, true)) << "Reset loads the defaults";
    };
    using TM = BuiltIn::HdrToneMapEffectData;
    const auto tm = toneMap.as<IEffectData>();
    differs(tm, [](const IEffectData& r) { r.as<TM>().ToneMapEffectType(1); });
    differs(tm, [](const IEffectData& r) { r.as<TM>().InputMaxLuminance(1000); });
    differs(tm, [](const IEffectData& r) { r.as<TM>().OutputMaxLuminance(kNaN); });
    differs(tm, [](const IEffectData& r) { r.as<TM>().IsToneMapTargetHdr(true); });
    using WL = BuiltIn::WhiteLevelScaleEffectData;
    differs(scale.as<IEffectData>(), [](const IEffectData& r) { r.as<WL>().AmountRatio({1, 2}); });
    differs(scale.as<IEffectData>(), [](const IEffectData& r) { r.as<WL>().ClampOutput(true); });
    differs(convert.as<IEffectData>(),
            [](const IEffectData& r) { r.as<BuiltIn::SrgbToScRgbEffectData>().Invert(true); });

    toneMap.InputMaxLuminance(kNaN);
    EXPECT_TRUE(std::isnan(toneMap.InputMaxLuminance())) << "setters store what they are given";
    // The clone carries the same NaN, and NaN is unequal to itself, so even a faithful copy
    // compares unequal to its original.
    EXPECT_FALSE(tm.Clone().IsEqualTo(tm, true));
    // The record does not limit the ratio. Negative and NaN parts are dealt with only when the
    // realizer computes the factor.
    scale.AmountRatio({-1, kNaN});
    EXPECT_TRUE(std::isnan(scale.AmountRatio().Y));
}

TEST_F(HdrEffectsTest, SrgbToScRgbConvertsBothWaysOnOneKeptShaderEffect) {
    const auto data = rt::make<BuiltIn::implementation::SrgbToScRgbEffectData>().as<BuiltIn::SrgbToScRgbEffectData>();
    const auto realizer = FromTable<BuiltIn::implementation::SrgbToScRgbEffectRealizer>(data.as<IEffectData>());
    ASSERT_TRUE(realizer);
    const auto grey = Solid({0.5f, 0.5f, 0.5f, 1});
    const auto encoded = Apply(*realizer, data.as<IEffectData>(), grey);
    // The cache keeps the wrapper with its typed properties, while the caller gets the effect
    // inside it. The two are matched through IUnknown because that is the COM identity of an
    // object, whichever interface is at hand.
    const auto held = realizer->Slot().Cache().CachedOutput().as<Custom::SrgbToScRgbEffect>();
    EXPECT_FALSE(encoded.try_as<Custom::SrgbToScRgbEffect>()) << "the inner effect, not the wrapper";
    EXPECT_EQ(rt::IUnknown(held.Effect()), rt::IUnknown(encoded));
    EXPECT_TRUE(realizer->HasCachedRealizedEffect(encoded, false));
    // ((0.5 + 0.055) / 1.055) ^ 2.4
    const auto linear = Drawn(encoded)[0];
    EXPECT_NEAR(linear.r, 0.21404f, 1e-4f);
    EXPECT_NEAR(linear.a, 1, 1e-6f);

    // Another options object misses the prior-data cache but writes nothing and sets no source.
    const auto generation = Generation(encoded);
    EXPECT_EQ(Apply(*realizer, data.as<IEffectData>(), grey, FloatOptions()), encoded);
    EXPECT_EQ(Generation(encoded), generation);

    // The input is now the linear value found above, so the inverse has to come back to 0.5. The
    // record is changed in place, and held, fetched before the toggle, shows the new value.
    data.Invert(true);
    const auto linearGrey = Solid({0.21404f, 0.21404f, 0.21404f, 1});
    const auto decoded = Apply(*realizer, data.as<IEffectData>(), linearGrey);
    EXPECT_EQ(decoded, encoded) << "toggling Invert reuses the shader effect";
    EXPECT_TRUE(held.Invert());
    EXPECT_NEAR(Drawn(decoded)[0].g, 0.5f, 1e-4f);
}

TEST_F(HdrEffectsTest, WhiteLevelFactorsAreSafeAndTheMatrixIsWrittenOnlyWhenItChanges) {
    struct Case {
        // The factor is X / Y with Y raised to at least 1e-7 and the result not below 0. So {1, 0}
        // and {1, -3} both give 1 / 1e-7 = 1e7, {-1, 1} gives 0 and {3, 4} gives 0.75. A NaN in X
        // gives 0, and a NaN in Y counts as the minimum.
        Vector2 ratio;
        float factor;
    } const cases[] = {
        {{1, 1}, 1},  {{2, 1}, 2},    {{1, 0}, 1e7f},    {{1, -3}, 1e7f},
        {{-1, 1}, 0}, {{kNaN, 1}, 0}, {{1, kNaN}, 1e7f}, {{3, 4}, 0.75f},
    };
    const auto data =
        rt::make<BuiltIn::implementation::WhiteLevelScaleEffectData>().as<BuiltIn::WhiteLevelScaleEffectData>();
    const auto realizer = FromTable<BuiltIn::implementation::WhiteLevelScaleEffectRealizer>(data.as<IEffectData>());
    ASSERT_TRUE(realizer);
    const auto source = Solid({0.25f, 0.125f, 0.5f, 1});
    // One realizer takes all the cases in turn, so each row also shows that the kept effect's
    // matrix is brought up to date from the row before.
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.ratio.X << " / " << c.ratio.Y);
        data.AmountRatio(c.ratio);
        const auto effect = Apply(*realizer, data.as<IEffectData>(), source).as<ColorMatrixEffect>();
        const auto m = effect.ColorMatrix();
        // The factor sits on the three colour entries of the diagonal. M44 stays 1 and the offsets
        // in the fifth row stay 0, so alpha is unchanged and black stays black.
        EXPECT_FLOAT_EQ(m.M11, c.factor);
        EXPECT_EQ(m.M22, m.M11);
        EXPECT_EQ(m.M33, m.M11);
        EXPECT_EQ(m.M44, 1);
        EXPECT_EQ(m.M12 + m.M13 + m.M14 + m.M21 + m.M23 + m.M24 + m.M31 + m.M32 + m.M34 + m.M41 + m.M42 + m.M43, 0);
        EXPECT_EQ(m.M51 + m.M52 + m.M53 + m.M54, 0);
    }

    // The loop ended on 3/4, so the ratio is set again. Doubling takes (0.25, 0.125, 0.5) to (0.5,
    // 0.25, 1) and leaves alpha at 1.
    data.AmountRatio({2, 1});
    const auto doubled = Apply(*realizer, data.as<IEffectData>(), source);
    const auto p = Drawn(doubled)[0];
    EXPECT_NEAR(p.r, 0.5f, 1e-6f);
    EXPECT_NEAR(p.g, 0.25f, 1e-6f);
    EXPECT_NEAR(p.b, 1.0f, 1e-6f);
    EXPECT_NEAR(p.a, 1.0f, 1e-6f);

    // A record that differs only outside the factor (2/1 against 4/2) misses the prior-data
    // cache but writes no matrix; ClampOutput is written when it changes.
    const auto generation = Generation(doubled);
    data.AmountRatio({4, 2});
    EXPECT_EQ(Apply(*realizer, data.as<IEffectData>(), source), doubled);
    EXPECT_EQ(Generation(doubled), generation);
    // The matrix is still the one for factor 2, so the single step in the generation is the write
    // of ClampOutput alone.
    data.ClampOutput(true);
    Apply(*realizer, data.as<IEffectData>(), source);
    EXPECT_TRUE(doubled.as<ColorMatrixEffect>().ClampOutput());
    EXPECT_EQ(Generation(doubled), generation + 1);
}

// Both luminances are limited to 20000 before they are compared, and mapping runs only if the
// input is then above a positive output. 30000 and 25000 both become 20000, so that row passes the
// source through.
TEST_F(HdrEffectsTest, ToneMappingRunsOnlyForPositiveClampedLuminancesGoingDown) {
    struct Case {
        const char* what;
        // Type 0 selects the Reinhard shader effect and 1 the Win2D effect tested further down.
        // The other values tried here, 2 and -1, hand the source back even though 1000 to 100
        // would otherwise be mapped.
        std::int32_t type;
        float in, out;
        bool toneMaps;
        // The luminances expected on the effect after limiting. They stay 0 in rows that pass the
        // source through, where they are not read.
        float givenIn = 0, givenOut = 0;
    } const cases[] = {
        {"a new record", 0, 0, 0, false},
        {"equal", 0, 1000, 1000, false},
        {"both above 20000", 0, 30000, 25000, false},
        {"a NaN input counts as 20000", 0, kNaN, 100, true, 20000, 100},
        {"down", 0, 1000, 80, true, 1000, 80},
        {"output 0", 0, 1000, 0, false},
        {"negative output", 0, 1000, -5, false},
        {"up", 0, 100, 1000, false},
        {"type 2", 2, 1000, 100, false},
        {"type -1", -1, 1000, 100, false},
    };
    const auto data = rt::make<BuiltIn::implementation::HdrToneMapEffectData>().as<BuiltIn::HdrToneMapEffectData>();
    const auto realizer = FromTable<BuiltIn::implementation::HdrToneMapEffectRealizer>(data.as<IEffectData>());
    ASSERT_TRUE(realizer);
    const auto source = Solid({4, 2, 1, 1});
    // The order of the rows counts: "output 0" comes directly after "down", so a Reinhard effect
    // is in the cache when the source is passed through, and the check that it is dropped has
    // something to act on.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        data.ToneMapEffectType(c.type);
        data.InputMaxLuminance(c.in);
        data.OutputMaxLuminance(c.out);
        const auto result = Apply(*realizer, data.as<IEffectData>(), source);
        auto& cache = realizer->Slot().Cache();
        if (!c.toneMaps) {
            EXPECT_EQ(result, ICanvasImage(source));
            EXPECT_FALSE(cache.HoldsOutput()) << "the kept effect is dropped";
            continue;
        }
        ASSERT_TRUE(cache.HoldsOutput());
        const auto reinhard = cache.CachedOutput().as<Custom::ReinhardToneMapEffect>();
        EXPECT_EQ(rt::IUnknown(reinhard.Effect()), rt::IUnknown(result)) << "the inner effect is the image";
        EXPECT_FLOAT_EQ(reinhard.InputMaxLuminance(), c.givenIn);
        EXPECT_FLOAT_EQ(reinhard.OutputMaxLuminance(), c.givenOut);
    }
}

TEST_F(HdrEffectsTest, TheReinhardEffectIsKeptAndItsLuminancesWrittenOnlyWhenChanged) {
    const auto data = rt::make<BuiltIn::implementation::HdrToneMapEffectData>().as<BuiltIn::HdrToneMapEffectData>();
    data.InputMaxLuminance(1000);
    data.OutputMaxLuminance(80);
    // This realizer is made directly instead of through the table, since the table's entry for the
    // record is covered by the test above.
    const auto made = rt::make_self<BuiltIn::implementation::HdrToneMapEffectRealizer>();
    auto& realizer = *made;
    // 1000 nits (12.5 in scRGB) grey, and a dim grey.
    const auto source = canvas_test::FloatBitmap(CanvasDevice::GetSharedDevice(false), 2, 1,
                                                 {{12.5f, 12.5f, 12.5f, 1}, {0.25f, 0.25f, 0.25f, 1}});
    const auto first = Apply(realizer, data.as<IEffectData>(), source);
    const auto generation = Generation(first);
    EXPECT_EQ(Apply(realizer, data.as<IEffectData>(), source, FloatOptions()), first);
    EXPECT_EQ(Generation(first), generation) << "nothing written, no source set";
    const auto drawn = Drawn(first, 2, 1);
    // With y = 12.5, an input peak of 12.5 and an output peak of 1, the factor is (1 + 12.5 /
    // 156.25) / (1 + 12.5) = 1.08 / 13.5 = 0.08, and 12.5 * 0.08 = 1. For the dim grey it is
    // 1.0016 / 1.25, about 0.8013, which gives 0.2003 and explains the narrow bounds.
    EXPECT_NEAR(drawn[0].r, 1.0f, 1e-5f) << "the input peak ends at the 80-nit peak";
    EXPECT_LT(drawn[1].r, 0.25f) << "compressed below the input";
    EXPECT_GT(drawn[1].r, 0.2f);

    // The record's input stays at 1000, so only the output luminance differs from what the effect
    // holds, and the generation goes up by exactly one.
    data.OutputMaxLuminance(200);
    EXPECT_EQ(Apply(realizer, data.as<IEffectData>(), source), first);
    EXPECT_EQ(Generation(first), generation + 1) << "one property written";
}

TEST_F(HdrEffectsTest, Win2DToneMappingNeedsTheDeviceAndHasNoShaderFallback) {
    const auto data = rt::make<BuiltIn::implementation::HdrToneMapEffectData>().as<BuiltIn::HdrToneMapEffectData>();
    data.ToneMapEffectType(1);
    data.InputMaxLuminance(1000);
    data.OutputMaxLuminance(100);
    const auto source = Solid({4, 2, 1, 1});
    {
        graphics::DeviceProfile noToneMap;
        noToneMap.hdrToneMap = false;
        // The profile has to be in force when the device below is created, and the enclosing block
        // ends it again, so the second half of the test runs without it.
        graphics::ScopedDefaultDeviceProfile scoped(noToneMap);
        const DeviceWrapper unsupported = rt::make<OrvinellComponent::Win2DCore::implementation::DeviceWrapper>(
            CanvasDevice::CreateWithForceSoftwareRendererOption(false));
        const auto made = rt::make_self<BuiltIn::implementation::HdrToneMapEffectRealizer>();
        auto& realizer = *made;
        // A Reinhard effect kept from type 0 is dropped, not used instead.
        data.ToneMapEffectType(0);
        (void)realizer.ApplyEffectToImageSource(data.as<IEffectData>(), nullptr, source, unsupported, m_options, true,
                                                nullptr);
        // Makes sure a Reinhard effect really is kept before the type changes; otherwise the later
        // check for an empty cache would prove nothing.
        EXPECT_TRUE(realizer.Slot().Cache().HoldsOutput());
        data.ToneMapEffectType(1);
        // The device lacks the effect, so type 1 returns the source itself although 1000 to 100 is
        // a valid downward mapping. The null state shows that the realizer can run without one.
        EXPECT_EQ(realizer.ApplyEffectToImageSource(data.as<IEffectData>(), nullptr, source, unsupported, m_options,
                                                    true, nullptr),
                  ICanvasImage(source));
        EXPECT_FALSE(realizer.Slot().Cache().HoldsOutput());
    }
    // A device that claims the effect gets Win2D's HdrToneMapEffect, the kept Reinhard dropped.
    const auto made = rt::make_self<BuiltIn::implementation::HdrToneMapEffectRealizer>();
    auto& realizer = *made;
    data.ToneMapEffectType(0);
    (void)Apply(realizer, data.as<IEffectData>(), source);
    data.ToneMapEffectType(1);
    data.IsToneMapTargetHdr(true);
    // Type 0 ran just before, so this switch has a kept Reinhard effect to drop. The realizer has
    // one slot per kind of effect, and the checks show that filling one empties the other.
    const auto mapped = Apply(realizer, data.as<IEffectData>(), source);
    EXPECT_FALSE(realizer.Slot().Cache().HoldsOutput());
    const auto win2d = realizer.Win2DSlot().Cache().CachedOutput().as<BuiltIn::implementation::Win2DToneMap>();
    // Unlike the Reinhard slot, this cache holds the returned image itself, with no wrapper around
    // an inner effect.
    EXPECT_EQ(rt::IUnknown(win2d), rt::IUnknown(mapped));
    EXPECT_FLOAT_EQ(win2d.InputMaxLuminance(), 1000);
    EXPECT_FLOAT_EQ(win2d.OutputMaxLuminance(), 100);
    EXPECT_EQ(win2d.DisplayMode(), ::Microsoft::Graphics::Canvas::Effects::HdrToneMapEffectDisplayMode::Hdr);
    data.ToneMapEffectType(0);
    EXPECT_NE(Apply(realizer, data.as<IEffectData>(), source), ICanvasImage(source));
    EXPECT_FALSE(realizer.Win2DSlot().Cache().HoldsOutput()) << "and back to Reinhard";
}

// The extra effect's measurements, faked: each returns s_peak and is counted.
struct FakeMeasure {
    // The members are static because Measure is handed over as a function pointer and has no
    // object to count in. SetUp resets the count only, so a test that measures sets s_peak first.
    static inline int s_calls = 0;
    static inline float s_peak = 0;
    static OrvinellComponent::Images::ImageCharacteristicsData Measure(
        const DeviceWrapper&, const ICanvasImage&,
        const ::Microsoft::Graphics::Canvas::Effects::ColorManagementProfile&,
        ::Microsoft::Graphics::Canvas::CanvasColorSpace) {
        ++s_calls;
        auto data = rt::make<OrvinellComponent::Images::implementation::ImageCharacteristicsData>()
                        .as<OrvinellComponent::Images::ImageCharacteristicsData>();
        data.MaxLuminance(s_peak);
        return data;
    }
};

class HdrToneMapExtraTest : public HdrEffectsTest {
protected:
    using Realizer = BuiltIn::implementation::HdrToneMapExtraEffectRealizer;
    void SetUp() override {
        FakeMeasure::s_calls = 0;
        // The realizer is made here and not in a member initializer, so that ASSERT can stop the
        // test before a null pointer is used.
        m_made = FromTable<Realizer>(m_data.as<IEffectData>());
        ASSERT_TRUE(m_made);
        // Has to be in place before the first Realize, so that the peak comes from the fake and
        // the calls can be counted.
        m_made->m_measure = &FakeMeasure::Measure;
        // Apply begins a pass on every call. Having the state see m_source already here makes
        // those later calls the same image, so a peak set by the test between SetUp and Realize
        // survives.
        m_state.BeginProcessing(m_source);  // a new image resets the state, its peak too
    }
    ICanvasImage Realize(const EffectRealizerOptions& options = nullptr, bool keep = true) {
        return Apply(*m_made, m_data.as<IEffectData>(), m_source, options, keep);
    }
    // Whether the result is the source tone-mapped so that 1000-nit grey ends at `peak` (scRGB).
    bool ToneMapped(const ICanvasImage& result) const { return result != ICanvasImage(m_source); }

    const BuiltIn::HdrToneMapExtraEffectData m_data =
        rt::make<BuiltIn::implementation::HdrToneMapExtraEffectData>().as<BuiltIn::HdrToneMapExtraEffectData>();
    // scRGB counts 80 nits as 1, so 12.5 is 1000 nits.
    const CanvasBitmap m_source =
        canvas_test::SolidBitmap(CanvasDevice::GetSharedDevice(false), 1, 1, {12.5f, 12.5f, 12.5f, 1});
    Made<Realizer> m_made;
};

TEST_F(HdrToneMapExtraTest, TheOriginalImagesPeakIsTheDefaultInput) {
    EXPECT_EQ(m_data.InputLuminanceMode(), 1);
    EXPECT_EQ(m_data.InputMaxLuminance(), 80);
    EXPECT_EQ(m_data.OutputMaxLuminance(), 80);
    // Mode 1 takes the input peak from the state. The record's own 80 would not be above the
    // output of 80, so the mapping that follows can only come from this value.
    m_state.OriginalImageMaxLuminance(1000);
    const auto result = Realize();
    ASSERT_TRUE(ToneMapped(result));
    EXPECT_NEAR(Drawn(result)[0].r, 1.0f, 1e-5f) << "1000 nits onto the 80-nit peak";
    EXPECT_TRUE(m_made->HasCachedRealizedEffect(result, true)) << "the nested realizer's image";

    // The prior-data cache serves it while the original peak stays; a new peak realizes again.
    EXPECT_EQ(Realize(), result);
    EXPECT_FALSE(m_state.HaveAnyPriorEffectsChanged());
    m_state.OriginalImageMaxLuminance(500);
    // The same effect object comes back with its luminance updated, so identity alone cannot show
    // that work was done. The state's report of a change does.
    EXPECT_EQ(Realize(), result);
    EXPECT_TRUE(m_state.HaveAnyPriorEffectsChanged());

    // 0 or less counts as 80, which is not above the output.
    m_state.OriginalImageMaxLuminance(0);
    EXPECT_FALSE(ToneMapped(Realize()));
    m_state.OriginalImageMaxLuminance(-4);
    EXPECT_FALSE(ToneMapped(Realize()));
    // Without a state there is no original peak to read, so the input falls back to 80 as well and
    // the source comes back.
    EXPECT_FALSE(ToneMapped(m_made->ApplyEffectToImageSource(m_data.as<IEffectData>(), nullptr, m_source, m_device,
                                                             m_options, true, nullptr)))
        << "without a state";
    EXPECT_EQ(FakeMeasure::s_calls, 0);
}

TEST_F(HdrToneMapExtraTest, AMeasuredPeakIsReusedOnlyForTheSameImageWithNothingChangedBefore) {
    // Mode 0 measures the source it is given instead of using the original image's peak.
    m_data.InputLuminanceMode(0);
    FakeMeasure::s_peak = 1000;
    EXPECT_TRUE(ToneMapped(Realize()));
    EXPECT_EQ(FakeMeasure::s_calls, 1);
    EXPECT_TRUE(ToneMapped(Realize(FloatOptions()))) << "another options object misses the prior-data cache";
    EXPECT_EQ(FakeMeasure::s_calls, 1) << "but the measurement is reused";

    // Another source object measures again, and so does a one-shot realization, every time.
    const auto other = canvas_test::SolidBitmap(CanvasDevice::GetSharedDevice(false), 1, 1, {1, 1, 1, 1});
    (void)Apply(*m_made, m_data.as<IEffectData>(), other);
    // The count so far is one for m_source and one for the other bitmap. The two one-shot calls
    // below add one each, which makes 4.
    EXPECT_EQ(FakeMeasure::s_calls, 2);
    (void)Realize(nullptr, false);
    (void)Realize(nullptr, false);
    EXPECT_EQ(FakeMeasure::s_calls, 4);
    EXPECT_FALSE(m_made->HasCachedResources()) << "a one-shot realization forgets the measurement";

    // Nothing measured (-1) or an SDR peak: passed through, the nested output cleared.
    FakeMeasure::s_peak = -1;
    // These two calls are also one-shot, so each really measures the new s_peak instead of reusing
    // a stored one; the count rises to 6.
    EXPECT_FALSE(ToneMapped(Realize(nullptr, false)));
    FakeMeasure::s_peak = 80;
    EXPECT_FALSE(ToneMapped(Realize(nullptr, false)));
    EXPECT_EQ(FakeMeasure::s_calls, 6);

    // keep is true here and the source is the same, yet both calls measure. Reuse needs the
    // state's word that nothing before the effect changed, and there is no state to give it.
    for (int i = 0; i < 2; ++i)
        (void)m_made->ApplyEffectToImageSource(m_data.as<IEffectData>(), nullptr, m_source, m_device, FloatOptions(),
                                               true, nullptr);
    EXPECT_EQ(FakeMeasure::s_calls, 8) << "without a state nothing is reused";
}

TEST_F(HdrToneMapExtraTest, AChangeBeforeTheEffectMeasuresTheSameSourceAgain) {
    m_data.InputLuminanceMode(0);
    FakeMeasure::s_peak = 1000;
    const auto first = Realize();
    // The second pass is served from the cache, which proves that an output and a peak are stored
    // before the next step makes them stale.
    EXPECT_EQ(Realize(), first);
    EXPECT_EQ(FakeMeasure::s_calls, 1);

    // Same record, options and source object, but an effect before it changed: the stored
    // output and the stored peak both stand for an image that is no longer there.
    FakeMeasure::s_peak = 80;
    m_state.BeginProcessing(m_source);
    // The invalidation must follow BeginProcessing and belong to the same pass as the realization.
    // That is why the realizer is called directly below: Apply would begin a further pass in
    // between.
    m_state.InvalidatePriorEffects();
    ASSERT_TRUE(m_state.HavePriorEffectsChanged(m_data.as<IEffectData>().EffectInstanceId()));
    const auto again = m_made->ApplyEffectToImageSource(m_data.as<IEffectData>(), nullptr, m_source, m_device,
                                                        m_options, true, m_state);
    EXPECT_EQ(FakeMeasure::s_calls, 2);
    // Reusing the stored peak of 1000 would have mapped the image again. The fresh 80 is not above
    // the output of 80, so the source comes back.
    EXPECT_FALSE(ToneMapped(again)) << "the new peak is no longer above the output";
    EXPECT_TRUE(m_state.HaveAnyPriorEffectsChanged());
}

TEST_F(HdrToneMapExtraTest, OtherModesUseTheRecordsInputAndTheNestedRealizerClamps) {
    // A mode that is neither 0 nor 1 takes the input luminance from the record. Nothing is
    // measured and the state's peak is not consulted.
    m_data.InputLuminanceMode(5);
    m_data.InputMaxLuminance(4000);
    m_data.OutputMaxLuminance(400);
    const auto result = Realize();
    ASSERT_TRUE(ToneMapped(result));
    // 12.5 of a 50-unit input peak onto a 5-unit output peak, by the extended Reinhard curve on
    // luminance: k = (1 + y * out / in^2) / (1 + y / out).
    const float k = (1 + 12.5f * 5 / (50 * 50)) / (1 + 12.5f / 5);
    // In scRGB units the record's 4000 and 400 nits are 50 and 5. That makes k = 1.025 / 3.5,
    // about 0.2929, so 12.5 ends near 3.661.
    EXPECT_NEAR(Drawn(result)[0].r, 12.5f * k, 1e-4f);

    m_data.InputMaxLuminance(30000);
    m_data.OutputMaxLuminance(25000);
    EXPECT_FALSE(ToneMapped(Realize())) << "both clamp to 20000";
    EXPECT_EQ(FakeMeasure::s_calls, 0);
}

}  // namespace
