// Two threads loading and comparing two records in opposite directions: the two-object lock
// never waits while holding a lock, so this ends (and ThreadSanitizer sees no race).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "EffectsTestSupport.h"
#include "component/Effects/BuiltIn/HueSaturationEffectAdjustmentData.h"
#include "component/Effects/BuiltIn/HueSaturationEffectData.h"
#include "component/Effects/EffectMaskData.h"
#include "component/ImageProcessingCore/EffectDefaults.h"

namespace {

using namespace effects_test;

TEST(EffectDataRace, OppositeLoadsNeverDeadlock) {
    const IEffectData a = Gamma(1), b = Gamma(2);
    a.EffectMask(rt::make<implementation::EffectMaskData>());
    b.EffectMask(rt::make<implementation::EffectMaskData>());
    const auto loop = [](IEffectData to, IEffectData from) {
        for (int i = 0; i < 2000; ++i) {
            to.Load(from);
            (void)to.IsEqualTo(from, true);
        }
    };
    std::thread one(loop, a, b), two(loop, b, a);
    one.join();
    two.join();
    EXPECT_TRUE(a.IsEqualTo(b, false));
}

TEST(EffectDataRace, OppositeDeepCopiesOfAdjustmentListsNeverDeadlock) {
    // Each Load clones the other record's adjustments while it holds both records' locks; a third
    // thread edits an adjustment of the first list meanwhile.
    namespace BuiltIn = OrvinellComponent::Effects::BuiltIn;
    using Adjustment = BuiltIn::HueSaturationEffectAdjustmentData;
    const Adjustment edited = rt::make<BuiltIn::implementation::HueSaturationEffectAdjustmentData>();
    const auto a = BuiltIn::implementation::MakeHueSaturationEffectData(),
               b = BuiltIn::implementation::MakeHueSaturationEffectData();
    a.Adjustments(rt::make_vector_view<Adjustment>({edited, nullptr}));
    b.Adjustments(rt::make_vector_view<Adjustment>({edited.Clone()}));
    const auto loop = [](IEffectData to, IEffectData from) {
        for (int i = 0; i < 1000; ++i) {
            to.Load(from);
            (void)to.IsEqualTo(from, true);
        }
    };
    std::thread one(loop, a.as<IEffectData>(), b.as<IEffectData>()),
        two(loop, b.as<IEffectData>(), a.as<IEffectData>());
    std::thread three([edited] {
        for (int i = 0; i < 1000; ++i) edited.HueAmount(0.1 * (i % 3));
    });
    one.join();
    two.join();
    three.join();
    EXPECT_TRUE(a.as<IEffectData>().IsEqualTo(b.as<IEffectData>(), true));
    EXPECT_NE(a.Adjustments().GetAt(0), b.Adjustments().GetAt(0)) << "never a shared adjustment";
}

TEST(EffectDataRace, DefaultAndResetFromManyThreads) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([] {
            const IEffectData group = rt::make<implementation::GroupedEffectData>();
            for (int i = 0; i < 500; ++i) {
                group.Reset();
                EXPECT_TRUE(implementation::GroupedEffectData::Default());
            }
        });
    for (auto& thread : threads) thread.join();
}

TEST(EffectDataRace, FirstDefaultCallersShareOneInstance) {
    // A slow constructor holds the window open: callers arriving meanwhile wait for its instance
    // instead of making their own. The slot is one no class of this test process uses.
    using OrvinellComponent::ImageProcessingCore::DefaultSlot;
    using OrvinellComponent::ImageProcessingCore::EffectDefaults;
    static std::atomic<int> made{0};
    const auto make = []() -> rt::IInspectable {
        ++made;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return rt::IInspectable(Gamma());
    };
    std::vector<rt::IInspectable> got(4, nullptr);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < got.size(); ++t)
        threads.emplace_back([&, t] { got[t] = EffectDefaults::Shared(DefaultSlot::Vignette, make); });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(made, 1);
    for (const auto& instance : got) EXPECT_EQ(instance, got[0]);
}

}  // namespace
