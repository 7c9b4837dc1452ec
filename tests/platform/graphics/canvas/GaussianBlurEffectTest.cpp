// The Win2D GaussianBlurEffect over the renderer's blur node.
#include "CanvasTestUtil.h"
#include "platform/graphics/GaussianBlurEffect.h"
#include "platform/runtime/activation.h"

namespace {

using namespace canvas_test;
using namespace ::Microsoft::Graphics::Canvas::Effects;

TEST(GaussianBlurEffectClass, DefaultsRangesBoundsAndDrawing) {
    GaussianBlurEffect e;
    EXPECT_EQ(e.BlurAmount(), 3.0f);
    EXPECT_EQ(e.Optimization(), EffectOptimization::Balanced);
    EXPECT_EQ(e.BorderMode(), EffectBorderMode::Soft);
    EXPECT_EQ(CodeOf([&] { e.BlurAmount(-1.0f); }), E_INVALIDARG);
    EXPECT_EQ(CodeOf([&] { e.Optimization(EffectOptimization(3)); }), E_INVALIDARG);
    e.Optimization(EffectOptimization::Quality);
    EXPECT_EQ(e.Optimization(), EffectOptimization::Quality);

    auto device = Device();
    const Pixel c{0.5f, 0.25f, 0.125f, 1};
    e.Source(SolidBitmap(device, 8, 6, c));
    e.BlurAmount(1.0f);
    const auto soft = e.GetBounds(device);
    EXPECT_EQ(soft.X, -3.0f);
    EXPECT_EQ(soft.Width, 14.0f);
    e.BorderMode(EffectBorderMode::Hard);
    EXPECT_EQ(e.GetBounds(device).Width, 8.0f);

    // A hard border mirrors the edge, so a constant image stays constant to its corners.
    auto target = FloatTarget(device, 8, 6);
    auto session = target.CreateDrawingSession();
    session.DrawImage(e);
    session.Close();
    for (const Pixel& p : ReadFloats(target)) expectNear(p, c, 1e-6f);
}

TEST(GaussianBlurEffectClass, IsActivatableByItsClassName) {
    void* factory = nullptr;
    rt::hstring name(u"Microsoft.Graphics.Canvas.Effects.GaussianBlurEffect");
    ASSERT_EQ(RoGetActivationFactory(name.handle(), rt::abi::IUnknown::iid, &factory), S_OK);
    ASSERT_NE(factory, nullptr);
    static_cast<rt::abi::IUnknown*>(factory)->Release();
}

}  // namespace
