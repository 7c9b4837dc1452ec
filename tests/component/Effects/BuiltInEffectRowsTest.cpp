// Every built pair of the table, row by row with no hand-written case: activation by class name,
// the type id, the realizer table's answer, and for each own property that Clone, Load,
// IsEqualTo and Reset cover it (a NaN never equal), so no pair's copy or comparison misses a field.
#include <gtest/gtest.h>

#include "EffectsTestSupport.h"
#include "component/Effects/BuiltIn/BuiltInEffectRows.g.h"
#include "component/Effects/Combined/EffectRealizerTable.h"
#include "component/module/Module.h"

namespace {

using namespace effects_test;
using OrvinellComponent::Effects::BuiltIn::test::RowProperty;
using OrvinellComponent::Effects::BuiltIn::test::VisitBuiltInEffectRows;

TEST(BuiltInEffectRows, EveryPropertyIsCopiedComparedAndReset) {
    std::size_t pairs = 0;
    VisitBuiltInEffectRows([&]<typename Record>(const char16_t* className, const rt::guid& typeId,
                                                const std::vector<RowProperty<Record>>& properties) {
        SCOPED_TRACE(::testing::Message() << rt::to_string(className));
        ++pairs;
        const ::Windows::Foundation::IActivationFactory factory(
            OrvinellComponent::module::GetActivationFactoryForClass(className), rt::take_ownership);
        const auto record = factory.ActivateInstance().as<IEffectData>();
        EXPECT_EQ(record.EffectTypeId(), typeId);
        const auto create = Combined::EffectRealizerTable::Find(typeId);
        ASSERT_TRUE(create);
        EXPECT_TRUE(create().CanRealizeEffectData(record));

        for (const auto& property : properties) {
            SCOPED_TRACE(::testing::Message() << rt::to_string(property.name));
            const auto copy = record.Clone();
            property.change(copy.template as<Record>());
            EXPECT_FALSE(copy.IsEqualTo(record, true)) << "compared";
            const auto loaded = factory.ActivateInstance().as<IEffectData>();
            loaded.Load(copy);
            EXPECT_TRUE(loaded.IsEqualTo(copy, true)) << "copied by Load";
            EXPECT_TRUE(copy.Clone().IsEqualTo(copy, true)) << "copied by Clone";
            copy.Reset();
            EXPECT_TRUE(copy.IsEqualTo(record, true)) << "reset";
            if (property.nan) {
                property.nan(copy.template as<Record>());
                EXPECT_FALSE(copy.Clone().IsEqualTo(copy, true)) << "a NaN equals nothing";
            }
        }
    });
    EXPECT_GE(pairs, 12u);
}

}  // namespace
