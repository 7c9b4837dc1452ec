// The built-in record/realizer pairs over one table of kinds (statics, clone, equality, reset,
// the realizer table), then Contrast and Exposure through a real draw.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "EffectsTestSupport.h"
#include "component/Effects/BuiltIn/ContrastEffectData.h"
#include "component/Effects/BuiltIn/ContrastEffectRealizer.h"
#include "component/Effects/BuiltIn/ExposureEffectData.h"
#include "component/Effects/BuiltIn/ExposureEffectRealizer.h"
#include "component/Effects/Combined/EffectRealizerTable.h"
#include "component/module/Module.h"
#include "tests/platform/graphics/canvas/CanvasTestUtil.h"

namespace {

using namespace effects_test;
namespace BuiltIn = OrvinellComponent::Effects::BuiltIn;
namespace Impl = BuiltIn::implementation;
using Combined::EffectRealizerTable;
using gfx::render::Pixel;
using ::Microsoft::Graphics::Canvas::Effects::ColorMatrixEffect;
using ::Microsoft::Graphics::Canvas::Effects::ContrastEffect;
using ::Microsoft::Graphics::Canvas::Effects::ExposureEffect;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

using Change = std::function<void(const IEffectData&)>;

// One kind: its class name, type id, published range of its first clamped property, and one
// change per own property (the last one stores a NaN).
struct Kind {
    const char16_t* dataClass;
    rt::guid effectTypeId;
    std::function<std::pair<double, double>(const rt::IInspectable& statics)> range;
    std::pair<double, double> expectedRange;
    std::vector<Change> changes;
    // Stores a value far outside the range and says whether the getter gives it back.
    std::function<bool(const IEffectData&)> keepsOutOfRange;
};

// A kind whose Amount publishes both bounds: its other properties' changes, then a NaN Amount.
template <typename Data, typename Statics>
Kind AmountKind(const char16_t* dataClass, std::pair<double, double> range, std::vector<Change> changes) {
    using Record = typename Data::class_type;
    changes.push_back([](const IEffectData& r) { r.as<Record>().Amount(kNaN); });
    return {dataClass,
            Data::kEffectTypeId,
            [](const rt::IInspectable& s) {
                const auto statics = s.as<Statics>();
                return std::pair(statics.MinAmount(), statics.MaxAmount());
            },
            range,
            std::move(changes),
            [](const IEffectData& r) {
                r.as<Record>().Amount(-7.5);
                return r.as<Record>().Amount() == -7.5;
            }};
}

std::vector<Kind> Kinds() {
    return {
        AmountKind<Impl::ContrastEffectData, BuiltIn::IContrastEffectDataStatics>(
            u"OrvinellComponent.Effects.BuiltIn.ContrastEffectData", {-1, 1},
            {[](const IEffectData& r) { r.as<BuiltIn::ContrastEffectData>().ClampInput(false); }}),
        AmountKind<Impl::ExposureEffectData, BuiltIn::IExposureEffectDataStatics>(
            u"OrvinellComponent.Effects.BuiltIn.ExposureEffectData", {-1, 1},
            {[](const IEffectData& r) { r.as<BuiltIn::ExposureEffectData>().ClampOutput(true); }}),
    };
}

TEST(BuiltInEffectKinds, EveryKindActivatesByNameAndFollowsTheRecordContract) {
    for (const Kind& kind : Kinds()) {
        SCOPED_TRACE(::testing::Message() << rt::to_string(kind.dataClass));
        void* raw = OrvinellComponent::module::GetActivationFactoryForClass(kind.dataClass);
        ASSERT_TRUE(raw);
        const ::Windows::Foundation::IActivationFactory factory(raw, rt::take_ownership);
        EXPECT_EQ(kind.range(factory), kind.expectedRange);

        const auto record = factory.ActivateInstance().as<IEffectData>();
        EXPECT_EQ(record.EffectTypeId(), kind.effectTypeId);
        EXPECT_NE(record.EffectInstanceId(), 0u);
        EXPECT_FALSE(record.CanHaveAssets(true));
        EXPECT_TRUE(record.CanHaveEffectMask());
        EXPECT_FALSE(record.GetChildren());
        EXPECT_FALSE(record.GetAssetFiles());

        // Each own property on its own makes a clone unequal, and Reset brings it back.
        for (std::size_t i = 0; i < kind.changes.size(); ++i) {
            SCOPED_TRACE(i);
            const auto copy = record.Clone();
            EXPECT_NE(copy.EffectInstanceId(), record.EffectInstanceId());
            EXPECT_TRUE(copy.IsEqualTo(record, true));
            kind.changes[i](copy);
            EXPECT_FALSE(copy.IsEqualTo(record, true));
            copy.Reset();
            EXPECT_TRUE(copy.IsEqualTo(record, true));
        }
        const auto withNaN = record.Clone();
        kind.changes.back()(withNaN);
        EXPECT_FALSE(withNaN.Clone().IsEqualTo(withNaN, true)) << "a NaN equals nothing";
        EXPECT_FALSE(withNaN.IsEqualTo(withNaN, true));
        const auto outside = record.Clone();
        EXPECT_TRUE(kind.keepsOutOfRange(outside)) << "records store what they are given";

        // The realizer table answers for the type id with a realizer of this kind only.
        const auto create = EffectRealizerTable::Find(kind.effectTypeId);
        ASSERT_TRUE(create);
        const auto realizer = create();
        EXPECT_TRUE(realizer.CanRealizeEffectData(record));
        EXPECT_TRUE(realizer.CanRealizeEffectData(nullptr));
        EXPECT_FALSE(realizer.CanRealizeEffectData(Gamma().as<IEffectData>()));
        for (const Kind& other : Kinds()) {
            if (other.effectTypeId == kind.effectTypeId) continue;
            const ::Windows::Foundation::IActivationFactory otherFactory(
                OrvinellComponent::module::GetActivationFactoryForClass(other.dataClass), rt::take_ownership);
            EXPECT_FALSE(realizer.CanRealizeEffectData(otherFactory.ActivateInstance().as<IEffectData>()));
        }
    }
}

TEST(BuiltInEffectKinds, DefaultIsSharedAndCreateMakesFreshRecords) {
    const auto shared = Impl::ContrastEffectData::Default();
    EXPECT_EQ(Impl::ContrastEffectData::Default(), shared);
    const auto made = Impl::ContrastEffectData::Create();
    EXPECT_NE(made, shared.as<IEffectData>());
    EXPECT_TRUE(made.IsEqualTo(shared.as<IEffectData>(), true));
    // Reset copies what the shared default holds at that moment.
    shared.Amount(0.5);
    made.Reset();
    EXPECT_EQ(made.as<BuiltIn::ContrastEffectData>().Amount(), 0.5);
    shared.Amount(0);
    EXPECT_TRUE(Impl::ExposureEffectRealizer::Create().as<BuiltIn::IExposureEffectRealizer>());
}

class ToneEffectsTest : public ::testing::Test {
protected:
    ToneEffectsTest() {
        m_options.BufferPrecision(::Microsoft::Graphics::Canvas::CanvasBufferPrecision::Precision32Float);
    }

