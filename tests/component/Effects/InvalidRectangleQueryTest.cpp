// The invalid-rectangle queries of a Win2D effect through the device's context pool.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "EffectsTestSupport.h"
#include "component/Effects/CustomCanvasEffectHelper.h"
#include "platform/graphics/OpacityEffect.h"
#include "tests/platform/graphics/canvas/CanvasTestUtil.h"

namespace {

using namespace effects_test;
using Helper = OrvinellComponent::Effects::implementation::CustomCanvasEffectHelper;
using ::Microsoft::Graphics::Canvas::Effects::ICanvasEffect;
using ::Microsoft::Graphics::Canvas::Effects::OpacityEffect;
using ::Windows::Foundation::Rect;
using Pool = OrvinellComponent::Win2DCore::DeviceContextPool;

// Runs both queries against the same state, so every caller also checks that the count agrees with
// the list. The list comes first and the count must still match it, so asking must not use up the
// pending rectangles. The copy into a vector lets tests compare with a plain ==.
std::vector<Rect> Invalid(const OrvinellComponent::Win2DCore::DeviceWrapper& device, const ICanvasEffect& effect) {
    const auto rects = Helper::GetEffectInvalidRectangles(device, 96, effect);
    EXPECT_EQ(Helper::GetEffectInvalidRectangleCount(device, 96, effect), rects.size());
    return {rects.begin(), rects.end()};
}

// Drawing is what settles the pending rectangles. The 200 x 100 target covers the whole output of
// the effect in ReportsChangesSinceTheLastDraw, and the session, declared after its target, ends
// first when the scope closes.
void Draw(const CanvasDevice& device, const ICanvasImage& image) {
    auto target = canvas_test::FloatTarget(device, 200, 100);
    auto session = target.CreateDrawingSession();
    session.DrawImage(image);
}

TEST(InvalidRectangleQuery, NullEffectAnswersNothingWithoutTheDevice) {
    const OrvinellComponent::Win2DCore::DeviceWrapper none{nullptr};  // touching it would fail
    EXPECT_EQ(Helper::GetEffectInvalidRectangleCount(none, 96, nullptr), 0u);
    EXPECT_EQ(Helper::GetEffectInvalidRectangles(none, 96, nullptr).size(), 0u);
    OpacityEffect effect;
    // With a real effect the same null wrapper does matter: the effect is looked at first, the
    // device only when there is something to ask.
    EXPECT_EQ(CodeOf([&] { Helper::GetEffectInvalidRectangleCount(none, 96, effect); }), E_INVALIDARG);
}

TEST(InvalidRectangleQuery, ReportsChangesSinceTheLastDraw) {
    const auto device = Device();
    const auto canvas = device.Device();
    const auto bitmap = canvas_test::FloatTarget(canvas, 200, 100);
    const auto patch = canvas_test::FloatTarget(canvas, 100, 50);
    OpacityEffect effect;
    effect.Source(bitmap);
    effect.Opacity(0.5f);

    EXPECT_EQ(Invalid(device, effect), (std::vector<Rect>{{0, 0, 200, 100}}));  // never drawn: all of it
    Draw(canvas, effect);
    EXPECT_EQ(Invalid(device, effect), std::vector<Rect>{});

    // The patch lands at (10, 20) with size 100 x 50, which gives the rectangle expected next.
    // Opacity moves no pixels, so the source's rectangle comes through unshifted.
    bitmap.CopyPixelsFromBitmap(patch.as<CanvasBitmap>(), 10, 20, 0, 0, 100, 50);
    EXPECT_EQ(Invalid(device, effect), (std::vector<Rect>{{10, 20, 100, 50}}));
    Draw(canvas, effect);
    EXPECT_EQ(Invalid(device, effect), std::vector<Rect>{});

    effect.Opacity(0.25f);  // a property: the whole output
    EXPECT_EQ(Invalid(device, effect), (std::vector<Rect>{{0, 0, 200, 100}}));
    effect.Opacity(0.25f);
    Draw(canvas, effect);
    EXPECT_EQ(Invalid(device, effect), std::vector<Rect>{});

    effect.Close();  // no native effect to ask
    EXPECT_EQ(Invalid(device, effect), std::vector<Rect>{});
}

TEST(InvalidRectangleQuery, ConcurrentQueriesKeepThePoolWithinItsLimit) {
    const auto device = Device();
    OpacityEffect effect;
    // Nothing draws this effect, so every query, in whatever order the threads run, answers one
    // rectangle.
    effect.Source(canvas_test::FloatTarget(device.Device(), 8, 8));
    std::vector<std::thread> threads;
    // More threads than the pool may keep contexts: a limit of 4 would give 2 * 4 + 2 = 10.
    for (std::size_t t = 0; t < 2 * Pool::Limit() + 2; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 50; ++i) EXPECT_EQ(Invalid(device, effect).size(), 1u);
        });
    // Joined before the pool is read, so no query still holds a context while the idle ones are
    // counted.
    for (auto& thread : threads) thread.join();
    const auto pool = OrvinellComponent::Win2DCore::implementation::DeviceWrapper::From(device).GetDeviceContextPool();
    EXPECT_GE(pool->IdleCount(), 1u);
    EXPECT_LE(pool->IdleCount(), Pool::Limit());
}

}  // namespace
