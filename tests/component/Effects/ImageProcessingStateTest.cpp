// ImageProcessingState over several passes: which steps count as changed, what survives a new
// pass, and the cached source bounds.
#include <gtest/gtest.h>

#include "EffectsTestSupport.h"

namespace {

using namespace effects_test;

ImageProcessingState NewState() { return rt::make<implementation::ImageProcessingState>(); }

// One pass: each step reports its id with its own change flag; disabled steps only as processed.
struct Step {
    std::uint64_t id;
    bool changed = false;
    bool disabled = false;
};

void Pass(const ImageProcessingState& state, const ICanvasImage& image, const std::vector<Step>& steps) {
    state.BeginProcessing(image);
    for (const Step& s : steps) {
        if (s.disabled)
            state.AddProcessedEffectId(s.id);
        else
            state.AddRealizedEffectId(s.id, s.changed);
    }
}

TEST(ImageProcessingState, AChangeAtOneStepMarksEveryLaterStep) {
    const auto image = SmallBitmap();
    const auto state = NewState();
    state.BeginProcessing(image);
    EXPECT_TRUE(state.HavePriorEffectsChanged(1)) << "a first pass has no history";
    EXPECT_FALSE(state.HaveAnyPriorEffectsChanged());

    Pass(state, image, {{1}, {2}, {3}});
    Pass(state, image, {{1}, {2}, {3}});
    EXPECT_FALSE(state.HaveAnyPriorEffectsChanged()) << "an unchanged chain";
    for (std::uint64_t id : {1, 2, 3}) EXPECT_FALSE(state.HavePriorEffectsChanged(id)) << id;

    // Step 2 changes: every id asked afterwards answers changed, also the unchanged first.
    state.BeginProcessing(image);
    state.AddRealizedEffectId(1, false);
    EXPECT_FALSE(state.HavePriorEffectsChanged(3));
    state.AddRealizedEffectId(2, true);
    EXPECT_TRUE(state.HaveAnyPriorEffectsChanged());
    for (std::uint64_t id : {1, 2, 3}) EXPECT_TRUE(state.HavePriorEffectsChanged(id)) << id;

    // The first step removed: the first remaining one stands at another position.
    Pass(state, image, {{1}, {2}, {3}});
    Pass(state, image, {{2}, {3}});
    EXPECT_TRUE(state.HaveAnyPriorEffectsChanged());

    // A disabled step is never a change and answers unchanged while nothing before it changed.
    Pass(state, image, {{1}, {2, false, true}, {3}});
    EXPECT_TRUE(state.HaveAnyPriorEffectsChanged()) << "1 stands where 2 stood";
    Pass(state, image, {{1}, {2, false, true}, {3}});
    EXPECT_FALSE(state.HaveAnyPriorEffectsChanged());
    EXPECT_FALSE(state.HavePriorEffectsChanged(2));

    state.InvalidatePriorEffects();
    EXPECT_TRUE(state.HaveAnyPriorEffectsChanged());
    EXPECT_TRUE(state.HavePriorEffectsChanged(1));
}

TEST(ImageProcessingState, AnotherImageStartsClean) {
    const auto image = SmallBitmap();
    const auto state = NewState();
    Pass(state, image, {{1}});
    state.OriginalImageMaxLuminance(400);
    state.BeginProcessing(image);
    EXPECT_EQ(state.OriginalImageMaxLuminance(), 400) << "same image object";
    EXPECT_FALSE(state.HavePriorEffectsChanged(1));
    state.BeginProcessing(SmallBitmap());
    EXPECT_EQ(state.OriginalImageMaxLuminance(), 0);
    EXPECT_TRUE(state.HavePriorEffectsChanged(1)) << "no history with another image";
    EXPECT_NE(state.CurrentImageSource(), image);
    state.Reset();
    EXPECT_FALSE(state.CurrentImageSource());
}

TEST(ImageProcessingState, BoundsOfTheFirstImageMeasuredInAPass) {
    const auto state = NewState();
    const auto image = SmallBitmap();
    const auto device = CanvasDevice::GetSharedDevice(false);
    state.BeginProcessing(image);

    const auto none = state.GetCurrentImageSourceBounds(image, nullptr);
    EXPECT_EQ(none.Width, 0) << "no creator: empty, not kept";
    const auto measured = state.GetCurrentImageSourceBounds(image, device);
    EXPECT_EQ(measured.Width, 4);
    EXPECT_EQ(measured.Height, 2);
    const auto wider = CanvasBitmap::CreateFromColors(device, std::vector<::Windows::UI::Color>(8), 8, 1, 96,
                                                      CanvasAlphaMode::Premultiplied);
    EXPECT_EQ(state.GetCurrentImageSourceBounds(wider, device).Width, 4) << "kept for the pass";
    state.InvalidateCurrentImageSourceBounds();
    EXPECT_EQ(state.GetCurrentImageSourceBounds(wider, device).Width, 8);

    state.BeginProcessing(image);
    EXPECT_EQ(state.GetCurrentImageSourceBounds(nullptr, device).Width, 0) << "a null image: empty, kept";
    EXPECT_EQ(state.GetCurrentImageSourceBounds(image, device).Width, 0);

    // A creator that is not a resource creator: empty and not kept.
    state.BeginProcessing(image);
    EXPECT_EQ(state.GetCurrentImageSourceBounds(image, state).Width, 0);
    EXPECT_EQ(state.GetCurrentImageSourceBounds(image, device).Width, 4);
}

}  // namespace
