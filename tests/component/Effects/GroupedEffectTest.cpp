// Groups: list ids, deep and shallow equality, asset files; the grouped realizer's chain, its
// child realizers kept per instance and pruned with the list, disabled and unknown children.
#include <gtest/gtest.h>

#include "EffectsTestSupport.h"

namespace {

using namespace effects_test;
using ::Microsoft::Graphics::Canvas::Effects::GammaTransferEffect;
using ::Windows::Foundation::Collections::IIterable;

// Wraps the children in a view object and returns it under the interface SetEffectList takes.
// Iterable({}) gives an empty list and Iterable({nullptr}) a list with one null entry; neither is
// the same as passing no list at all.
IIterable<IEffectData> Iterable(const std::vector<IEffectData>& children) {
    return rt::make<rt::collections::vector_view<IEffectData>>(children).as<IIterable<IEffectData>>();
}

// The list id belongs to the act of setting, not to the contents: it changes when the same child
// is set again, and 0 is kept for a group without a list.
TEST(GroupedEffectData, ListsAndTheirIds) {
    const GroupedEffectData group = rt::make<implementation::GroupedEffectData>();
    EXPECT_FALSE(group.HasEffects());
    const auto child = Gamma();
    group.SetEffectList(Iterable({child}));
    const auto first = group.EffectListInstanceId();
    group.SetEffectList(Iterable({child}));
    EXPECT_NE(group.EffectListInstanceId(), first);
    EXPECT_NE(first, 0u);
    EXPECT_EQ(group.as<IEffectData>().GetChildren(), group.EffectList()) << "the same view";

    // An empty list is still a list, so it gets a nonzero id although HasEffects is false. The two
    // questions are independent: a single null entry makes HasEffects true.
    group.SetEffectList(Iterable({}));
    EXPECT_NE(group.EffectListInstanceId(), 0u);
    EXPECT_FALSE(group.HasEffects());
    group.SetEffectList(Iterable({nullptr}));
    EXPECT_TRUE(group.HasEffects()) << "null entries count";
    group.SetEffectList(nullptr);
    EXPECT_EQ(group.EffectListInstanceId(), 0u);
    EXPECT_FALSE(group.EffectList());
}

// Deep comparison goes by names and by the children's contents; shallow comparison wants the very
// same list object. The clone therefore passes the first and fails the second.
TEST(GroupedEffectData, ClonesCompareDeepButNotShallow) {
    const auto group = Group({Gamma(2), nullptr, Gamma(3)});
    group.Name(u"edit");
    const IEffectData clone = group.as<IEffectData>().Clone();
    const auto cloned = clone.as<IGroupedEffectData>();
    EXPECT_EQ(cloned.EffectListInstanceId(), 0u) << "loaded, never given a list";
    EXPECT_EQ(cloned.Name(), u"edit");
    ASSERT_EQ(cloned.EffectList().Size(), 3u);
    EXPECT_NE(cloned.EffectList().GetAt(0), group.EffectList().GetAt(0));
    EXPECT_NE(cloned.EffectList().GetAt(0).EffectInstanceId(), group.EffectList().GetAt(0).EffectInstanceId());
    EXPECT_FALSE(cloned.EffectList().GetAt(1));
    EXPECT_TRUE(clone.IsEqualTo(group.as<IEffectData>(), true));
    EXPECT_FALSE(clone.IsEqualTo(group.as<IEffectData>(), false)) << "another list object";

    const auto sharing = Group({});
    sharing.SetEffectList(group.EffectList().as<IIterable<IEffectData>>());
    const GroupedEffectData sameList = rt::make<implementation::GroupedEffectData>();
    sameList.Name(u"edit");
    // The field is written directly so that both groups hold one and the same view, which the
    // shallow comparison needs. The name has to be set as well, since it is compared too.
    rt::try_get_self<implementation::GroupedEffectData>(sameList)->Field(
        &implementation::GroupedEffectData::Fields::EffectList, group.EffectList());
    EXPECT_TRUE(sameList.as<IEffectData>().IsEqualTo(group.as<IEffectData>(), false)) << "one list object";

    clone.as<IGroupedEffectData>().Name(u"other");
    EXPECT_FALSE(clone.IsEqualTo(group.as<IEffectData>(), true)) << "names differ";
    // The name goes back to its earlier value first, so that the next inequality can come only
    // from the changed exponent, 9 against 3.
    clone.as<IGroupedEffectData>().Name(u"edit");
    cloned.EffectList().GetAt(2).as<ITestGammaEffectData>().Exponent(9);
    EXPECT_FALSE(clone.IsEqualTo(group.as<IEffectData>(), true));
    EXPECT_EQ(group.EffectList().GetAt(2).as<ITestGammaEffectData>().Exponent(), 3) << "the original is untouched";

    EXPECT_FALSE(Group({}).as<IEffectData>().IsEqualTo(rt::make<implementation::GroupedEffectData>(), true))
        << "an empty list is not no list";
}

TEST(GroupedEffectData, AssetFilesOfTheTree) {
    // No list gives null, whereas a list whose tree names no files gives a view of size 0.
    EXPECT_FALSE(rt::make<implementation::GroupedEffectData>().as<IEffectData>().GetAssetFiles());
    const auto files = Group({Gamma(), Group({Gamma()})}).as<IEffectData>().GetAssetFiles();
    ASSERT_TRUE(files);
    EXPECT_EQ(files.Size(), 0u);
}

// One realizer and one state live through a whole test, so successive Apply calls are successive
// passes over the same image and can hit what the earlier ones stored.
class GroupedRealizerTest : public ::testing::Test {
protected:
    ICanvasImage Apply(const IEffectData& group, bool keep = true) {
        m_state.BeginProcessing(m_bitmap);
        return m_realizer->ApplyEffectToImageSource(group, nullptr, m_bitmap, m_device, m_options, keep, m_state);
    }
    bool Reported() const { return m_state.HaveAnyPriorEffectsChanged(); }