    template <typename Realizer>
    ICanvasImage Apply(Realizer& realizer, const IEffectData& data, const ICanvasImage& source, bool keep = true) {
        m_state.BeginProcessing(source);
        return realizer.ApplyEffectToImageSource(data, nullptr, source, m_device, m_options, keep, m_state);
    }

    // Whether the last realization reported a change.
    bool Changed() const { return m_state.HaveAnyPriorEffectsChanged(); }

    static std::vector<Pixel> Drawn(const ICanvasImage& image, int w) {
        const auto target = canvas_test::FloatTarget(CanvasDevice::GetSharedDevice(false), w, 1);
        {
            auto session = target.CreateDrawingSession();
            session.Clear({0, 0, 0, 0});
            session.DrawImage(image);
            session.Close();
        }
        return canvas_test::ReadFloats(target);
    }

    static CanvasBitmap Row(const std::vector<Pixel>& pixels) {
        return canvas_test::FloatBitmap(CanvasDevice::GetSharedDevice(false), int(pixels.size()), 1, pixels);
    }

    const OrvinellComponent::Win2DCore::DeviceWrapper m_device = Device();
    const EffectRealizerOptions m_options = Options();
    const ImageProcessingState m_state = rt::make<implementation::ImageProcessingState>();
};

TEST_F(ToneEffectsTest, ContrastClampsItsAmountAndWritesOnlyWhatChanged) {
    const auto data = rt::make<Impl::ContrastEffectData>().as<BuiltIn::ContrastEffectData>();
    const auto record = data.as<IEffectData>();
    const auto made = rt::make_self<Impl::ContrastEffectRealizer>();
    const auto source = Row({{0.25f, 0.5f, 0.75f, 1}});

    const auto first = Apply(*made, record, source);
    const auto effect = first.as<ContrastEffect>();
    EXPECT_EQ(effect.Contrast(), 0);
    EXPECT_TRUE(effect.ClampSource());
    EXPECT_TRUE(Changed());
    EXPECT_EQ(Apply(*made, record, source), first);
    EXPECT_FALSE(Changed()) << "an unchanged record reuses the prior output";

    struct Case {
        double amount;
        float written;
    } const cases[] = {{5, 1}, {-3, -1}, {kNaN, 1}, {0.25, 0.25f}, {-1.5, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.amount);
        data.Amount(c.amount);
        const auto generation = Generation(first);
        EXPECT_EQ(Apply(*made, record, source), first) << "the Win2D effect is reused";
        EXPECT_TRUE(Changed());
        EXPECT_EQ(effect.Contrast(), c.written);
        EXPECT_EQ(Generation(first), generation + 1) << "one property written";
        EXPECT_TRUE(effect.ClampSource()) << "only the changed property is written";
    }
    // A NaN after 5 writes nothing: both realize to 1.
    data.Amount(5);
    Apply(*made, record, source);
    const auto generation = Generation(first);
    data.Amount(kNaN);
    Apply(*made, record, source);
    EXPECT_TRUE(Changed()) << "a NaN record misses every time";
    EXPECT_EQ(Generation(first), generation);

    data.ClampInput(false);
    Apply(*made, record, source);
    EXPECT_FALSE(effect.ClampSource());
    EXPECT_EQ(effect.Contrast(), 1);
    EXPECT_EQ(Generation(first), generation + 1);
}

TEST_F(ToneEffectsTest, ContrastPixelsFollowTheTwoQuadratics) {
    // c' = c ((1 - k) + 2k c) below 1/2, mirrored about (1/2, 1/2) above it.
    const auto curve = [](double c, double k) {
        const auto lower = [k](double x) { return x * ((1 - k) + 2 * k * x); };
        return c <= 0.5 ? lower(c) : 1 - lower(1 - c);
    };
    const std::vector<Pixel> pixels = {{0.1f, 0.25f, 0.4f, 1}, {0.5f, 0.6f, 0.9f, 1}};
    const auto data = rt::make<Impl::ContrastEffectData>().as<BuiltIn::ContrastEffectData>();
    const auto made = rt::make_self<Impl::ContrastEffectRealizer>();
    for (const double amount : {-1.0, -0.5, 0.0, 0.5, 1.0, 3.0}) {
        SCOPED_TRACE(amount);
        data.Amount(amount);
        const double k = std::min(amount, 1.0);
        const auto drawn = Drawn(Apply(*made, data.as<IEffectData>(), Row(pixels)), 2);
        for (std::size_t i = 0; i < pixels.size(); ++i) {
            EXPECT_NEAR(drawn[i].r, curve(pixels[i].r, k), 1e-5);
            EXPECT_NEAR(drawn[i].g, curve(pixels[i].g, k), 1e-5);
            EXPECT_NEAR(drawn[i].b, curve(pixels[i].b, k), 1e-5);
            EXPECT_NEAR(drawn[i].a, 1, 1e-6);
        }
    }
    // Extended range: clamped to [0, 1] first unless ClampInput is off.
    data.Amount(0);
    EXPECT_NEAR(Drawn(Apply(*made, data.as<IEffectData>(), Row({{1.5f, -0.5f, 0.5f, 1}})), 1)[0].r, 1, 1e-6);
}

TEST_F(ToneEffectsTest, ExposureScalesByStopsAndClampsThroughAKeptColorMatrix) {
    const auto data = rt::make<Impl::ExposureEffectData>().as<BuiltIn::ExposureEffectData>();
    const auto record = data.as<IEffectData>();
    const auto made = rt::make_self<Impl::ExposureEffectRealizer>();
    const auto source = Row({{0.25f, 0.125f, 0.5f, 1}});

    struct Case {
        double amount;
        float written;
    } const cases[] = {{0.25, 0.5f}, {1.5, 2}, {kNaN, 2}, {-4, -2}, {0, 0}};
    ICanvasImage first;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.amount);
        data.Amount(c.amount);
        const auto output = Apply(*made, record, source);
        if (!first) first = output;
        EXPECT_EQ(output, first) << "the ExposureEffect itself while ClampOutput is off";
        EXPECT_EQ(output.as<ExposureEffect>().Exposure(), c.written);
    }

    // Two stops up: 0.5 becomes 2, kept unless clamped.
    data.Amount(1);
    EXPECT_NEAR(Drawn(Apply(*made, record, source), 1)[0].b, 2, 1e-6);
    data.ClampOutput(true);
    const auto clamped = Apply(*made, record, source);
    const auto matrix = clamped.as<ColorMatrixEffect>();
    EXPECT_TRUE(matrix.ClampOutput());
    EXPECT_EQ(rt::IUnknown(matrix.Source()), rt::IUnknown(first));
    const auto p = Drawn(clamped, 1)[0];
    EXPECT_NEAR(p.r, 1, 1e-6);
    EXPECT_NEAR(p.g, 0.5, 1e-6);
    EXPECT_NEAR(p.b, 1, 1e-6);
    EXPECT_TRUE(made->HasCachedRealizedEffect(first, false));
    EXPECT_TRUE(made->HasCachedRealizedEffect(clamped, false));

    // Off again closes the colour matrix; on again makes a new one.
    data.ClampOutput(false);
    EXPECT_EQ(Apply(*made, record, source), first);
    EXPECT_EQ(CodeOf([&] { (void)matrix.ClampOutput(); }), RO_E_CLOSED);
    data.ClampOutput(true);
    EXPECT_NE(Apply(*made, record, source), clamped);

    // Without keeping resources nothing stays cached.
    (void)Apply(*made, record, source, false);
    EXPECT_FALSE(made->HasCachedResources());
}

}  // namespace
