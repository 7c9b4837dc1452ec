// The Win2D blend, composite, arithmetic composite, border, morphology, sharpen, directional blur,
// DPI compensation, emboss, edge detection and highlights-and-shadows classes drawn through a
// session onto a target.
#include "CanvasTestUtil.h"
#include "platform/graphics/ArithmeticCompositeEffect.h"
#include "platform/graphics/BlendEffect.h"
#include "platform/graphics/BorderEffect.h"
#include "platform/graphics/CompositeEffect.h"
#include "platform/graphics/DirectionalBlurEffect.h"
#include "platform/graphics/DpiCompensationEffect.h"
#include "platform/graphics/EdgeDetectionEffect.h"
#include "platform/graphics/EmbossEffect.h"
#include "platform/graphics/HighlightsAndShadowsEffect.h"
#include "platform/graphics/MorphologyEffect.h"
#include "platform/graphics/SharpenEffect.h"
#include "platform/runtime/activation.h"

namespace {

using namespace canvas_test;
using namespace ::Microsoft::Graphics::Canvas::Effects;

// Effect objects are wired to small bitmaps, drawn into a float target, and the pixels read back
// are compared with values worked out by hand. Drawn is the common route: it takes any effect,
// draws it at the origin of a new target and closes the session before reading, so the recorded
// drawing has been carried out. Its result runs row by row, so pixel (x, y) is at y * w + x.
// Beside the drawing, the tests check starting values, bounds and the codes of refused writes,
// which CodeOf turns into a comparable result.
template <typename Effect>
std::vector<Pixel> Drawn(const CanvasDevice& device, const Effect& effect, int w, int h) {
    auto target = FloatTarget(device, w, h);
    auto session = target.CreateDrawingSession();
    session.DrawImage(effect);
    session.Close();
    return ReadFloats(target);
}

TEST(CombiningEffectClasses, BlendAndArithmeticCompositeDrawTheirFormulas) {
    auto device = Device();
    // Both colours are premultiplied, so no colour channel exceeds its alpha.
    const Pixel b{0.4f, 0.2f, 0.1f, 0.5f}, f{0.3f, 0.3f, 0.6f, 0.75f};
    BlendEffect blend;
    EXPECT_EQ(blend.Mode(), BlendEffectMode::Multiply);
    blend.Background(SolidBitmap(device, 4, 4, b));
    blend.Foreground(SolidBitmap(device, 4, 4, f));
    // The starting mode is Multiply, so Screen has to be set for the formula below to hold. Red is
    // then 0.3 + 0.4 - 0.12 = 0.58 and alpha 0.75 + 0.5 - 0.375 = 0.875.
    blend.Mode(BlendEffectMode::Screen);
    // Screen on premultiplied values: F + B - F B, alpha aF + aB - aF aB.
    expectNear(Drawn(device, blend, 4, 4)[5],
               {f.r + b.r - f.r * b.r, f.g + b.g - f.g * b.g, f.b + b.b - f.b * b.b, f.a + b.a - f.a * b.a}, 1e-6f);
    // The cast gets a number outside the enumeration past the compiler, so the setter has to
    // refuse it at run time.
    EXPECT_EQ(CodeOf([&] { blend.Mode(BlendEffectMode(26)); }), E_INVALIDARG);

    ArithmeticCompositeEffect arithmetic;
    arithmetic.Source1(SolidBitmap(device, 4, 4, b));
    arithmetic.Source2(SolidBitmap(device, 4, 4, f));
    // With the product term off, a plain weighted sum is left: red 0.5 * 0.4 + 0.5 * 0.3 = 0.35,
    // alpha 0.5 * 0.5 + 0.5 * 0.75 = 0.625.
    arithmetic.MultiplyAmount(0);
    arithmetic.Source1Amount(0.5f);
    arithmetic.Source2Amount(0.5f);
    expectNear(Drawn(device, arithmetic, 4, 4)[0], {0.35f, 0.25f, 0.35f, 0.625f}, 1e-6f);
}

TEST(CombiningEffectClasses, TheCompositeSourcesListIsTheNodesSources) {
    auto device = Device();
    CompositeEffect composite;
    EXPECT_EQ(composite.Mode(), CanvasComposite::SourceOver);
    // The list is live: what is appended or removed through this variable changes the next drawing
    // and the bounds without being assigned back to the effect.
    auto sources = composite.Sources();
    EXPECT_EQ(sources.Size(), 0u);
    // With no sources the bounds are empty; asking for them is not an error.
    EXPECT_TRUE(composite.GetBounds(device).Width == 0);
    const Pixel red{0.5f, 0, 0, 0.5f}, blue{0, 0, 1, 1};
    sources.Append(SolidBitmap(device, 6, 6, red));
    // The second bitmap covers just the top left 3 x 3, so (0, 0) shows both sources and (5, 5)
    // the first alone. Later sources go on top, and opaque blue hides the red exactly, hence the
    // tolerance of 0.
    sources.Append(SolidBitmap(device, 3, 3, blue));
    auto px = Drawn(device, composite, 6, 6);
    expectNear(px[0], blue, 0);
    expectNear(px[5 * 6 + 5], red, 0);
    // Now blue goes beneath: red {0.5, 0, 0, 0.5} plus blue times 1 - 0.5 gives {0.5, 0, 0.5, 1}.
    composite.Mode(CanvasComposite::DestinationOver);
    expectNear(Drawn(device, composite, 6, 6)[0], {0.5f, 0, 0.5f, 1}, 1e-6f);
    // Dropping the 6 x 6 bitmap leaves the 3 x 3 one to set the bounds.
    sources.RemoveAt(0);
    EXPECT_EQ(composite.GetBounds(device).Width, 3.0f);

    // A source that would close a cycle fails and changes neither the list nor the node.
    BlendEffect user;
    user.Background(composite);
    EXPECT_EQ(CodeOf([&] { sources.Append(user); }), E_INVALIDARG);
    EXPECT_EQ(sources.Size(), 1u);
    EXPECT_EQ(composite.GetBounds(device).Width, 3.0f);
    // A bad index reports E_BOUNDS, unlike the E_INVALIDARG of a refused source.
    EXPECT_EQ(CodeOf([&] { sources.RemoveAt(4); }), E_BOUNDS);
    sources.Clear();
    EXPECT_EQ(composite.GetBounds(device).Width, 0.0f);
    composite.Close();
    EXPECT_EQ(CodeOf([&] { composite.Sources(); }), RO_E_CLOSED);
}

TEST(CombiningEffectClasses, BorderMorphologyAndSharpenDraw) {
    auto device = Device();
    // Red and green form the upper row, blue and white the lower one.
    std::vector<Pixel> px{{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}, {1, 1, 1, 1}};
    BorderEffect border;
    EXPECT_EQ(border.ExtendX(), CanvasEdgeBehavior::Clamp);
    border.Source(FloatBitmap(device, 2, 2, px));
    border.ExtendX(CanvasEdgeBehavior::Wrap);
    border.ExtendY(CanvasEdgeBehavior::Mirror);
    const auto b = border.GetBounds(device);
    // The extended image has no end, so it is the 4 x 4 target that limits what gets drawn.
    EXPECT_TRUE(std::isinf(b.Width));
    // Wrap repeats the columns as 0 1 0 1, while Mirror turns back at the edge and gives the rows
    // 0 1 1 0. Using a different mode for each axis shows a mix-up of the two.
    auto wrapped = Drawn(device, border, 4, 4);
    EXPECT_EQ(wrapped[2], px[0]);          // (2, 0) wraps to (0, 0)
    EXPECT_EQ(wrapped[3 * 4 + 1], px[1]);  // (1, 3) mirrors to (1, 0)

    MorphologyEffect morphology;
    EXPECT_EQ(morphology.Width(), 1);
    EXPECT_EQ(CodeOf([&] { morphology.Width(-1); }), E_INVALIDARG);
    EXPECT_EQ(CodeOf([&] { morphology.Height(101); }), E_INVALIDARG);
    morphology.Source(FloatBitmap(device, 2, 2, px));
    morphology.Mode(MorphologyEffectMode::Dilate);
    // Two pixels wide, the window at (1, 0) takes in that pixel and its left neighbour. The
    // maximum is taken for each channel, so red and green join to yellow, and no blue comes in
    // from the lower row.
    morphology.Width(2);
    EXPECT_EQ(Drawn(device, morphology, 2, 2)[1], (Pixel{1, 1, 0, 1}));  // max of (0, 0) and (1, 0)

    SharpenEffect sharpen;
    EXPECT_EQ(sharpen.Amount(), 0.0f);
    EXPECT_EQ(CodeOf([&] { sharpen.Threshold(10.5f); }), E_INVALIDARG);
    sharpen.Threshold(5);  // Win2D takes thresholds up to 10, as it takes amounts
    sharpen.Source(SolidBitmap(device, 5, 5, {0.25f, 0.5f, 0.75f, 1}));
    // Sharpening strengthens differences between neighbours. A flat image has none, so even this
    // large amount must leave the colour as it was, up to the image's edges.
    sharpen.Amount(10);
    for (const Pixel& p : Drawn(device, sharpen, 5, 5))
        expectNear(p, {0.25f, 0.5f, 0.75f, 1}, 1e-6f);  // flat stays flat
}

TEST(CombiningEffectClasses, DirectionalBlurAndDpiCompensationDraw) {
    auto device = Device();
    DirectionalBlurEffect blur;
    EXPECT_EQ(blur.BlurAmount(), 3.0f);
    EXPECT_EQ(blur.Angle(), 0.0f);
    blur.Source(SolidBitmap(device, 10, 4, {0.5f, 0.25f, 0, 0.5f}));
    blur.BlurAmount(1);
    // The blur reaches three times its amount: the left edge moves from 0 to -3. The pixel
    // compared below, (5, 2), is more than 3 from both ends, so nothing transparent is mixed into
    // it.
    const auto b = blur.GetBounds(device);
    EXPECT_EQ(b.X, -3.0f);
    EXPECT_EQ(b.Height, 4.0f);  // along x only
    // Rows of a horizontally blurred flat image stay flat away from the ends.
    expectNear(Drawn(device, blur, 10, 4)[2 * 10 + 5], {0.5f, 0.25f, 0, 0.5f}, 1e-6f);

    DpiCompensationEffect dpi;
    dpi.Source(SolidBitmap(device, 8, 8, {0, 0, 1, 1}));
    // 192 is twice 96, so 8 pixels measure 4 DIPs.
    dpi.SourceDpi({192, 192});
    EXPECT_EQ(dpi.GetBounds(device).Width, 4.0f);
    // One negative component is enough to refuse the pair, though the other is in range.
    EXPECT_EQ(CodeOf([&] { dpi.SourceDpi({-1, 96}); }), E_INVALIDARG);
}

TEST(CombiningEffectClasses, EmbossAndEdgeDetectionDraw) {
    auto device = Device();
    const auto flat = SolidBitmap(device, 6, 6, {0.3f, 0.6f, 0.9f, 1});
    EmbossEffect emboss;
    EXPECT_EQ(emboss.Amount(), 1.0f);
    emboss.Source(flat);
    // Without any slope the result is opaque mid grey, whatever the source's colour.
    for (const Pixel& p : Drawn(device, emboss, 6, 6)) expectNear(p, {0.5f, 0.5f, 0.5f, 1}, 1e-6f);

    EdgeDetectionEffect edges;
    EXPECT_EQ(edges.Amount(), 0.5f);
    EXPECT_EQ(edges.Mode(), EdgeDetectionEffectMode::Sobel);
    EXPECT_EQ(CodeOf([&] { edges.BlurAmount(10.5f); }), E_INVALIDARG);
    edges.Source(flat);
    edges.BlurAmount(2);
    // A flat image has no edges, so the result is black, and it stays opaque.
    for (const Pixel& p : Drawn(device, edges, 6, 6)) expectNear(p, {0, 0, 0, 1}, 1e-6f);
    // With the overlay on, the edges are laid over the source. As they are zero here, the source's
    // own colour comes back.
    edges.OverlayEdges(true);
    expectNear(Drawn(device, edges, 6, 6)[7], {0.3f, 0.6f, 0.9f, 1}, 1e-6f);

    HighlightsAndShadowsEffect tones;
    EXPECT_EQ(tones.MaskBlurAmount(), 1.25f);
    EXPECT_EQ(CodeOf([&] { tones.Shadows(1.5f); }), E_INVALIDARG);
    tones.Source(SolidBitmap(device, 6, 6, {0.2f, 0.2f, 0.2f, 1}));
    tones.Shadows(1);
    // The lift comes to 0.2048, so 0.2 becomes 0.4048. Red, green and blue rise alike because the
    // source is grey.
    const float lifted = 0.2f + 0.64f * 2 * 0.2f * 0.8f;
    expectNear(Drawn(device, tones, 6, 6)[14], {lifted, lifted, lifted, 1}, 2e-6f);
}

TEST(CombiningEffectClasses, AreActivatableByTheirClassNames) {
    for (const char16_t* name :
         {u"Microsoft.Graphics.Canvas.Effects.BlendEffect", u"Microsoft.Graphics.Canvas.Effects.CompositeEffect",
          u"Microsoft.Graphics.Canvas.Effects.ArithmeticCompositeEffect",
          u"Microsoft.Graphics.Canvas.Effects.BorderEffect", u"Microsoft.Graphics.Canvas.Effects.MorphologyEffect",
          u"Microsoft.Graphics.Canvas.Effects.SharpenEffect"}) {
        void* factory = nullptr;
        // The string object must outlive the call, which gets just its raw handle.
        rt::hstring n(name);
        // On success the caller owns one reference to the factory, given back below. A failed
        // assertion leaves the test first, so Release is not reached with a null pointer.
        ASSERT_EQ(RoGetActivationFactory(n.handle(), rt::abi::IUnknown::iid, &factory), S_OK);
        static_cast<rt::abi::IUnknown*>(factory)->Release();
    }
}

}  // namespace
