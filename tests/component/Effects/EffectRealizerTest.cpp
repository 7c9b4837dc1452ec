// The standard realization and its caches, on the tests' realizer over a real Win2D effect.
#include <gtest/gtest.h>

#include "EffectsTestSupport.h"
#include "component/Effects/EffectMaskData.h"

namespace {

using namespace effects_test;
using ::Microsoft::Graphics::Canvas::CanvasBufferPrecision;
using ::Microsoft::Graphics::Canvas::Effects::GammaTransferEffect;
namespace core = OrvinellComponent::ImageProcessingCore;

// GoogleTest builds a new fixture for each test, so every test starts with a realizer whose caches
// are empty. The options object is kept for the whole test because the realizer matches options by
// identity: a new one per call would miss the prior data each time.
class EffectRealizerTest : public ::testing::Test {
protected:
    ICanvasImage Apply(const IEffectData& data, bool keep = true, const ICanvasImage& source = nullptr) {
        // Starts a new pass before each realization, so that Reported() speaks of the last call
        // and not of an earlier one. Tests that call the realizer directly and then ask Reported()
        // must do this themselves.
        m_state.BeginProcessing(m_bitmap);
        return m_realizer->ApplyEffectToImageSource(data, nullptr, source ? source : ICanvasImage(m_bitmap), m_device,
                                                    m_options, keep, m_state);
    }
    // Whether the last realization reported a change to the processing state.
    bool Reported() const { return m_state.HaveAnyPriorEffectsChanged(); }
    // The counter is static and shared by all realizers of this class in the process, so tests
    // compare it with an earlier reading and do not expect a fixed total.
    int Writes() const { return TestGammaRealizer::s_writes.load(); }

