// The hue/saturation record with its adjustment list (deep copies, comparison), the realizer's
// four stages and seven shader slots, its lifecycle, and its pixels on a colour wheel.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "BuiltInRealizerTest.h"
#include "component/Effects/BuiltIn/HueSaturationEffectAdjustmentData.h"
#include "component/Effects/BuiltIn/HueSaturationEffectData.h"
#include "component/Effects/BuiltIn/HueSaturationEffectRealizer.h"

namespace {

using namespace effects_test;
namespace BuiltIn = OrvinellComponent::Effects::BuiltIn;
namespace Impl = BuiltIn::implementation;
using gfx::render::Pixel;
using Adjustment = BuiltIn::HueSaturationEffectAdjustmentData;
using ::Microsoft::Graphics::Canvas::Effects::ColorMatrixEffect;
using ::Microsoft::Graphics::Canvas::Effects::EffectHueColorSpace;
using ::Microsoft::Graphics::Canvas::Effects::HueToRgbEffect;
using ::Microsoft::Graphics::Canvas::Effects::RgbToHueEffect;
using ::Windows::Foundation::Numerics::Vector3;
using ::Windows::Foundation::Numerics::Vector4;
using Shader = OrvinellComponent::Effects::Custom::HueSaturationEffect;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Sets the three amounts only. The range keeps its defaults of -1, -1, 1, 1 around centre 0, the
// whole circle, so the adjustment applies to every hue unless a test narrows it.
Adjustment MakeAdjustment(double hue = 0, double saturation = 0, double lightness = 0) {
    const Adjustment a = rt::make<Impl::HueSaturationEffectAdjustmentData>();
    a.HueAmount(hue);
    a.SaturationAmount(saturation);
    a.LightnessAmount(lightness);
    return a;
}

::Windows::Foundation::Collections::IVectorView<Adjustment> List(std::vector<Adjustment> entries) {
    return rt::make_vector_view(std::move(entries));
}

// An empty argument gives a record with an empty list, not without one. Tests that need no list
// set Adjustments(nullptr) afterwards, because the two compare as different.
BuiltIn::HueSaturationEffectData MakeRecord(std::vector<Adjustment> entries) {
    const BuiltIn::HueSaturationEffectData data = rt::make<Impl::HueSaturationEffectData>();
    data.Adjustments(List(std::move(entries)));
    return data;
}

TEST(HueSaturationEffectData, AdjustmentDefaultsAndStatics) {
    const auto a = MakeAdjustment();
    EXPECT_EQ(a.ColorRange(), 65535u);
    EXPECT_EQ(a.UserValue(), 0u);
    EXPECT_EQ(a.HueRangeCenterHue(), 0);
    EXPECT_EQ(a.HueFeatherStart(), -1);
    EXPECT_EQ(a.HueStart(), -1);
    EXPECT_EQ(a.HueEnd(), 1);
    EXPECT_EQ(a.HueFeatherEnd(), 1);
    EXPECT_EQ(a.SaturationAmount(), 0);

    const Vector4 range = Impl::HueSaturationEffectData::DefaultHueRange();
    // The offsets are in half turns: 0.25 is 45 degrees, where the feather ends, and 0.0833 is 15
    // degrees, up to where the effect is full. Centres use whole turns instead, so 1/6 below is 60
    // degrees.
    EXPECT_EQ(range, (Vector4{-0.25f, -0.083333336f, 0.083333336f, 0.25f}));
    // Indices 0 to 5 are sixths of a turn, 0 to 300 degrees. The other values tried give 0, among
    // them 65535, which is the default ColorRange of an adjustment.
    struct Case {
        std::int32_t range;
        float centre;
    } const cases[] = {{0, 0},        {1, 1.0f / 6}, {2, 2.0f / 6}, {3, 0.5f}, {4, 4.0f / 6},
                       {5, 5.0f / 6}, {6, 0},        {65535, 0},    {-1, 0}};
    for (const auto& c : cases) EXPECT_EQ(Impl::HueSaturationEffectData::GetColorRangeCenterHue(c.range), c.centre);

    EXPECT_FALSE(a.try_as<IEffectData>()) << "an adjustment is no effect record";
    EXPECT_FALSE(Impl::HueSaturationEffectData::Default().Adjustments());
}

TEST(HueSaturationEffectData, AdjustmentsAreCopiedDeeplyAndComparedInOrder) {
    const auto first = MakeAdjustment(0.5), second = MakeAdjustment(0, 0.25);
    const auto record = MakeRecord({first, nullptr, second});
    const auto clone = record.as<IEffectData>().Clone().as<BuiltIn::HueSaturationEffectData>();
    const auto copied = clone.Adjustments();
    ASSERT_EQ(copied.Size(), 3u);
    EXPECT_NE(copied.GetAt(0), first);
    EXPECT_TRUE(copied.GetAt(0).IsEqualTo(first));
    EXPECT_FALSE(copied.GetAt(1)) << "a null entry stays null";
    EXPECT_TRUE(copied.GetAt(2).IsEqualTo(second));
    EXPECT_TRUE(clone.as<IEffectData>().IsEqualTo(record, true));
    // Adjustments can be edited through the list that holds them, so a clone sharing them would
    // change its original. The change also has to show in the comparison, which reads the entries
    // and not the list object.
    copied.GetAt(0).HueAmount(-0.5);
    EXPECT_EQ(first.HueAmount(), 0.5) << "the clone's adjustments are its own";
    EXPECT_FALSE(clone.as<IEffectData>().IsEqualTo(record, true));

    // Each row builds a record to compare with the three-entry one: first, null, second. Order,
    // length and the place of the null all count, while the identity of the entries does not, as
    // the row with clones shows.
    struct Case {
        const char* what;
        std::function<void(const BuiltIn::HueSaturationEffectData&)> set;
        bool equal;
    } const cases[] = {
        {"null and empty", [](const auto& r) { r.Adjustments(nullptr); }, false},
        {"swapped",
         [&](const auto& r) {
             r.Adjustments(List({second, nullptr, first}));
         },
         false},
        {"a null against an entry",
         [&](const auto& r) {
             // Only index 1 differs, with an entry where the record has null; the entries on
             // either side match.
             r.Adjustments(List({first, first, second}));
         },
         false},
        {"shorter",
         [&](const auto& r) {
             r.Adjustments(List({first, nullptr}));
         },
         false},
        {"equal copies",
         [&](const auto& r) {
             r.Adjustments(List({first.Clone(), nullptr, second.Clone()}));
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto other = MakeRecord({});
        c.set(other);
        EXPECT_EQ(other.as<IEffectData>().IsEqualTo(record, true), c.equal);
    }
    const auto empty = MakeRecord({}), none = MakeRecord({});
    none.Adjustments(nullptr);
    EXPECT_FALSE(empty.as<IEffectData>().IsEqualTo(none, true));
    // Two records without a list are equal, and cloning keeps the list null instead of making it
    // an empty one.
    EXPECT_TRUE(none.as<IEffectData>().IsEqualTo(none.as<IEffectData>().Clone(), true));

    // Loading a record from itself copies its list: still equal, with new adjustment objects.
    const auto before = record.Adjustments();
    // The reference copy is taken before Load, because afterwards the record's old contents are no
    // longer there to compare with.
    const auto reference = record.as<IEffectData>().Clone();
    record.as<IEffectData>().Load(record);
    EXPECT_NE(record.Adjustments(), before);
    EXPECT_NE(record.Adjustments().GetAt(0), first);
    EXPECT_TRUE(record.as<IEffectData>().IsEqualTo(reference, true));
}

class HueSaturationRealizerTest : public BuiltInRealizerTest {
protected:
    // One shader slot as plain values: the centre, the four range offsets in the order feather
    // start, start, end, feather end, and the hue, saturation and lightness amounts.
    struct Slot {
        float centre;
        Vector4 range;
        Vector3 change;
    };
    // An unused slot covers the whole circle but adds nothing. It is the zero change that makes it
    // harmless, not its range.
    static constexpr Slot kEmpty{0, {-1, -1, 1, 1}, {0, 0, 0}};

    // The graph of a realization that changes something: HSL to RGB over the shader over RGB to
    // HSL over the clamp over the source.
    struct Stages {
        // Starting from nullptr matters, since a default-constructed effect is a new object, as
        // ColorMatrixEffect() in a later test shows. StagesOf fills the members from the real
        // graph.
        HueToRgbEffect toRgb{nullptr};
        Shader shader{nullptr};
        RgbToHueEffect toHsl{nullptr};
        ColorMatrixEffect clamp{nullptr};
    };
    // Walks from the output back to the source and checks every link, so calling it and ignoring
    // the result is already a test of the graph. Each as<> also fails if the stage is of another
    // kind.
    Stages StagesOf(const ICanvasImage& output, const ICanvasImage& source) {
        Stages s;
        s.toRgb = output.as<HueToRgbEffect>();
        EXPECT_EQ(s.toRgb.SourceColorSpace(), EffectHueColorSpace::Hsl);
        // The graph holds the effect inside the shader wrapper, which cannot be turned back into
        // the wrapper. So the wrapper comes from the realizer's cache, and its inner effect is
        // matched with the source of the last stage.
        s.shader = m_made->ShaderSlot().Cache().CachedOutput().as<Shader>();
        EXPECT_EQ(rt::IUnknown(s.toRgb.Source()), rt::IUnknown(s.shader.Effect()));
        s.toHsl = s.shader.Source().as<RgbToHueEffect>();
        EXPECT_EQ(s.toHsl.OutputColorSpace(), EffectHueColorSpace::Hsl);
        s.clamp = s.toHsl.Source().as<ColorMatrixEffect>();
        EXPECT_TRUE(s.clamp.ClampOutput());
        EXPECT_EQ(rt::IUnknown(s.clamp.Source()), rt::IUnknown(source));
        return s;
    }

    // The shader has separately numbered properties for each slot; gathering them into an array
    // lets the tests loop over slots by index.
    static std::array<Slot, 7> SlotsOf(const Shader& s) {
        return {Slot{s.HueRangeCenterHue0(), s.HueRange0(), s.HslAdjust0()},
                Slot{s.HueRangeCenterHue1(), s.HueRange1(), s.HslAdjust1()},
                Slot{s.HueRangeCenterHue2(), s.HueRange2(), s.HslAdjust2()},
                Slot{s.HueRangeCenterHue3(), s.HueRange3(), s.HslAdjust3()},
                Slot{s.HueRangeCenterHue4(), s.HueRange4(), s.HslAdjust4()},
                Slot{s.HueRangeCenterHue5(), s.HueRange5(), s.HslAdjust5()},
                Slot{s.HueRangeCenterHue6(), s.HueRange6(), s.HslAdjust6()}};
    }
    static void ExpectSlot(const Slot& got, const Slot& expected) {
        EXPECT_EQ(got.centre, expected.centre);
        EXPECT_EQ(got.range, expected.range);
        EXPECT_EQ(got.change, expected.change);
    }

    const rt::com_ptr<Impl::HueSaturationEffectRealizer> m_made = rt::make_self<Impl::HueSaturationEffectRealizer>();
    // The second pixel lies outside 0 to 1 on purpose, so that the clamp has something to do.
    const CanvasBitmap m_source = Row({{0.25f, 0.5f, 0.75f, 1}, {1.5f, -0.2f, 0.5f, 1}});
};

TEST_F(HueSaturationRealizerTest, NothingToChangeLeavesTheClampAlone) {
    EXPECT_FALSE(m_made->HasCachedResources());
    EXPECT_FALSE(m_made->HasCachedRealizedEffect(m_source, false));
    EXPECT_TRUE(m_made->CanRealizeEffectData(nullptr));

    // No list, and a list whose amounts are all 0 whatever their ranges.
    auto zero = MakeAdjustment();
    // Narrowing the range alone must not count as a change; what decides whether the shader is
    // needed are the amounts.
    zero.HueStart(0.3);
    const auto none = MakeRecord({});
    none.Adjustments(nullptr);
    // The same realizer takes both records, so the second pass starts with a clamp already kept.
    for (const auto& data : {none, MakeRecord({zero, nullptr})}) {
        const auto output = Apply(*m_made, data.as<IEffectData>(), m_source);
        const auto clamp = output.as<ColorMatrixEffect>();
        EXPECT_TRUE(clamp.ClampOutput());
        EXPECT_EQ(clamp.ColorMatrix(), ColorMatrixEffect().ColorMatrix()) << "the identity";
        EXPECT_EQ(rt::IUnknown(clamp.Source()), rt::IUnknown(m_source));
        const auto p = Drawn(output, 2);
        EXPECT_NEAR(p[0].g, 0.5f, 1e-6);
        // Red 1.5 is cut to 1 and green -0.2 to 0, while the first pixel, already in range, passes
        // through unchanged.
        EXPECT_EQ(p[1].r, 1);
        EXPECT_EQ(p[1].g, 0);
        EXPECT_TRUE(m_made->HasCachedRealizedEffect(output, false));
        EXPECT_TRUE(m_made->HasCachedResources());
    }
    (void)Apply(*m_made, MakeRecord({zero}).as<IEffectData>(), m_source, false);
    EXPECT_FALSE(m_made->HasCachedResources());
}

TEST_F(HueSaturationRealizerTest, SlotsTakeTheFirstSevenEntriesByIndex) {
    const auto data = MakeRecord({MakeAdjustment(0.5)});
    StagesOf(Apply(*m_made, data.as<IEffectData>(), m_source), m_source);
    auto slots = SlotsOf(m_made->ShaderSlot().Cache().CachedOutput().as<Shader>());
    ExpectSlot(slots[0], {0, {-1, -1, 1, 1}, {0.5f, 0, 0}});
    for (int i = 1; i < 7; ++i) ExpectSlot(slots[i], kEmpty);

    // Only the eighth entry changes anything: the graph is built, the eighth is not rendered.
    std::vector<Adjustment> eight;
    for (int i = 0; i < 7; ++i) {
        eight.push_back(MakeAdjustment());
        // The distinct centres, 0 to 0.6, make it visible which entry went into which slot,
        // although none of the first seven has an amount.
        eight.back().HueRangeCenterHue(0.1 * i);
    }
    // The check for a change looks past the seventh entry, so this one causes the shader to be
    // used, yet there is no slot for it. That is why the loop below finds zero changes throughout.
    eight.push_back(MakeAdjustment(0, 0, 0.5));
    data.Adjustments(List(eight));
    StagesOf(Apply(*m_made, data.as<IEffectData>(), m_source), m_source);
    slots = SlotsOf(m_made->ShaderSlot().Cache().CachedOutput().as<Shader>());
    for (int i = 0; i < 7; ++i) ExpectSlot(slots[i], {float(0.1 * i), {-1, -1, 1, 1}, {0, 0, 0}});

    // A null entry leaves its slot empty and moves nothing forward; values are limited.
    auto a = MakeAdjustment(2, -3, kNaN);
    // Amounts and offsets are limited to -1 to 1 and centres to 0 to 1, and NaN ends at the upper
    // limit. So the amounts 2, -3 and NaN become 1, -1 and 1, the centre 1.5 becomes 1, and a NaN
    // HueStart becomes 1.
    a.HueRangeCenterHue(1.5);
    a.HueFeatherStart(-3);
    a.HueStart(kNaN);
    auto b = MakeAdjustment(0.25);
    b.HueRangeCenterHue(-0.2);
    b.HueFeatherEnd(kNaN);
    auto c = MakeAdjustment(0.1);
    c.HueRangeCenterHue(kNaN);
    data.Adjustments(List({a, nullptr, b, c}));
    StagesOf(Apply(*m_made, data.as<IEffectData>(), m_source), m_source);
    slots = SlotsOf(m_made->ShaderSlot().Cache().CachedOutput().as<Shader>());
    ExpectSlot(slots[0], {1, {-1, 1, 1, 1}, {1, -1, 1}});
    ExpectSlot(slots[1], kEmpty);
    // This is b at its own index 2. Its centre of -0.2 is raised to 0, and its NaN feather end
    // becomes 1, the same as the default.
    ExpectSlot(slots[2], {0, {-1, -1, 1, 1}, {0.25f, 0, 0}});
    ExpectSlot(slots[3], {1, {-1, -1, 1, 1}, {0.1f, 0, 0}});
    for (int i = 4; i < 7; ++i) ExpectSlot(slots[i], kEmpty);

    // A NaN amount counts as a change.
    data.Adjustments(List({MakeAdjustment(kNaN)}));
    // StagesOf passes only if the whole graph was built. Treating NaN as no change would have
    // returned the bare clamp and failed its first cast.
    StagesOf(Apply(*m_made, data.as<IEffectData>(), m_source), m_source);
}

TEST_F(HueSaturationRealizerTest, AmountsFallingToZeroKeepTheShaderAndCloseTheConversions) {
    // The adjustment is kept in a variable so that it can be edited later through the list,
    // without setting a new list on the record.
    const auto adjustment = MakeAdjustment(0.5);
    const auto data = MakeRecord({adjustment});
    const auto first = Apply(*m_made, data.as<IEffectData>(), m_source);
    const auto stages = StagesOf(first, m_source);
    const auto generation = Generation(stages.shader.Effect());
    EXPECT_EQ(Apply(*m_made, data.as<IEffectData>(), m_source), first);
    EXPECT_FALSE(Changed());
    EXPECT_EQ(Generation(stages.shader.Effect()), generation) << "nothing written the second time";

    // A change inside the list misses the prior output (the stored clone has copies).
    adjustment.HueAmount(0);
    // The output is now the clamp that used to be the first stage, still the same object. The two
    // conversions around the shader are closed, whereas the shader is kept without a source so
    // that it can be used again.
    const auto clamped = Apply(*m_made, data.as<IEffectData>(), m_source);
    EXPECT_TRUE(Changed());
    EXPECT_EQ(clamped, stages.clamp);
    EXPECT_EQ(CodeOf([&] { (void)stages.toRgb.SourceColorSpace(); }), RO_E_CLOSED);
    EXPECT_EQ(CodeOf([&] { (void)stages.toHsl.OutputColorSpace(); }), RO_E_CLOSED);
    EXPECT_FALSE(stages.shader.Source()) << "the kept shader lets the image go";
    EXPECT_EQ(m_made->ShaderSlot().Cache().CachedOutput().as<Shader>(), stages.shader);

    // Rising again: new conversions around the same shader, attached again.
    adjustment.SaturationAmount(-1);
    // Any nonzero amount brings the graph back; here it is saturation, with the hue still 0. The
    // shader and the clamp are the old objects and the conversions are new ones, so outputs from
    // before must not be expected to return.
    const auto again = StagesOf(Apply(*m_made, data.as<IEffectData>(), m_source), m_source);
    EXPECT_EQ(again.shader, stages.shader);
    EXPECT_NE(again.toRgb, stages.toRgb);
    EXPECT_EQ(again.clamp, stages.clamp);
}

TEST_F(HueSaturationRealizerTest, ClearsReleaseInputsAndCloseWhenAsked) {
    const auto data = MakeRecord({MakeAdjustment(0.5)});
    const auto output = Apply(*m_made, data.as<IEffectData>(), m_source);
    const auto stages = StagesOf(output, m_source);
    // Inner stages count as the realizer's own effects too, not just the output it handed out. The
    // shader is recognised by its inner effect, which is what the graph contains.
    EXPECT_TRUE(m_made->HasCachedRealizedEffect(stages.shader.Effect(), false));
    EXPECT_TRUE(m_made->HasCachedRealizedEffect(stages.clamp, false));

    // Detaches all four stages but neither closes nor forgets them, so HasCachedResources stays
    // true and the next pass returns the same output object.
    m_made->ClearOutputSource();
    EXPECT_FALSE(stages.clamp.Source()) << "no stage holds the source";
    EXPECT_FALSE(stages.toHsl.Source());
    EXPECT_FALSE(stages.shader.Source());
    EXPECT_FALSE(stages.toRgb.Source());
    EXPECT_TRUE(m_made->HasCachedResources());
    const auto again = Apply(*m_made, data.as<IEffectData>(), m_source);
    EXPECT_EQ(again, output) << "the kept stages are attached again";
    StagesOf(again, m_source);

    // Forgotten without closing: the output handed out still draws.
    m_made->ClearOutput(false);
    // With false, ownership passes to whoever still holds the output. It keeps its source and can
    // be drawn, and the realizer builds a new graph next time.
    EXPECT_FALSE(m_made->HasCachedResources());
    EXPECT_EQ(Drawn(output, 2).size(), 2u);
    const auto fresh = Apply(*m_made, data.as<IEffectData>(), m_source);
    EXPECT_NE(fresh, output);
    const auto kept = StagesOf(fresh, m_source);
    // With true the kept effects are closed even though the test still refers to them, so a caller
    // that draws the output later must not ask for this.
    m_made->ClearOutput(true);
    EXPECT_FALSE(m_made->HasCachedResources());
    for (const auto& closed : std::initializer_list<rt::IInspectable>{kept.toRgb, kept.toHsl, kept.clamp}) {
        // Any property read would do as a probe; on a closed effect it fails with RO_E_CLOSED.
        EXPECT_EQ(
            CodeOf([&] { (void)closed.as<::Microsoft::Graphics::Canvas::Effects::ICanvasEffect>().BufferPrecision(); }),
            RO_E_CLOSED);
    }

    // A record of another kind clears and hands the source back.
    (void)Apply(*m_made, data.as<IEffectData>(), m_source);
    EXPECT_EQ(Apply(*m_made, Gamma().as<IEffectData>(), m_source), m_source);
    EXPECT_FALSE(m_made->HasCachedResources());
}

// Red, yellow, green, cyan, blue and magenta at full saturation and half lightness.
const std::vector<Pixel> kWheel = {{1, 0, 0, 1}, {1, 1, 0, 1}, {0, 1, 0, 1}, {0, 1, 1, 1}, {0, 0, 1, 1}, {1, 0, 1, 1}};

TEST_F(HueSaturationRealizerTest, EachColourRangeOnAColourWheel) {
    // The default range reaches 45 degrees either side of its centre, so the neighbours, 60
    // degrees away, stay as they are; the colour in range loses its saturation: grey (0.5).
    const auto wheel = Row(kWheel);
    // The range index doubles as the index into kWheel, because both step through the circle in
    // sixths of a turn from red. Range 2, for example, is centred on 1/3, and kWheel[2] is green.
    for (std::int32_t range = 0; range < 6; ++range) {
        SCOPED_TRACE(range);
        const Vector4 offsets = Impl::HueSaturationEffectData::DefaultHueRange();
        // Saturation -1 removes all colour. Each wheel colour has lightness (1 + 0) / 2 = 0.5, so
        // the one in range turns into grey 0.5.
        auto a = MakeAdjustment(0, -1, 0);
        a.ColorRange(std::uint32_t(range));
        a.HueRangeCenterHue(Impl::HueSaturationEffectData::GetColorRangeCenterHue(range));
        a.HueFeatherStart(offsets.X), a.HueStart(offsets.Y), a.HueEnd(offsets.Z), a.HueFeatherEnd(offsets.W);
        const auto drawn = Drawn(Apply(*m_made, MakeRecord({a}).as<IEffectData>(), wheel), int(kWheel.size()));
        for (std::size_t i = 0; i < kWheel.size(); ++i) {
            SCOPED_TRACE(i);
            // Exactly one colour may change. For range 0 this also covers the wrap at red:
            // magenta, at 300 degrees, is 60 degrees away on the other side and must stay as it
            // is.
            const Pixel expected = int(i) == range ? Pixel{0.5f, 0.5f, 0.5f, 1} : kWheel[i];
            EXPECT_NEAR(drawn[i].r, expected.r, 1e-5);
            EXPECT_NEAR(drawn[i].g, expected.g, 1e-5);
            EXPECT_NEAR(drawn[i].b, expected.b, 1e-5);
        }
    }
}

TEST_F(HueSaturationRealizerTest, HueSaturationAndLightnessPixels) {
    // HSL of each input worked out by hand; a whole-circle range unless given.
    struct Case {
        const char* what;
        Pixel in;
        // Hue is counted in half turns, so 2/3 is 120 degrees and takes red to green. Positive
        // lightness moves L that share of the way to 1 and negative the same way to 0: from 0.5,
        // an amount of 0.5 gives 0.75 and -0.5 gives 0.25.
        double hue, saturation, lightness;
        Pixel out;
        // The centre is in whole turns and the range in half turns. The row that lies outside has
        // a range ending at 0.2, or 36 degrees from red, while its blue is 120 degrees away, so
        // none of its three amounts has an effect.
        double centre = 0;
        Vector4 range{-1, -1, 1, 1};
    } const cases[] = {
        {"a third of a turn takes red to green", {1, 0, 0, 1}, 2.0 / 3, 0, 0, {0, 1, 0, 1}},
        {"and back", {0, 1, 0, 1}, -2.0 / 3, 0, 0, {1, 0, 0, 1}},
        {"saturation -1 is grey", {0.8f, 0.4f, 0.2f, 1}, 0, -1, 0, {0.5f, 0.5f, 0.5f, 1}},
        // HSL (0, 1, 0.5) lightened by half: L 0.75 keeping the chroma's share, (1, 0.5, 0.5).
        {"lighter red", {1, 0, 0, 1}, 0, 0, 0.5, {1, 0.5f, 0.5f, 1}},
        {"darker red", {1, 0, 0, 1}, 0, 0, -0.5, {0.5f, 0, 0, 1}},
        // Hue 150 degrees, 30 from green's centre: half way down the feather, so half the
        // saturation goes: HSL (150, 0.5, 0.5) is (0.25, 0.75, 0.5).
        {"on the feather",
         {0, 1, 0.5f, 1},
         0,
         -1,
         0,
         {0.25f, 0.75f, 0.5f, 1},
         1.0 / 3,
         Impl::HueSaturationEffectData::DefaultHueRange()},
        {"outside every range", {0, 0, 1, 1}, 0.5, -1, 0.5, {0, 0, 1, 1}, 0, {-0.2f, -0.1f, 0.1f, 0.2f}},
        {"out-of-range values are clamped first", {1.5f, -0.5f, 0, 1}, 2.0 / 3, 0, 0, {0, 1, 0, 1}},
    };
    // All rows run through one realizer with a new record and a new source each, so a value left
    // over from the row before would show in the pixels.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto a = MakeAdjustment(c.hue, c.saturation, c.lightness);
        a.HueRangeCenterHue(c.centre);
        a.HueFeatherStart(c.range.X), a.HueStart(c.range.Y), a.HueEnd(c.range.Z), a.HueFeatherEnd(c.range.W);
        // The clamp comes before the conversion to HSL. The last row's (1.5, -0.5, 0) therefore
        // becomes pure red first, and the turn by 120 degrees then lands exactly on green.
        const auto p = Drawn(Apply(*m_made, MakeRecord({a}).as<IEffectData>(), Row({c.in})), 1)[0];
        EXPECT_NEAR(p.r, c.out.r, 1e-5);
        EXPECT_NEAR(p.g, c.out.g, 1e-5);
        EXPECT_NEAR(p.b, c.out.b, 1e-5);
        // Alpha takes no part in the HSL conversions or the adjustment, so it is compared exactly
        // and not within a tolerance.
        EXPECT_EQ(p.a, 1);
    }
}

}  // namespace
