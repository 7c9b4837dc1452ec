// Bitmaps whose DPI is not 96 as effect sources: Win2D scales them to their size in DIPs on the
// way in, so effect graphs work in DIPs; a bitmap drawn directly is sized by the drawing itself.
#include "CanvasTestUtil.h"
#include "platform/graphics/CanvasImage.h"
#include "platform/graphics/CanvasVirtualBitmap.h"
#include "platform/graphics/CropEffect.h"
#include "platform/graphics/Transform2DEffect.h"

namespace {

using namespace canvas_test;
using namespace ::Microsoft::Graphics::Canvas::Effects;

// Solid bitmaps of several resolutions go through effects, and the result must have the size and
// place that their DIPs give, pixels * 96 / dpi. Wrapped builds the route from bitmap to session,
// and CoveredBox turns the pixels read back into a rectangle that can be compared. Further tests
// look below the classes at the render nodes for the scale put in front of an effect, and at
// bounds and histograms. The last one changes and then closes a bitmap already in use. The shared
// colour is opaque, so alpha alone tells what was covered.
constexpr Pixel kColor{0.2f, 0.4f, 0.6f, 1.0f};

// The pixels at least half covered: x0, y0, x1, y1 (empty when none is).
struct Box {
    // The right and lower bounds are exclusive: a single pixel at (0, 0) gives 0, 0, 1, 1.
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool operator==(const Box&) const = default;
};

Box CoveredBox(const std::vector<Pixel>& pixels, int width) {
    // The box starts inside out, its minimum at the far corner and its maximum at 0, so the first
    // covered pixel sets all four sides. The width must not be zero, and the height follows from
    // the number of pixels.
    Box box{width, int(pixels.size()) / width, 0, 0};
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        // Edge pixels less than half covered are left out, so a soft edge does not widen the box.
        if (pixels[i].a < 0.5f) continue;
        const int x = int(i % std::size_t(width)), y = int(i / std::size_t(width));
        box = {std::min(box.x0, x), std::min(box.y0, y), std::max(box.x1, x + 1), std::max(box.y1, y + 1)};
    }
    // A covered pixel makes x1 at least 1, so 0 means that none was found. The inside-out start is
    // then replaced by the empty box.
    return box.x1 == 0 ? Box{} : box;
}

enum class Use { DrawnDirectly, Transform2D, Crop };

// The effects are locals, but the returned interface keeps the effect and its source usable after
// the function ends.
ICanvasImage Wrapped(Use use, const CanvasBitmap& bitmap) {
    switch (use) {
        case Use::DrawnDirectly: return bitmap;
        case Use::Transform2D: {
            Transform2DEffect effect;
            effect.Source(bitmap);
            // The last two numbers are the shift. A 300-dpi bitmap of 75 pixels is 24 DIPs wide,
            // so it lands at x from 10 to 34 and y from 6 to 30.
            effect.TransformMatrix({1, 0, 0, 1, 10, 6});  // DIPs
            return effect;
        }
        case Use::Crop: {
            CropEffect effect;
            effect.Source(bitmap);
            // The rectangle lies inside the image at each resolution tested, so the expected box
            // is the same, 5 to 15 by 4 to 16. Read as pixels at 300 dpi, its width of 10 would
            // come out as 3.2 DIPs.
            effect.SourceRectangle(Rect{5, 4, 10, 12});  // DIPs
            return effect;
        }
    }
    return nullptr;
}