    const CanvasBitmap m_bitmap = SmallBitmap();
    const OrvinellComponent::Win2DCore::DeviceWrapper m_device = Device();
    const EffectRealizerOptions m_options = Options();
    const ImageProcessingState m_state = rt::make<implementation::ImageProcessingState>();
    const rt::com_ptr<TestGammaRealizer> m_realizer = rt::make_self<TestGammaRealizer>();
};

TEST_F(EffectRealizerTest, AnUnchangedStepReturnsItsImageAndOneChangeWritesOneProperty) {
    const auto data = Gamma(2);
    const auto first = Apply(data);
    ASSERT_TRUE(first);
    EXPECT_TRUE(Reported());
    const auto effect = first.as<GammaTransferEffect>();
    EXPECT_EQ(effect.RedExponent(), 2);
    EXPECT_EQ(effect.Source(), m_bitmap.as<::Windows::Graphics::Effects::IGraphicsEffectSource>());
    ASSERT_TRUE(effect.BufferPrecision());
    EXPECT_EQ(effect.BufferPrecision().Value(), CanvasBufferPrecision::Precision8UIntNormalized);

    // Both readings are taken after the first build, so what follows measures repeated calls
    // alone.
    const int writes = Writes();
    const auto generation = Generation(first);
    EXPECT_EQ(Apply(data), first);
    EXPECT_FALSE(Reported()) << "a prior-data hit reports no change";
    EXPECT_EQ(Writes(), writes);
    // The clone has another instance id but equal values. The hit shows that prior data is matched
    // by comparing values, not by object or id.
    EXPECT_EQ(Apply(data.as<IEffectData>().Clone()), first) << "an equal clone hits";
    EXPECT_EQ(Writes(), writes);
    EXPECT_EQ(Generation(first), generation) << "nothing was invalidated";

    // The same record object is edited in place. The change is noticed because the cache holds a
    // clone: had it kept the record itself, the record would equal itself and the old image would
    // come back.
    data.Exponent(3);
    EXPECT_EQ(Apply(data), first) << "the kept effect is reused";
    EXPECT_TRUE(Reported());
    EXPECT_EQ(Writes(), writes + 1) << "only the changed property is written";
    EXPECT_EQ(effect.RedExponent(), 3);
    EXPECT_EQ(Generation(first), generation + 1);

    // Out of range and NaN: clamped; a NaN never equals the stored clone, so it never hits.
    data.Exponent(-100);
    Apply(data);
    // -100 ends at the lower bound. 0.5 is exact in a float, so plain equality works.
    EXPECT_EQ(effect.RedExponent(), 0.5f);
    data.Exponent(std::numeric_limits<double>::quiet_NaN());
    Apply(data);
    EXPECT_EQ(effect.RedExponent(), 4) << "a NaN ends at the maximum";
    Apply(data);
    EXPECT_TRUE(Reported()) << "a NaN record misses every time";
}

TEST_F(EffectRealizerTest, AnotherOptionsOrSourceObjectRebuilds) {
    const auto data = Gamma(2);
    const auto first = Apply(data);
    // It has the same pixels as the fixture's bitmap but is another object, so a miss here means
    // that sources are matched by identity. The effect is still reused and just gets a new source.
    const auto other = SmallBitmap();
    EXPECT_EQ(Apply(data, true, other), first);
    EXPECT_TRUE(Reported());
    EXPECT_EQ(first.as<GammaTransferEffect>().Source(),
              other.as<::Windows::Graphics::Effects::IGraphicsEffectSource>());

    // Options are matched by identity: a changed precision on the same object is not seen...
    m_options.BufferPrecision(CanvasBufferPrecision::Precision16Float);
    Apply(data, true, other);
    EXPECT_FALSE(Reported());
    EXPECT_EQ(first.as<GammaTransferEffect>().BufferPrecision().Value(),
              CanvasBufferPrecision::Precision8UIntNormalized);
    // ...a new options object is, and its precision is written.
    const auto options = Options();
    options.BufferPrecision(CanvasBufferPrecision::Precision32Float);
    // Apply passes the fixture's options, so this call is written out in full, including the start
    // of a new pass that Reported() needs.
    m_state.BeginProcessing(m_bitmap);
    m_realizer->ApplyEffectToImageSource(data, nullptr, other, m_device, options, true, m_state);
    EXPECT_TRUE(Reported());
    EXPECT_EQ(first.as<GammaTransferEffect>().BufferPrecision().Value(), CanvasBufferPrecision::Precision32Float);
}

TEST_F(EffectRealizerTest, NullOrForeignRecordsGiveTheSourceAndCloseTheKeptEffect) {
    // Null counts as realizable although it produces no effect: the loop below gets the bare
    // source back for it, just as for a foreign record.
    EXPECT_TRUE(m_realizer->CanRealizeEffectData(nullptr));
    EXPECT_TRUE(m_realizer->CanRealizeEffectData(Gamma()));
    const IEffectData foreign = rt::make<implementation::GroupedEffectData>();
    EXPECT_FALSE(m_realizer->CanRealizeEffectData(foreign));
    for (const IEffectData& data : {IEffectData(nullptr), foreign}) {
        // Each turn needs a new effect, because the turn before emptied the caches and closed the
        // one it had.
        const auto kept = Apply(Gamma());
        EXPECT_TRUE(m_realizer->HasCachedResources());
        EXPECT_EQ(Apply(data), m_bitmap);
        EXPECT_FALSE(m_realizer->HasCachedResources());
        // The local reference keeps the object alive, so RO_E_CLOSED shows that the realizer
        // closed the effect and did not merely let go of it.
        EXPECT_EQ(CodeOf([&] { kept.as<GammaTransferEffect>().RedExponent(); }), RO_E_CLOSED);
    }
}

TEST_F(EffectRealizerTest, AOneShotRealizationKeepsNothingAndLeavesItsImageOpen) {
    const auto data = Gamma(2);
    data.as<IEffectData>().EffectMask(rt::make<implementation::EffectMaskData>());
    // With keep false the image belongs to the caller alone. Closing it on the way out would hand
    // back an unusable effect.
    const auto first = Apply(data, false);
    EXPECT_FALSE(m_realizer->HasCachedResources());
    EXPECT_EQ(first.as<GammaTransferEffect>().RedExponent(), 2) << "not closed";
    const auto second = Apply(data, false);
    EXPECT_NE(second, first) << "a new effect each time";
    // The first call left no prior data, so an unchanged record still counts as a change.
    EXPECT_TRUE(Reported());
}

TEST_F(EffectRealizerTest, ClearingKeepsOrClosesTheEffect) {
    // The realizer holds nothing, so a bare comparison of null with null would wrongly report a
    // match.
    EXPECT_FALSE(m_realizer->HasCachedRealizedEffect(nullptr, true)) << "an empty realizer holds no null image";
    const auto data = Gamma(2);
    const auto first = Apply(data);
    EXPECT_TRUE(m_realizer->HasCachedRealizedEffect(first, false));

    m_realizer->ClearOutputSource();
    const auto effect = first.as<GammaTransferEffect>();
    EXPECT_FALSE(effect.Source()) << "inputs disconnected";
    EXPECT_TRUE(m_realizer->HasCachedResources()) << "the effect stays";
    // Both the prior data and the remembered input have to be gone for this to work. With prior
    // data left, the call would return an effect without a source; with the input remembered, the
    // same bitmap would look unchanged and would not be set again.
    EXPECT_EQ(Apply(data), first) << "reused";
    EXPECT_TRUE(Reported()) << "prior data was dropped";
    EXPECT_TRUE(effect.Source()) << "the forgotten input is set again";

    // False releases the effect without closing it, so the caller can go on using the image. True,
    // further down, closes it even though the test still holds a reference.
    m_realizer->ClearOutput(false);
    EXPECT_FALSE(m_realizer->HasCachedResources());
    EXPECT_EQ(effect.RedExponent(), 2) << "released, not closed";
    const auto second = Apply(data);
    EXPECT_NE(second, first);
    m_realizer->ClearOutput(true);
    EXPECT_EQ(CodeOf([&] { second.as<GammaTransferEffect>().RedExponent(); }), RO_E_CLOSED);
}

TEST_F(EffectRealizerTest, MasksLeaveTheImageButCountAsAChange) {
    const auto data = Gamma(2);
    const auto plain = Apply(data);
    // A record with a mask differs from the stored clone without one, so the next call misses. No
    // effect property depends on the mask, so the image stays the same object. The call after that
    // hits, because the new clone carries the mask too.
    data.as<IEffectData>().EffectMask(rt::make<implementation::EffectMaskData>());
    EXPECT_EQ(Apply(data), plain);
    EXPECT_TRUE(Reported()) << "switching a mask on misses";
    EXPECT_EQ(Apply(data), plain);
    EXPECT_FALSE(Reported());
}

TEST_F(EffectRealizerTest, ANestedRealizationRunsUncachedAndAFailureClearsTheCaches) {
    const auto data = Gamma(2);
    const auto first = Apply(data);
    // Confirms that the caches are filled and hitting before the nested call disturbs them.
    Apply(data);
    EXPECT_FALSE(Reported());

    // The inner call runs at depth 2 and stores nothing; the outer one still stores its own.
    data.Exponent(3);
    // Going from 2 to 3 makes the coming call miss the prior data, so it performs a full
    // realization with the nested one inside it.
    m_realizer->m_nestOnce = true;
    EXPECT_EQ(Apply(data), first);
    EXPECT_EQ(first.as<GammaTransferEffect>().RedExponent(), 3);
    EXPECT_EQ(Apply(data), first);
    EXPECT_FALSE(Reported()) << "the outer call stored its realization";

    m_realizer->m_failOnce = true;
    // A new value again, so that the call does not end at a prior-data hit.
    data.Exponent(2.5);
    EXPECT_EQ(CodeOf([&] { Apply(data); }), E_UNEXPECTED);
    // The record is still at 2.5. Had the failed call stored it, this call would hit and report no
    // change for a realization that never finished.
    Apply(data);
    EXPECT_TRUE(Reported()) << "the failed call left no prior data";
    // Reading a closed effect would fail with RO_E_CLOSED, so this also shows that the failure did
    // not close the image handed out earlier.
    EXPECT_TRUE(first.as<GammaTransferEffect>().Source());
}

TEST_F(EffectRealizerTest, NullOptionsRealizeWithoutAPrecision) {
    const auto data = Gamma(2);
    // The processing state is null too, so a realization can run without anyone to report changes
    // to. The precision is left unset and not given a default value.
    const auto image = m_realizer->ApplyEffectToImageSource(data, nullptr, m_bitmap, m_device, nullptr, true, nullptr);
    EXPECT_EQ(image.as<GammaTransferEffect>().RedExponent(), 2);
    EXPECT_FALSE(image.as<GammaTransferEffect>().BufferPrecision());
}

// What the caches rely on in the renderer: a changed property invalidates its effect and what
// is drawn from it, not an effect beside it; a write of the same value invalidates nothing.
TEST_F(EffectRealizerTest, AChangeInvalidatesOnlyWhatDependsOnIt) {
    const auto data = Gamma(2);
    const auto below = Apply(data);
    // Each realizer keeps a single effect and reuses it. Three effects alive at once therefore
    // need three realizers; one alone would return the same object each time.
    const auto sideRealizer = rt::make_self<TestGammaRealizer>();
    const auto side =
        sideRealizer->ApplyEffectToImageSource(Gamma(2), nullptr, m_bitmap, m_device, m_options, true, nullptr);
    const auto aboveRealizer = rt::make_self<TestGammaRealizer>();
    // The image of the first realizer is the source here, which makes this effect depend on it.
    // The side effect shares just the bitmap.
    const auto above =
        aboveRealizer->ApplyEffectToImageSource(Gamma(3), nullptr, below, m_device, m_options, true, nullptr);
    // Read afresh at each call, in the order below, side, above; the indexes used at the end
    // follow that order.
    const auto generations = [&] { return std::array{Generation(below), Generation(side), Generation(above)}; };
    const auto before = generations();

    // Written straight to the effect, past the realizer, so it is the effect itself that must
    // ignore a value it already has.
    below.as<GammaTransferEffect>().RedExponent(2);
    EXPECT_EQ(generations(), before) << "an unchanged write";
    data.Exponent(2.5);
    Apply(data);
    const auto after = generations();
    // Greater-than and not an exact step, because it matters that an invalidation happened, not
    // how many there were.
    EXPECT_GT(after[0], before[0]);
    EXPECT_EQ(after[1], before[1]) << "the effect beside it";
    // Nothing was called on the upper realizer, so its generation can move only because the change
    // travels up from its source.
    EXPECT_GT(after[2], before[2]) << "the effect drawn from it";
}

// A realizer nested in another is made once and answers through its owner's members.
TEST_F(EffectRealizerTest, ANestedRealizerIsVisitedByItsOwner) {
    struct Owner : core::RealizerCaches {
        // Passing *this during construction works because the base class RealizerCaches is
        // complete before the members are initialized.
        core::NestedRealizer inner{*this, &TestGammaRealizer::CreateNewInstance};
    } owner;
    EXPECT_FALSE(owner.HasCachedResources()) << "nothing made yet";
    // The first Get makes the nested realizer. Until then the owner has nothing to report.
    const auto realizer = owner.inner.Get();
    EXPECT_EQ(owner.inner.Get(), realizer);
    const auto image =
        realizer.ApplyEffectToImageSource(Gamma(), nullptr, m_bitmap, m_device, m_options, true, nullptr);
    EXPECT_TRUE(owner.HasCachedResources());
    EXPECT_TRUE(owner.HasCachedRealizedEffect(image, true));
    owner.ClearOutputSource();
    EXPECT_FALSE(image.as<GammaTransferEffect>().Source());
    // Reaches the nested realizer through its owner, closes its effect and gives up the realizer
    // as well.
    owner.ClearOutput(true);
    EXPECT_FALSE(owner.HasCachedResources());
    EXPECT_EQ(CodeOf([&] { image.as<GammaTransferEffect>().RedExponent(); }), RO_E_CLOSED);
    // The local variable still holds the old realizer, so its address cannot be reused and the
    // comparison is reliable.
    EXPECT_NE(owner.inner.Get(), realizer) << "a new one after ClearOutput";
}

// The caches on their own: the depth rule and the inputs.
TEST(RealizerCaches, NestedScopesFindAndStoreNothing) {
    core::RealizedOutputCache outputs;
    const auto bitmap = SmallBitmap();
    EXPECT_TRUE(outputs.RecordInputIfChanged(u"Source", bitmap));
    // An effect made later starts without any inputs. Answering "unchanged" now could leave its
    // source unset.
    EXPECT_TRUE(outputs.RecordInputIfChanged(u"Source", bitmap)) << "no effect held: always a change";
    const GammaTransferEffect effect;
    outputs.SetCachedOutput(effect, true);
    {
        core::RealizedOutputCacheScope scope(outputs);
        // Nothing remains from the calls made before an effect was held, so the first record is a
        // change. The second finds the same bitmap and is not.
        EXPECT_TRUE(outputs.RecordInputIfChanged(u"Source", bitmap));
        EXPECT_FALSE(outputs.RecordInputIfChanged(u"Source", bitmap));
        EXPECT_EQ(outputs.LookupInput(u"Source"), bitmap);
        {
            core::RealizedOutputCacheScope nested(outputs);
            EXPECT_FALSE(outputs.LookupInput(u"Source")) << "entering at depth 2 forgets the inputs";
            EXPECT_TRUE(outputs.RecordInputIfChanged(u"Source", bitmap));
            EXPECT_TRUE(outputs.RecordInputIfChanged(u"Source", bitmap));
            outputs.StoreInput(u"Source", bitmap);
            // Even a committed nested scope leaves nothing behind, neither its own input nor the
            // one recorded by the outer scope.
            nested.Commit();
        }
        EXPECT_FALSE(outputs.LookupInput(u"Source")) << "nothing was stored at depth 2";
        scope.Commit();
    }
    outputs.SetCachedOutput(effect, true);
    // If the cache took the same object for an old effect to be closed, this read would fail with
    // RO_E_CLOSED. 1 is the exponent a new effect starts with.
    EXPECT_EQ(effect.RedExponent(), 1) << "the same object again changes nothing";

    core::PriorEffectDataCache prior;
    const auto options = Options();
    const IEffectData data = Gamma();
    {
        core::PriorEffectDataCacheScope scope(prior);
        prior.Store(data, options, bitmap, effect, core::PriorKey{1, 2, 3, 4});
        EXPECT_EQ(prior.TryGetCachedOutput(data, options, bitmap, true, core::PriorKey{1, 2, 3, 4}), effect)
            << "a keyed lookup hits what was stored with its key";
        // The last key number is 5 where 4 was stored, and one differing part is enough to miss.
        // The miss leaves the entry in place, as the next lookup shows.
        EXPECT_FALSE(prior.TryGetCachedOutput(data, options, bitmap, true, core::PriorKey{1, 2, 3, 5}));
        // A lookup without a key also finds an entry that was stored with one.
        EXPECT_EQ(prior.TryGetCachedOutput(data, options, bitmap, true), effect);
        {
            core::PriorEffectDataCacheScope nested(prior);
            EXPECT_FALSE(prior.TryGetCachedOutput(data, options, bitmap, true));
            prior.Store(data, options, bitmap, effect);
            nested.Commit();
        }
        EXPECT_FALSE(prior.HasCachedResources()) << "the nested entry cleared it and stored nothing";
        scope.Commit();
    }
}

// The stored clone is loaded from each new record; one of another class would take nothing from
// Load, and the old values would stand beside the new output.
TEST(RealizerCaches, ARecordOfAnotherClassReplacesTheStoredClone) {
    core::PriorEffectDataCache prior;
    core::PriorEffectDataCacheScope scope(prior);
    const auto options = Options();
    const auto bitmap = SmallBitmap();
    const IEffectData gamma = Gamma(2);
    const IEffectData group = rt::make<implementation::GroupedEffectData>();
    // Two separate effects, so that a lookup shows which of the two Store calls it answers from.
    const GammaTransferEffect forGamma, forGroup;
    prior.Store(gamma, options, bitmap, forGamma);
    // Were the gamma clone kept and merely loaded from the group, it would stay at exponent 2. The
    // lookup with Gamma(2) below would then match it and return forGroup.
    prior.Store(group, options, bitmap, forGroup);
    EXPECT_FALSE(prior.TryGetCachedOutput(Gamma(2), options, bitmap, true)) << "the group's output for a gamma record";
    EXPECT_EQ(prior.TryGetCachedOutput(group, options, bitmap, true), forGroup);
    scope.Commit();
}

}  // namespace
