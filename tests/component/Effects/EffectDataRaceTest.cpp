// Two threads loading and comparing two records in opposite directions: the two-object lock
// never waits while holding a lock, so this ends (and ThreadSanitizer sees no race).
#include <gtest/gtest.h>

#include <thread>

#include "EffectsTestSupport.h"
#include "component/Effects/EffectMaskData.h"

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

}  // namespace
