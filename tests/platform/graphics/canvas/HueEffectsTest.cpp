// Win2D's RgbToHueEffect and HueToRgbEffect: Direct2D's normalised hue, saturation, value and
// lightness, straight beside alpha, and the way back.
#include "CanvasTestUtil.h"
#include "platform/graphics/HueToRgbEffect.h"
#include "platform/graphics/RgbToHueEffect.h"

namespace {

using namespace canvas_test;
using namespace ::Microsoft::Graphics::Canvas::Effects;

std::vector<Pixel> Draw(const CanvasDevice& device, const ICanvasImage& image, int w, int h) {
    auto target = FloatTarget(device, w, h);
    auto session = target.CreateDrawingSession();
    session.DrawImage(image);
    session.Close();
    return ReadFloats(target);
}

// The values Direct2D documents for the conversion: primaries, secondaries and greys.
TEST(HueEffects, PrimariesAndGreysHaveTheDocumentedValues) {
    struct Case {
        Pixel rgb, hsv, hsl;
    };
    const Case cases[] = {
        {{1, 0, 0, 1}, {0, 1, 1, 1}, {0, 1, 0.5f, 1}},
        {{0, 1, 0, 1}, {1.0f / 3, 1, 1, 1}, {1.0f / 3, 1, 0.5f, 1}},
        {{0, 0, 1, 1}, {2.0f / 3, 1, 1, 1}, {2.0f / 3, 1, 0.5f, 1}},
        {{1, 1, 0, 1}, {1.0f / 6, 1, 1, 1}, {1.0f / 6, 1, 0.5f, 1}},
        {{1, 0, 1, 1}, {5.0f / 6, 1, 1, 1}, {5.0f / 6, 1, 0.5f, 1}},
        {{0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}},
        {{0.5f, 0.5f, 0.5f, 1}, {0, 0, 0.5f, 1}, {0, 0, 0.5f, 1}},
        {{1, 1, 1, 1}, {0, 0, 1, 1}, {0, 0, 1, 1}},
        {{0.25f, 0.5f, 0.25f, 0.5f}, {1.0f / 3, 0.5f, 1, 0.5f}, {1.0f / 3, 1, 0.75f, 0.5f}},  // straight (0.5, 1, 0.5)
    };
    auto device = Device();
    for (const auto& c : cases) {
        RgbToHueEffect toHue;
        EXPECT_EQ(toHue.OutputColorSpace(), EffectHueColorSpace::Hsv);
        toHue.Source(SolidBitmap(device, 1, 1, c.rgb));
        expectNear(Draw(device, toHue, 1, 1)[0], c.hsv, 1e-6f, "hsv");
        toHue.OutputColorSpace(EffectHueColorSpace::Hsl);
        expectNear(Draw(device, toHue, 1, 1)[0], c.hsl, 1e-6f, "hsl");
    }
    EXPECT_EQ(CodeOf([] { RgbToHueEffect().OutputColorSpace(EffectHueColorSpace(2)); }), E_INVALIDARG);
}

// RgbToHue then HueToRgb over a grid of colours, several alphas and both spaces returns the
// input within float rounding, at float precision and at 8 bits.
TEST(HueEffects, HueToRgbUndoesRgbToHue) {
    std::vector<Pixel> grid;
    for (int r = 0; r <= 8; ++r)
        for (int g = 0; g <= 8; ++g)
            for (int b = 0; b <= 8; ++b)
                for (float a : {1.0f, 0.6f}) grid.push_back({a * float(r) / 8, a * float(g) / 8, a * float(b) / 8, a});
    const int w = int(grid.size());
    auto device = Device();
    for (auto space : {EffectHueColorSpace::Hsv, EffectHueColorSpace::Hsl}) {
        RgbToHueEffect toHue;
        toHue.OutputColorSpace(space);
        toHue.Source(FloatBitmap(device, w, 1, grid));
        HueToRgbEffect toRgb;
        EXPECT_EQ(toRgb.SourceColorSpace(), EffectHueColorSpace::Hsv);
        toRgb.SourceColorSpace(space);
        toRgb.Source(toHue);
        const auto back = Draw(device, toRgb, w, 1);
        for (int i = 0; i < w; ++i) expectNear(back[std::size_t(i)], grid[std::size_t(i)], 2e-6f);

        toHue.BufferPrecision(graphics::ToReference(std::optional(CanvasBufferPrecision::Precision16Float)));
        toRgb.BufferPrecision(graphics::ToReference(std::optional(CanvasBufferPrecision::Precision8UIntNormalized)));
        const auto bytes = Draw(device, toRgb, w, 1);
        for (int i = 0; i < w; ++i) expectNear(bytes[std::size_t(i)], grid[std::size_t(i)], 1.5f / 255);
    }
}

}  // namespace
