// A plain record class (no effect): activation by name with its defaults, Clone/Load/IsEqualTo
// over every field, NaN never equal, Reset from the shared Default, foreign objects ignored.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <vector>

#include "EffectsTestSupport.h"
#include "component/Effects/BuiltIn/HueSaturationEffectAdjustmentData.h"
#include "component/module/Module.h"

namespace {

namespace BuiltIn = OrvinellComponent::Effects::BuiltIn;
using Adjustment = BuiltIn::HueSaturationEffectAdjustmentData;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

::Windows::Foundation::IActivationFactory Factory() {
    return {OrvinellComponent::module::GetActivationFactoryForClass(
                u"OrvinellComponent.Effects.BuiltIn.HueSaturationEffectAdjustmentData"),
            rt::take_ownership};
}

Adjustment Activate() { return Factory().ActivateInstance().as<Adjustment>(); }

TEST(PlainRecord, ActivatesWithItsDefaultsAndComparesEveryField) {
    const auto record = Activate();
    EXPECT_EQ(record.ColorRange(), 65535u);
    EXPECT_EQ(record.HueFeatherStart(), -1);
    EXPECT_EQ(record.HueFeatherEnd(), 1);
    EXPECT_EQ(record.LightnessAmount(), 0);

    const std::vector<std::function<void(const Adjustment&)>> changes = {
        [](const Adjustment& r) { r.ColorRange(2); },         [](const Adjustment& r) { r.UserValue(7); },
        [](const Adjustment& r) { r.HueStart(-2); },  // outside any range, stored as given
        [](const Adjustment& r) { r.SaturationAmount(0.5); }, [](const Adjustment& r) { r.LightnessAmount(kNaN); },
    };
    for (std::size_t i = 0; i < changes.size(); ++i) {
        SCOPED_TRACE(i);
        const auto copy = record.Clone();
        EXPECT_NE(copy, record);
        EXPECT_TRUE(copy.IsEqualTo(record));
        changes[i](copy);
        EXPECT_FALSE(copy.IsEqualTo(record));
        const auto loaded = Activate();
        loaded.Load(copy);
        EXPECT_EQ(loaded.IsEqualTo(copy), i + 1 != changes.size()) << "a NaN equals nothing";
        copy.Reset();
        EXPECT_TRUE(copy.IsEqualTo(record));
    }
    EXPECT_EQ(Activate().HueStart(), -1);
    EXPECT_FALSE(record.IsEqualTo(nullptr));
    record.Load(nullptr);
    EXPECT_EQ(record.ColorRange(), 65535u);
}

TEST(PlainRecord, DefaultIsSharedAndResetCopiesWhatItHolds) {
    const auto statics = Factory().as<BuiltIn::IHueSaturationEffectAdjustmentDataStatics>();
    const auto shared = statics.Default();
    EXPECT_EQ(statics.Default(), shared);
    const auto record = Activate();
    shared.HueAmount(0.25);
    record.Reset();
    EXPECT_EQ(record.HueAmount(), 0.25);
    shared.HueAmount(0);
}

}  // namespace
