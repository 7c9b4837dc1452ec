// The AddNoise effect: the turbulence's tile, frequency and octaves from the record, the graph
// of eight kept effects, and the Overlay of the noise through a real draw.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "BuiltInRealizerTest.h"
#include "component/Effects/BuiltIn/AddNoiseEffectData.h"
#include "component/Effects/BuiltIn/AddNoiseEffectRealizer.h"

namespace {

using namespace effects_test;
namespace BuiltIn = OrvinellComponent::Effects::BuiltIn;
namespace Impl = BuiltIn::implementation;
using gfx::render::Pixel;
using ::Microsoft::Graphics::Canvas::CanvasEdgeBehavior;
using ::Microsoft::Graphics::Canvas::Effects::BlendEffect;
using ::Microsoft::Graphics::Canvas::Effects::BlendEffectMode;
using ::Microsoft::Graphics::Canvas::Effects::EffectBorderMode;
using ::Microsoft::Graphics::Canvas::Effects::TurbulenceEffectNoise;
using ::Windows::Foundation::Numerics::Vector2;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// The reciprocal of 0.3, the highest frequency in the table below.
constexpr float kTenThirds = 3.3333333f;

TEST(AddNoise, GrainSizeGivesTheTileAndFrequencyAndDetailTheOctaves) {
    // From a grain of 1.5 up the frequency is 1 / grain, separately for each axis. Below that it
    // is ten thirds over the grain, with the grain held to at least 1: 1.4 gives about 2.38, while
    // 0.5, 0 and -2 all give 3.33. The tile is square even for an uneven grain such as 20 x 5.
    struct Case {
        Vector2 grain;
        float side;
        Vector2 frequency;
    } const cases[] = {
        {{3, 3}, 512, {1 / 3.0f, 1 / 3.0f}},
        {{20, 5}, 1000, {0.05f, 0.2f}},
        {{100, 100}, 2048, {0.01f, 0.01f}},
        {{300, 1}, 3000, {1 / 300.0f, kTenThirds}},
        {{1000, 1000}, 4096, {0.001f, 0.001f}},
        {{0.5f, 0.5f}, 512, {kTenThirds, kTenThirds}},
        {{1.4f, 1.5f}, 512, {kTenThirds / 1.4f, 1 / 1.5f}},
        {{0, -2}, 512, {kTenThirds, kTenThirds}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.grain.X << " x " << c.grain.Y);
        EXPECT_EQ(Impl::AddNoiseEffectRealizer::TileSize(c.grain), c.side);
        const auto f = Impl::AddNoiseEffectRealizer::Frequency(c.grain);
        EXPECT_FLOAT_EQ(f.X, c.frequency.X);
        EXPECT_FLOAT_EQ(f.Y, c.frequency.Y);
    }
    for (const auto& [detail, octaves] :
         {std::pair{0.0, 1}, {0.1, 2}, {0.5, 4}, {1.0, 6}, {2.0, 6}, {-1.0, 1}, {kNaN, 6}}) {
        // Octaves stay between 1 and 6: details outside 0 to 1 give the nearer end, and NaN gives
        // 6.
        SCOPED_TRACE(detail);
        EXPECT_EQ(Impl::AddNoiseEffectRealizer::Octaves(detail), octaves);
    }
}

using AddNoiseEffectTest = BuiltInRealizerTest;

TEST_F(AddNoiseEffectTest, BuildsTheNoiseLayerAndWritesOnlyWhatChanged) {
    const auto data = rt::make<Impl::AddNoiseEffectData>().as<BuiltIn::AddNoiseEffectData>();
    const auto record = data.as<IEffectData>();
    // One realizer and one record serve the whole test, so each step starts from the effects kept
    // by the step before and the order of the steps matters.
    const auto made = rt::make_self<Impl::AddNoiseEffectRealizer>();
    const auto source = Image(4, 2, std::vector<Pixel>(8, Pixel{0.3f, 0.6f, 0.9f, 1}));

    const auto output = Apply(*made, record, source);
    const auto blend = output.as<BlendEffect>();
    EXPECT_EQ(blend.Mode(), BlendEffectMode::Overlay);
    const auto turbulence = Held(made->Turbulence().Slot());
    EXPECT_EQ(turbulence.Size(), (Vector2{512, 512}));
    EXPECT_FLOAT_EQ(turbulence.Frequency().X, 1 / 3.0f);
    EXPECT_EQ(turbulence.Noise(), TurbulenceEffectNoise::FractalSum);
    EXPECT_TRUE(turbulence.Tileable());
    EXPECT_EQ(turbulence.Octaves(), 1);
    EXPECT_EQ(turbulence.Seed(), 0);
    const auto level = Held(made->Level().Slot());
    // Each channel becomes 0.5 * c + 0.25, which keeps the noise centred on mid-grey between 0.25
    // and 0.75. Alpha is multiplied by 0 and raised by 1, so the layer is opaque whatever alpha
    // the turbulence produces.
    const auto m = level.ColorMatrix();
    EXPECT_EQ(m.M11, 0.5f);
    EXPECT_EQ(m.M22, 0.5f);
    EXPECT_EQ(m.M33, 0.5f);
    EXPECT_EQ(m.M44, 0);
    EXPECT_EQ(m.M51, 0.25f);
    EXPECT_EQ(m.M54, 1);
    EXPECT_TRUE(level.ClampOutput());
    EXPECT_TRUE(made->Grey().Slot().HasCachedResources());
    const auto tile = Held(made->Tile().Slot());
    EXPECT_EQ(tile.ExtendX(), CanvasEdgeBehavior::Wrap);
    EXPECT_EQ(tile.ExtendY(), CanvasEdgeBehavior::Wrap);
    const auto crop = Held(made->Crop().Slot());
    EXPECT_EQ(crop.BorderMode(), EffectBorderMode::Hard);
    // Wrapping extends the tile without end, so the crop brings the layer back to the 4 x 2
    // source.
    EXPECT_EQ(crop.SourceRectangle(), (::Windows::Foundation::Rect{0, 0, 4, 2}));
    EXPECT_FALSE(made->Blur().Slot().HasCachedResources());
    const auto clamp = Held(made->ClampSlot());
    EXPECT_TRUE(clamp.ClampOutput());
    // The two sides are held through different interfaces, so both are taken as IUnknown to
    // compare the objects themselves.
    EXPECT_EQ(rt::IUnknown(blend.Background()), rt::IUnknown(clamp));
    EXPECT_EQ(rt::IUnknown(blend.Foreground()), rt::IUnknown(crop));

    // Only the seed changed: the same graph, the turbulence's seed written and nothing else.
    const auto generation = Generation(turbulence);
    data.NoiseSeed(-12345);
    EXPECT_EQ(Apply(*made, record, source), output);
    EXPECT_EQ(turbulence.Seed(), -12345);
    // A rise of exactly one leaves room for the seed and no second recorded change.
    EXPECT_EQ(Generation(turbulence), generation + 1);
    EXPECT_EQ(Held(made->Level().Slot()), level);

    // The blur: a third of the radius, limited to 100, left out at 0 or below (or NaN).
    for (const auto& [radius, amount] :
         {std::pair{30.0, 10.0f}, {300.0, float(100 / 3.0)}, {0.0, -1.0f}, {-4.0, -1.0f}, {kNaN, -1.0f}}) {
        SCOPED_TRACE(radius);
        data.NoiseBlurRadius(radius);
        Apply(*made, record, source);
        const auto blur = Held(made->Blur().Slot());
        // An amount of -1 marks the cases in which no blur may be left in the slot. The last three
        // follow cases with a blur, so they also show that an existing one is removed.
        EXPECT_EQ(bool(blur), amount >= 0);
        if (blur) {
            EXPECT_EQ(blur.BlurAmount(), amount);
            EXPECT_EQ(blur.BorderMode(), EffectBorderMode::Hard);
            EXPECT_EQ(rt::IUnknown(blend.Foreground()), rt::IUnknown(blur));
        }
    }

    data.NoiseBlurRadius(0);  // a NaN record equals nothing, not even its stored clone

    // Coloured noise, and the image unclamped: no grey stage, the source as the background.
    data.Grayscale(false);
    data.ClampInput(false);
    Apply(*made, record, source);
    EXPECT_FALSE(made->Grey().Slot().HasCachedResources());
    // The tile and level fetched at the start are still the ones in use: leaving out the grey
    // stage only rewires the tile to read the level directly.
    EXPECT_EQ(rt::IUnknown(tile.Source()), rt::IUnknown(level));
    EXPECT_EQ(rt::IUnknown(blend.Background()), rt::IUnknown(source));

    // Intensity limited to [0, 1] (a NaN as 1).
    for (const auto& [intensity, scale] : {std::pair{1.5, 1.0f}, {-0.5, 0.0f}, {kNaN, 1.0f}, {0.25, 0.25f}}) {
        SCOPED_TRACE(intensity);
        data.Intensity(intensity);
        Apply(*made, record, source);
        EXPECT_EQ(level.ColorMatrix().M11, scale);
        // The offset makes up for the scale so that mid-grey stays at 0.5: a scale of 0.25 gives
        // an offset of 0.375, and 0.25 * 0.5 + 0.375 = 0.5.
        EXPECT_EQ(level.ColorMatrix().M52, (1 - scale) * 0.5f);
    }

    // Detaching the source leaves the noise layer's inputs; the bounds key the reuse.
    made->ClearOutputSource();
    EXPECT_FALSE(blend.Background());
    EXPECT_EQ(rt::IUnknown(crop.Source()), rt::IUnknown(tile));
    EXPECT_TRUE(ReuseIsKeyedByBounds(*made, record, source));
    // Without a source the crop must shrink to nothing instead of keeping the earlier 4 x 2
    // rectangle.
    Apply(*made, record, nullptr);
    EXPECT_EQ(crop.SourceRectangle(), (::Windows::Foundation::Rect{0, 0, 0, 0}));
    (void)Apply(*made, record, source, false);
    // Applying with the last argument false also drops what earlier calls had kept.
    EXPECT_FALSE(made->HasCachedResources());
}

TEST_F(AddNoiseEffectTest, NoiseIsOverlaidReproduciblyForASeed) {
    std::vector<Pixel> pixels;
    for (int i = 0; i < 64; ++i) {
        // Red rises from 0 to 1 and green falls, so both pass through the two halves of the
        // Overlay formula. Blue stays at 0.5, where the halves meet and both give the noise value
        // itself.
        const float v = float(i) / 63;
        pixels.push_back({v, 1 - v, 0.5f, 1});
    }
    const auto source = Image(8, 8, pixels);
    const auto data = rt::make<Impl::AddNoiseEffectData>().as<BuiltIn::AddNoiseEffectData>();
    data.Intensity(1);
    data.Detail(0.6);
    data.NoiseSeed(7);
    const auto drawn = [&](bool keep = true) {
        // A new realizer for each drawing makes equal pixels a result of the seed and not of a
        // kept graph.
        const auto made = rt::make_self<Impl::AddNoiseEffectRealizer>();
        return Drawn(Apply(*made, data.as<IEffectData>(), source, keep), 8, 8);
    };
    const auto first = drawn();
    EXPECT_EQ(drawn(false), first) << "the same seed, the same noise";
    data.NoiseSeed(8);
    EXPECT_NE(drawn(), first);
    data.NoiseSeed(7);

    // The output is the W3C Overlay of the drawn noise layer over the image, grey noise with
    // alpha 1.
    const auto made = rt::make_self<Impl::AddNoiseEffectRealizer>();
    const auto output = Apply(*made, data.as<IEffectData>(), source);
    // The crop is drawn by itself to get the layer that the blend receives. This needs the effects
    // to be kept by the Apply above.
    const auto noise = Drawn(Held(made->Crop().Slot()), 8, 8);
    const auto result = Drawn(output, 8, 8);
    // Here n is the noise in front and b the image behind, and b chooses the branch. Noise of 0.75
    // over 0.2 gives 2 * 0.75 * 0.2 = 0.3, and over 0.8 it gives 1 - 2 * 0.25 * 0.2 = 0.9.
    const auto overlay = [](double n, double b) { return b <= 0.5 ? 2 * n * b : 1 - 2 * (1 - n) * (1 - b); };
    bool varies = false;
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(noise[i].a, 1);
        EXPECT_NEAR(noise[i].r, noise[i].g, 1e-6);
        varies |= std::fabs(noise[i].r - noise[0].r) > 0.01;
        EXPECT_NEAR(result[i].r, overlay(noise[i].r, pixels[i].r), 1e-5);
        EXPECT_NEAR(result[i].g, overlay(noise[i].g, pixels[i].g), 1e-5);
        EXPECT_NEAR(result[i].b, overlay(noise[i].b, pixels[i].b), 1e-5);
    }
    // A flat layer would satisfy the Overlay check as well, so at least one pixel has to differ
    // from the first by more than 0.01.
    EXPECT_TRUE(varies);

    // No intensity: a uniform mid-grey, which the Overlay leaves without effect.
    data.Intensity(0);
    // With n = 0.5 both branches reduce to b: 2 * 0.5 * b, and 1 - 2 * 0.5 * (1 - b).
    const auto flat = Drawn(Apply(*made, data.as<IEffectData>(), source), 8, 8);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        EXPECT_NEAR(flat[i].r, pixels[i].r, 1e-6);
        EXPECT_NEAR(flat[i].g, pixels[i].g, 1e-6);
    }
}

}  // namespace
