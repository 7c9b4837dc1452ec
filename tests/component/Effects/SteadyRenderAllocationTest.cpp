// Re-rendering an unchanged edit hands back the previous image without allocating: the caches
// hit at every step and the processing state keeps its storage from pass to pass. This binary
// counts every allocation of the process, so it runs alone.
#include <gtest/gtest.h>

#include "EffectsTestSupport.h"
#include "tests/support/CountingAllocator.h"

namespace {

using namespace effects_test;

TEST(SteadyRender, AnUnchangedEditAllocatesNothing) {
    if (!ORV_COUNTS_ALLOCATIONS) GTEST_SKIP() << "allocations are the sanitizer's";
    struct Manager : rt::implements<Manager, IEffectRealizerManager> {
        IEffectRealizer CreateEffectRealizer(const IEffectData& data) {
            if (data && data.try_as<ITestGammaEffectData>()) return TestGammaRealizer::CreateNewInstance();
            return Combined::implementation::DefaultEffectRealizerManager::CreateEffectRealizer(data);
        }
    };
    const auto options = rt::make<implementation::EffectRealizerOptions>(
        rt::as_projected<IEffectRealizerManager>(rt::make_self<Manager>()));
    const auto bitmap = SmallBitmap();
    const auto device = Device();
    const ImageProcessingState state = rt::make<implementation::ImageProcessingState>();
    const auto edit = Group({Gamma(2), Group({Gamma(3)}), Gamma(0.75)});
    const auto realizer = implementation::GroupedEffectRealizer::CreateNewInstance();
    const auto render = [&] {
        state.BeginProcessing(bitmap);
        return realizer.ApplyEffectToImageSource(edit, nullptr, bitmap, device, options, true, state);
    };
    const auto first = render();
    render();
    const std::size_t before = counting_allocator::g_allocations.load();
    for (int i = 0; i < 10; ++i) EXPECT_EQ(render(), first);
    EXPECT_EQ(counting_allocator::g_allocations.load() - before, 0u);
    EXPECT_FALSE(state.HaveAnyPriorEffectsChanged());
}

}  // namespace