TEST(DpiCompensation, EffectSourcesOfOtherDpisLandAtTheirDipPositionsAndSizes) {
    struct Case {
        const char* name;
        float dpi;
        int pixels;  // square
        Use use;
        Box expected;  // in the 96-DPI target's pixels, which are DIPs
    };
    // The sizes in DIPs are 75 * 96 / 300 = 24 for the first three cases and 10 * 96 / 48 = 20 for
    // the next three. The last, at 96 dpi, needs no scaling and is the reference for them.
    const Case cases[] = {
        {"300 dpi drawn directly", 300, 75, Use::DrawnDirectly, {0, 0, 24, 24}},
        {"300 dpi through Transform2D", 300, 75, Use::Transform2D, {10, 6, 34, 30}},
        {"300 dpi through Crop", 300, 75, Use::Crop, {5, 4, 15, 16}},
        {"48 dpi drawn directly", 48, 10, Use::DrawnDirectly, {0, 0, 20, 20}},
        {"48 dpi through Transform2D", 48, 10, Use::Transform2D, {10, 6, 30, 26}},
        {"48 dpi through Crop", 48, 10, Use::Crop, {5, 4, 15, 16}},
        {"96 dpi through Transform2D", 96, 20, Use::Transform2D, {10, 6, 30, 26}},
    };
    auto device = Device();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto bitmap = SolidBitmap(device, c.pixels, c.pixels, kColor, c.dpi);
        // The target is larger than each expected box, so an image drawn too large shows up
        // instead of being cut off.
        auto target = FloatTarget(device, 48, 40);
        auto session = target.CreateDrawingSession();
        session.DrawImage(Wrapped(c.use, bitmap));
        session.Close();
        const auto drawn = ReadFloats(target);
        const Box box = CoveredBox(drawn, 48);
        EXPECT_EQ(box, c.expected) << box.x0 << "," << box.y0 << " - " << box.x1 << "," << box.y1;
        // Inside, one pixel in from the soft edges, the colour is the bitmap's.
        for (int y = c.expected.y0 + 1; y < c.expected.y1 - 1; ++y)
            for (int x = c.expected.x0 + 1; x < c.expected.x1 - 1; ++x) expectNear(drawn[std::size_t(y) * 48 + std::size_t(x)], kColor, 1e-6f);
    }
}

