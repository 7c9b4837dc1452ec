// The realizer manager and the type-id table.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <string_view>

#include "EffectsTestSupport.h"
#include "component/Effects/Combined/EffectRealizerTable.h"
#include "component/module/Module.h"

namespace {

using namespace effects_test;
using Combined::EffectRealizerTable;
using Manager = Combined::implementation::DefaultEffectRealizerManager;

TEST(RealizerManager, NullAndUnknownKindsGiveNull) {
    const auto manager = rt::make<Manager>().as<IEffectRealizerManager>();
    EXPECT_FALSE(manager.CreateEffectRealizer(nullptr));
    EXPECT_FALSE(manager.CreateEffectRealizer(Gamma())) << "a kind outside the table";
    const IEffectData group = rt::make<implementation::GroupedEffectData>();
    const auto a = manager.CreateEffectRealizer(group);
    const auto b = Manager::CreateEffectRealizer(group);
    ASSERT_TRUE(a);
    ASSERT_TRUE(b);
    EXPECT_NE(a, b) << "a new realizer each call";
    EXPECT_TRUE(a.as<IGroupedEffectRealizer>());
    EXPECT_TRUE(b.as<IGroupedEffectRealizer>()) << "static and instance creation agree";
}

TEST(RealizerManager, TheTableHoldsTheThirtySevenKindsInByteOrder) {
    const auto rows = EffectRealizerTable::Rows();
    ASSERT_EQ(rows.size(), 37u);
    std::set<std::u16string_view> names;
    for (const auto& row : rows) {
        EXPECT_NE(row.effectTypeId, rt::guid{});
        names.insert(row.dataClass);
    }
    EXPECT_EQ(names.size(), 37u);

    const auto entries = EffectRealizerTable::Entries();
    for (std::size_t i = 1; i < entries.size(); ++i)
        EXPECT_LT(std::memcmp(&entries[i - 1]->effectTypeId, &entries[i]->effectTypeId, sizeof(rt::guid)), 0);

    // Every kind whose data class has landed has its realizer, which takes a record of the class;
    // the table ends with all 37.
    std::size_t landed = 0;
    for (const auto& row : rows) {
        void* raw = OrvinellComponent::module::GetActivationFactoryForClass(row.dataClass);
        if (!raw) {
            EXPECT_FALSE(row.create) << "a realizer without its data class";
            continue;
        }
        ++landed;
        const ::Windows::Foundation::IActivationFactory factory(raw, rt::take_ownership);
        const auto record = factory.ActivateInstance().as<IEffectData>();
        EXPECT_EQ(record.EffectTypeId(), row.effectTypeId);
        ASSERT_TRUE(row.create) << "no realizer row for a landed data class";
        EXPECT_EQ(EffectRealizerTable::Find(row.effectTypeId), row.create);
        const auto realizer = Manager::CreateEffectRealizer(record);
        ASSERT_TRUE(realizer);
        EXPECT_TRUE(realizer.CanRealizeEffectData(record));
    }
    EXPECT_EQ(landed, entries.size());
    EXPECT_GE(landed, 1u);
}

TEST(RealizerManager, TheTableListsTheKindsInItsOwnOrder) {
    // All 37 kinds in the order they are inserted, each with the name its data class is built
    // under and a realizer.
    constexpr std::u16string_view kKinds[] = {u"HdrToneMap",
                                              u"ColorManagement",
                                              u"Transform2D",
                                              u"AddBackgroundColor",
                                              u"Grouped",
                                              u"Exposure",
                                              u"Contrast",
                                              u"BlendWithTexture",
                                              u"BlendWithColor",
                                              u"Grayscale",
                                              u"Sepia",
                                              u"AddNoise",
                                              u"Saturation",
                                              u"TemperatureAndTint",
                                              u"HighlightsAndShadows",
                                              u"Invert",
                                              u"Colorize",
                                              u"Levels",
                                              u"Curves",
                                              u"Vignette",
                                              u"Sharpen",
                                              u"GaussianBlur",
                                              u"Tint",
                                              u"WhiteLevelScale",
                                              u"Posterize",
                                              u"HueRotation",
                                              u"Opacity",
                                              u"SrgbToScRgb",
                                              u"Clamp",
                                              u"DirectionalBlur",
                                              u"HdrToneMapExtra",
                                              u"Morphology",
                                              u"Emboss",
                                              u"EdgeDetection",
                                              u"HueSaturation",
                                              u"Vibrance",
                                              u"ChromaKey"};
    const auto rows = EffectRealizerTable::Rows();
    ASSERT_EQ(rows.size(), std::size(kKinds));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const std::u16string_view kind = kKinds[i];
        SCOPED_TRACE(rt::to_string(kind));
        const std::u16string_view name = rows[i].dataClass;
        EXPECT_TRUE(name.ends_with(std::u16string(kind) + u"EffectData")) << "row " << i;
        EXPECT_TRUE(name.starts_with(kind == u"Grouped" ? u"OrvinellComponent.Effects."
                                                        : u"OrvinellComponent.Effects.BuiltIn."));
        EXPECT_TRUE(rows[i].create) << "no realizer";
    }
}

}  // namespace
