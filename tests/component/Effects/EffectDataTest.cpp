// The effect-data contract on the tests' record and on groups: Clone, Reset, Load and IsEqualTo
// between records of one class only, masks carried as values, the shared Default instance.
#include <gtest/gtest.h>

#include "EffectsTestSupport.h"
#include "component/Effects/EffectMaskData.h"

namespace {

using namespace effects_test;

// Each call makes a new mask, so two calls give distinct objects with equal values. The tests use
// that to tell identity from equality.
IEffectMaskData Mask() { return rt::make<implementation::EffectMaskData>(); }

TEST(EffectData, CloneLoadAndCompareStayWithinOneClass) {
    const auto a = Gamma(2);
    const IEffectData clone = a.as<IEffectData>().Clone();
    EXPECT_NE(clone.EffectInstanceId(), a.as<IEffectData>().EffectInstanceId());
    EXPECT_TRUE(clone.IsEqualTo(a.as<IEffectData>(), false));
    // The write goes to the clone alone. The check below that the original still holds 2 covers
    // this write as well as the two refused loads.
    clone.as<ITestGammaEffectData>().Exponent(3);
    EXPECT_FALSE(clone.IsEqualTo(a.as<IEffectData>(), false));

    // Null and another class: no change, never equal.
    const IEffectData group = rt::make<implementation::GroupedEffectData>();
    a.as<IEffectData>().Load(nullptr);
    a.as<IEffectData>().Load(group);
    EXPECT_EQ(a.Exponent(), 2);
    EXPECT_FALSE(a.as<IEffectData>().IsEqualTo(nullptr, false));
    // Asked from both sides, because each record's own class does the comparing and a type check
    // in one class would leave the other direction open.
    EXPECT_FALSE(a.as<IEffectData>().IsEqualTo(group, true));
    EXPECT_FALSE(group.IsEqualTo(a.as<IEffectData>(), true));

    // Itself: no deadlock on the recursive locks.
    a.as<IEffectData>().Load(a.as<IEffectData>());
    EXPECT_TRUE(a.as<IEffectData>().IsEqualTo(a.as<IEffectData>(), false));

    // Loaded: equal, ids kept.
    const auto b = Gamma(0.25);
    // Taken before Load, since the id must survive it. Starting b at 0.25 makes the loaded 2
    // visible as a change.
    const auto idB = b.as<IEffectData>().EffectInstanceId();
    b.as<IEffectData>().Load(a.as<IEffectData>());
    EXPECT_EQ(b.Exponent(), 2);
    EXPECT_EQ(b.as<IEffectData>().EffectInstanceId(), idB);
}

TEST(EffectData, ExactNumbersMakeANaNUnequalEvenToItself) {
    const auto a = Gamma(std::numeric_limits<double>::quiet_NaN());
    // NaN == NaN is false, so a shortcut that answers true for the same object would break this.
    // The realizer's prior-data lookup depends on the same rule to miss on a NaN record.
    EXPECT_FALSE(a.as<IEffectData>().IsEqualTo(a.as<IEffectData>(), false));
    // 0.0 == -0.0 is true although the bits differ, so a bytewise comparison of the records would
    // fail here.
    const auto zero = Gamma(0.0), negativeZero = Gamma(-0.0);
    EXPECT_TRUE(zero.as<IEffectData>().IsEqualTo(negativeZero.as<IEffectData>(), false));
    // Setters store what they are given; the realizer clamps.
    a.Exponent(1e9);
    EXPECT_EQ(a.Exponent(), 1e9);
}

TEST(EffectData, MasksAreSharedWhenSetAndCopiedAsValuesWhenLoaded) {
    const IEffectData a = Gamma(), b = Gamma();
    const auto mask = Mask();
    a.EffectMask(mask);
    // Both records now hold one object, so an edit made to the mask through either would show in
    // both.
    b.EffectMask(mask);
    EXPECT_EQ(a.EffectMask(), mask) << "the very object given";
    EXPECT_EQ(b.EffectMask(), mask);

    const IEffectData plain = Gamma();
    EXPECT_FALSE(plain.IsEqualTo(a, false)) << "mask against no mask";
    EXPECT_TRUE(Gamma().as<IEffectData>().IsEqualTo(plain, false)) << "two without masks";
    const IEffectData other = Gamma();
    // A fresh mask object: comparing the two masks by pointer would report a difference here,
    // though their values agree.
    other.EffectMask(Mask());
    EXPECT_TRUE(other.IsEqualTo(a, false)) << "distinct masks compare through the masks";

    // The target has no mask yet, so Load has to make one. The later load from a maskless record
    // must take it away again instead of leaving the old mask in place.
    plain.Load(a);
    ASSERT_TRUE(plain.EffectMask());
    EXPECT_NE(plain.EffectMask(), mask) << "a mask object of its own";
    plain.Load(Gamma());
    EXPECT_FALSE(plain.EffectMask());

    EXPECT_TRUE(mask.IsEqualTo(Mask()));
    EXPECT_FALSE(mask.IsEqualTo(nullptr));
    const auto clonedMask = mask.Clone();
    EXPECT_NE(clonedMask, mask);
    EXPECT_TRUE(clonedMask.IsEqualTo(mask));

    const IEffectData disabled = Gamma();
    // Both records have exponent 2 and no mask, so the enabled flag alone decides the comparison.
    disabled.IsEnabled(false);
    EXPECT_FALSE(disabled.IsEqualTo(Gamma().as<IEffectData>(), false));
}

TEST(EffectData, ResetCopiesTheDefaultInstanceAsItIsNow) {
    // This object is shared by the whole process and can be edited, so the test below changes its
    // name and has to put it back.
    const auto defaults = implementation::GroupedEffectData::Default();
    EXPECT_EQ(implementation::GroupedEffectData::Default(), defaults) << "one shared instance";
    // A child and a name give Reset something to undo. Both ids are read before it runs, because
    // neither may change.
    const auto group = Group({Gamma()});
    group.Name(u"edit");
    const auto id = group.as<IEffectData>().EffectInstanceId();
    const auto listId = group.EffectListInstanceId();
    group.as<IEffectData>().Reset();
    EXPECT_TRUE(group.as<IEffectData>().IsEqualTo(defaults.as<IEffectData>(), true));
    EXPECT_EQ(group.as<IEffectData>().EffectInstanceId(), id);
    EXPECT_FALSE(group.EffectList());
    EXPECT_EQ(group.Name(), u"");
    EXPECT_EQ(group.EffectListInstanceId(), listId) << "Reset keeps the list id";

    // Reset reads the shared instance at the time of the call. A copy of the defaults taken
    // earlier would give an empty name here.
    defaults.Name(u"changed default");
    group.as<IEffectData>().Reset();
    EXPECT_EQ(group.Name(), u"changed default");
    // Later tests in this process reset from the same instance and would otherwise get the changed
    // name. The checks above use EXPECT, which lets a failing run still reach this line.
    defaults.Name(u"");
}

TEST(EffectData, StaticsAnswerAsTheInstances) {
    using G = implementation::GroupedEffectData;
    EXPECT_EQ(G::EffectTypeId(), rt::guid("57FC7AC1-C71F-45FA-ABF8-0AAA1BF9A07F"));
    // For a group the answer follows the argument, while the gamma record further down says no
    // even when asked with true.
    EXPECT_FALSE(G::CanHaveAssets(false));
    EXPECT_TRUE(G::CanHaveAssets(true));
    EXPECT_TRUE(G::CanHaveEffectMask());
    const IEffectData made = G::CreateNewInstance();
    EXPECT_EQ(made.EffectTypeId(), G::EffectTypeId());
    EXPECT_FALSE(made.as<IGroupedEffectData>().EffectList()) << "a new group has no list";
    // Id 0 goes with a group that was never given a list. Reset does not bring it back: a group
    // that once had a list keeps its id.
    EXPECT_EQ(made.as<IGroupedEffectData>().EffectListInstanceId(), 0u);

    const IEffectData gamma = Gamma();
    EXPECT_FALSE(gamma.CanHaveAssets(true));
    EXPECT_TRUE(gamma.CanHaveEffectMask());
    EXPECT_FALSE(gamma.GetChildren());
    EXPECT_FALSE(gamma.GetAssetFiles());
    EXPECT_TRUE(gamma.IsEnabled());
}

}  // namespace