TEST(DpiCompensation, OnlyBitmapsOfAnotherDpiGetAScaleInFrontOfTheEffect) {
    auto device = Device();
    auto at96 = SolidBitmap(device, 4, 4, kColor);
    auto at300 = SolidBitmap(device, 4, 4, kColor, 300);
    auto virtualBitmap = ::Microsoft::Graphics::Canvas::implementation::CanvasVirtualBitmap::Create(
        device, gfx::render::Bitmap::create(4, 4, gfx::render::DxgiFormat::B8G8R8A8UNorm, gfx::render::AlphaMode::Premultiplied));
    // This effect already has a 300-dpi source. Used as a source itself, it must be passed on as
    // it is, since the scale belongs to its own input and must not be applied twice.
    Transform2DEffect inner;
    inner.Source(at300);
    struct Case {
        const char* name;
        ::Windows::Graphics::Effects::IGraphicsEffectSource source;
        bool unchanged;
    };
    const Case cases[] = {
        {"96-dpi bitmap", at96, true},
        {"virtual bitmap", virtualBitmap, true},
        {"effect", inner, true},
        {"300-dpi bitmap", at300, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Transform2DEffect effect;
        effect.Source(c.source);
        // The scale stays out of sight of the caller: the property returns the bitmap even where
        // the node's input is another object.
        EXPECT_EQ(effect.Source(), c.source) << "the source reads back as given";
        const auto node = std::dynamic_pointer_cast<gfx::render::EffectNode>(graphics::RenderImageOf(effect));
        ASSERT_TRUE(node);
        const auto input = node->source(0);
        // This compares node identity, not content. An unchanged source is the very node that the
        // effect reads from.
        EXPECT_EQ(input == graphics::RenderImageOf(c.source), c.unchanged);
        if (!c.unchanged) {
            const auto scale = std::dynamic_pointer_cast<gfx::render::Transform2DNode>(input);
            ASSERT_TRUE(scale);
            // The inserted node reads straight from the bitmap's own node, so there is exactly one
            // step between bitmap and effect.
            EXPECT_EQ(scale->source(0), graphics::RenderImageOf(c.source));
        }
    }
}

TEST(DpiCompensation, BoundsAndHistogramsAreInDips) {
    auto device = Device();
    auto at300 = SolidBitmap(device, 75, 75, kColor, 300);
    auto at48 = SolidBitmap(device, 10, 5, kColor, 48);
    Transform2DEffect large, small;
    large.Source(at300);
    small.Source(at48);
    // A resource creator of another DPI measures in DIPs too.
    CanvasRenderTarget highDpi(device, 8, 8, 192);
    auto session = highDpi.CreateDrawingSession();
    // Both creators must give equal bounds: the session's target has 192 dpi, and that must not
    // enter the result. The bitmap of 10 x 5 pixels at 48 dpi measures 20 x 10 DIPs.
    for (const ICanvasResourceCreator& creator : {ICanvasResourceCreator(device), ICanvasResourceCreator(session)}) {
        const auto a = large.GetBounds(creator);
        EXPECT_EQ(a.X, 0.0f);
        EXPECT_EQ(a.Y, 0.0f);
        EXPECT_EQ(a.Width, 24.0f);
        EXPECT_EQ(a.Height, 24.0f);
        const auto b = small.GetBounds(creator);
        EXPECT_EQ(b.Width, 20.0f);
        EXPECT_EQ(b.Height, 10.0f);
    }
    session.Close();

    // 24 x 24 DIPs of 48 x 48 are opaque, for the effect and for the bitmap measured directly.
    for (const ICanvasImage& image : {ICanvasImage(large), ICanvasImage(at300)}) {
        // The opaque share is 24 * 24 / (48 * 48) = 0.25. Of the two alpha bins, the first takes
        // the transparent rest, 0.75, and the second the opaque part.
        const auto bins = CanvasImage::ComputeHistogram(image, {0, 0, 48, 48}, device, EffectChannelSelect::Alpha, 2);
        ASSERT_EQ(bins.size(), 2u);
        EXPECT_NEAR(bins[0], 0.75f, 1e-6f);
        EXPECT_NEAR(bins[1], 0.25f, 1e-6f);
    }
}

TEST(DpiCompensation, TheScaledSourceFollowsItsBitmapsChangesAndClosing) {
    auto device = Device();
    auto bitmap = SolidBitmap(device, 75, 75, kColor, 300);
    Transform2DEffect effect;
    effect.Source(bitmap);
    // With caching on, the second drawing could be answered from kept output, which is the case
    // the change of pixels below has to get past.
    effect.CacheOutput(true);
    // Each call draws into a new target, so a pixel cannot be left over from the drawing before.
    auto draw = [&] {
        auto target = FloatTarget(device, 32, 32);
        auto session = target.CreateDrawingSession();
        session.DrawImage(effect);
        session.Close();
        return ReadFloats(target);
    };
    // (12, 12) is the middle of the 24 x 24 DIP image, well away from its soft edges.
    expectNear(draw()[12 * 32 + 12], kColor, 1e-6f);

    const Pixel red{1, 0, 0, 1};
    const std::vector<Pixel> pixels(75 * 75, red);
    std::vector<std::uint8_t> bytes(pixels.size() * sizeof(Pixel));
    std::memcpy(bytes.data(), pixels.data(), bytes.size());
    // The bytes are raw Pixel values and cover the whole bitmap, replacing its content in place.
    // The effect's source is not set again.
    bitmap.SetPixelBytes(bytes);
    expectNear(draw()[12 * 32 + 12], red, 1e-6f);  // the cached output dropped its stale tiles

    bitmap.Close();
    // Kept output does not hide the closing: drawing the effect fails once its bitmap is closed.
    EXPECT_EQ(CodeOf([&] { draw(); }), RO_E_CLOSED);
    Transform2DEffect late;
    // A new effect refuses the closed bitmap at the assignment, before anything is drawn.
    EXPECT_EQ(CodeOf([&] { late.Source(bitmap); }), RO_E_CLOSED);
}

}  // namespace
