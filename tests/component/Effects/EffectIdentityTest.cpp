// The identity counters, in a process of their own: the first two records get 1 and 2, and a
// wrapped counter never hands out 0.
#include <gtest/gtest.h>

#include "EffectsTestSupport.h"
#include "component/ImageProcessingCore/EffectIdentity.h"

namespace {

using namespace effects_test;
using OrvinellComponent::ImageProcessingCore::DrawEffectId;

TEST(EffectIdentity, FirstRecordsOfTheProcessGetOneAndTwo) {
    const IEffectData first = Gamma();
    const IEffectData second = rt::make<implementation::GroupedEffectData>();
    EXPECT_EQ(first.EffectInstanceId(), 1u);
    EXPECT_EQ(second.EffectInstanceId(), 2u);
    EXPECT_EQ(first.Clone().EffectInstanceId(), 3u);
}

TEST(EffectIdentity, AWrappedCounterSkipsZero) {
    std::atomic<std::uint64_t> counter{std::numeric_limits<std::uint64_t>::max()};
    EXPECT_EQ(DrawEffectId(counter), std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(DrawEffectId(counter), 1u);
    EXPECT_EQ(DrawEffectId(counter), 2u);
}

}  // namespace