    const CanvasBitmap m_bitmap = SmallBitmap();
    const OrvinellComponent::Win2DCore::DeviceWrapper m_device = Device();
    const EffectRealizerOptions m_options = Options();
    const ImageProcessingState m_state = rt::make<implementation::ImageProcessingState>();
    const rt::com_ptr<implementation::GroupedEffectRealizer> m_realizer =
        rt::make_self<implementation::GroupedEffectRealizer>();
};

// The manager knows the group but not the tests' effect, so children of that kind are realized
// through realizers the test hands the group.
TEST_F(GroupedRealizerTest, EmptyAndMissingListsGiveTheSource) {
    EXPECT_EQ(Apply(Group({})), m_bitmap);
    EXPECT_TRUE(m_realizer->HasCachedResources()) << "a stored source";
    // The order matters: the empty group above leaves the source stored, so this group without a
    // list has something to clear.
    EXPECT_EQ(Apply(rt::make<implementation::GroupedEffectData>()), m_bitmap);
    EXPECT_FALSE(m_realizer->HasCachedResources());
    EXPECT_EQ(Apply(nullptr), m_bitmap);
    EXPECT_EQ(Apply(Gamma()), m_bitmap) << "a foreign record";
    EXPECT_TRUE(m_realizer->CanRealizeEffectData(nullptr));
    EXPECT_FALSE(m_realizer->CanRealizeEffectData(Gamma()));
}

TEST_F(GroupedRealizerTest, NestedGroupsChainAndAnUnchangedEditReusesEverything) {
    // Groups are the one kind the manager creates here: an inner group of an empty group.
    const auto inner = Group({});
    // The empty inner group hands the source on and the null entry is passed over, so the whole
    // chain ends at the bitmap.
    const auto outer = Group({inner, nullptr});
    const auto first = Apply(outer);
    EXPECT_EQ(first, m_bitmap);
    EXPECT_TRUE(Reported());
    EXPECT_EQ(Apply(outer), first);
    EXPECT_FALSE(Reported()) << "every step, the group's own included, hit its prior data";
    EXPECT_TRUE(m_realizer->HasCachedResources());

    // Renaming leaves the pixels alone, but names take part in the comparison, so the data stored
    // for the inner group no longer matches.
    inner.Name(u"renamed");
    Apply(outer);
    EXPECT_TRUE(Reported()) << "a changed child";

    // A new list with the same children prunes nothing.
    outer.SetEffectList(outer.EffectList().as<IIterable<IEffectData>>());
    // SyncChildRealizers returns whether it dropped a child realizer. The list id is new here, but
    // the inner group is the same instance, so its realizer stays.
    EXPECT_FALSE(m_realizer->SyncChildRealizers(outer));
    outer.SetEffectList(Iterable({}));
    EXPECT_TRUE(m_realizer->SyncChildRealizers(outer)) << "the inner group's realizer left";
    EXPECT_FALSE(m_realizer->SyncChildRealizers(outer)) << "same list id again";
}

TEST_F(GroupedRealizerTest, ChildrenKeepTheirRealizersAndDisabledOnesAreProcessed) {
    const auto gamma = Gamma(2);
    const auto group = Group({gamma, nullptr});
    // The manager does not know the tests' effect: the child is skipped, and a null entry kept.
    EXPECT_EQ(Apply(group), m_bitmap);
    EXPECT_TRUE(m_realizer->HasCachedResources());

    // A realizer for it, from a manager that knows it.
    struct Manager : rt::implements<Manager, IEffectRealizerManager> {
        int made = 0;
        IEffectRealizer CreateEffectRealizer(const IEffectData& data) {
            if (!data || !data.try_as<ITestGammaEffectData>()) return nullptr;
            ++made;
            return TestGammaRealizer::CreateNewInstance();
        }
    };
    const auto manager = rt::make_self<Manager>();
    // One options object serves the passes below, because a different object would miss the
    // prior-data cache.
    const auto options =
        rt::make<implementation::EffectRealizerOptions>(rt::as_projected<IEffectRealizerManager>(manager));
    const auto realize = [&](const IEffectData& data, bool keep = true) {
        m_state.BeginProcessing(m_bitmap);
        return m_realizer->ApplyEffectToImageSource(data, nullptr, m_bitmap, m_device, options, keep, m_state);
    };
    const auto first = realize(group);
    const auto effect = first.as<GammaTransferEffect>();
    EXPECT_EQ(effect.RedExponent(), 2);
    EXPECT_EQ(realize(group), first);
    EXPECT_FALSE(Reported());
    EXPECT_EQ(manager->made, 1) << "one realizer per child instance";
    EXPECT_TRUE(m_realizer->HasCachedRealizedEffect(first, true));
    EXPECT_FALSE(m_realizer->HasCachedRealizedEffect(first, false)) << "children are asked only when nested";

    gamma.as<IEffectData>().IsEnabled(false);
    // The group now ends at the source, and the child's realizer has detached its effect, which
    // stays open for later use.
    EXPECT_EQ(realize(group), m_bitmap);
    EXPECT_FALSE(effect.Source()) << "the disabled child's realizer let go of its input";
    // A second pass is needed: the toggle itself is a change in the first one, and only the next
    // can show that the disabled child was recorded.
    realize(group);
    EXPECT_FALSE(m_state.HavePriorEffectsChanged(gamma.as<IEffectData>().EffectInstanceId()))
        << "the disabled child was reported as processed in the pass before";
    gamma.as<IEffectData>().IsEnabled(true);
    EXPECT_EQ(realize(group), first) << "enabled again: the same realizer and effect";
    EXPECT_EQ(manager->made, 1);

    // A list without the child drops its realizer, closing its effect.
    group.SetEffectList(Iterable({}));
    EXPECT_EQ(realize(group), m_bitmap);
    EXPECT_EQ(CodeOf([&] { effect.RedExponent(); }), RO_E_CLOSED);

    // One-shot: nothing is kept.
    group.SetEffectList(Iterable({gamma}));
    // The child is the same instance as before, yet its realizer left with the empty list, so the
    // manager is asked again and made goes from 1 to 2. The returned effect stays open although
    // the group keeps nothing.
    const auto once = realize(group, false);
    EXPECT_EQ(once.as<GammaTransferEffect>().RedExponent(), 2);
    EXPECT_FALSE(m_realizer->HasCachedResources());
    EXPECT_EQ(manager->made, 2);
}

}  // namespace
