/*
 * Overlays procedural noise on an image. BuildGraph makes one square tile of fractal noise, scales
 * its contrast around mid grey, optionally removes its colour, repeats it over the source bounds
 * and optionally blurs it; the source, clamped on request, is then blended with it. TileSize,
 * Frequency and Octaves turn the record's grain and detail into turbulence settings. Each stage
 * reads the image the previous one committed, so the order of the blocks is the order of the
 * graph.
 */
#include "component/Effects/BuiltIn/AddNoiseEffectRealizer.h"

#include <cmath>

#include "component/Effects/BuiltIn/AddNoiseEffectData.h"
#include "component/Effects/BuiltIn/EffectBlendStep.h"

namespace OrvinellComponent::Effects::BuiltIn::implementation {

using ::Microsoft::Graphics::Canvas::CanvasEdgeBehavior;
using ::Microsoft::Graphics::Canvas::Effects::BlendEffectMode;
using ::Microsoft::Graphics::Canvas::Effects::EffectBorderMode;
using ::Microsoft::Graphics::Canvas::Effects::Matrix5x4;
using ::Microsoft::Graphics::Canvas::Effects::TurbulenceEffect;
using ::Microsoft::Graphics::Canvas::Effects::TurbulenceEffectNoise;
using ::Windows::Foundation::Numerics::Vector2;

// Fifty grains across, capped at 2048, but at least ten grains; the result is held within 512 to
// 4096. A grain of 2 gives 100 and so 512, 20 gives 1000, 100 gives 2048, 300 gives 3000 and 500
// gives 4096.
float AddNoiseEffectRealizer::TileSize(Vector2 noiseSize) noexcept {
    // Comparisons in this order, so a NaN grain gives the largest tile.
    const float m = noiseSize.Y > noiseSize.X ? noiseSize.Y : noiseSize.X;
    const float a = 50 * m;
    const float b = a >= 2048 ? 2048 : a;
    const float c = 10 * m;
    const float d = b > c ? b : c;
    const float e = 4096 > d ? d : 4096;
    return e > 512 ? e : 512;
}

// One over the grain per axis, with grains of 1 or less counted as 1. Below 1.5 the frequency is
// also multiplied by 3.3333333: a grain of 2 gives 0.5, 1.25 gives 0.8 and then about 2.67, and 0
// gives about 3.33 with no division by zero.
Vector2 AddNoiseEffectRealizer::Frequency(Vector2 noiseSize) noexcept {
    const auto axis = [](float grain) {
        float f = grain > 1 ? 1 / grain : 1;
        if (grain < 1.5f) f *= 3.3333333f;
        return f;
    };
    return {axis(noiseSize.X), axis(noiseSize.Y)};
}

std::int32_t AddNoiseEffectRealizer::Octaves(double detail) noexcept {
    const double d =
        ImageProcessingCore::ClampParameter(detail, AddNoiseEffectData::kMinDetail, AddNoiseEffectData::kMaxDetail);
    // Half steps round away from zero: a clamped detail of 0.5 gives 2.5, rounds to 3 and yields 4
    // octaves.
    return std::int32_t(std::round(5 * d)) + 1;
}

ImageProcessingCore::ICanvasImage AddNoiseEffectRealizer::BuildGraph(const IAddNoiseEffectData& data,
                                                                     const ImageProcessingCore::Realization& r) {
    const auto bounds = SourceBounds(r);
    ICanvasImage noise;
    {
        const Vector2 grain = data.NoiseSize();
        auto stage = m_turbulence.Slot().Begin(r.options);
        const TurbulenceEffect& turbulence = stage.Target();
        const float side = TileSize(grain);
        ORV_WRITE_IF_CHANGED(turbulence, Size, (Vector2{side, side}));
        ORV_WRITE_IF_CHANGED(turbulence, Noise, TurbulenceEffectNoise::FractalSum);
        // A tileable pattern meets itself at the edges, so the Wrap stage below can repeat it
        // without seams.
        ORV_WRITE_IF_CHANGED(turbulence, Tileable, true);
        ORV_WRITE_IF_CHANGED(turbulence, Frequency, Frequency(grain));
        ORV_WRITE_IF_CHANGED(turbulence, Octaves, Octaves(data.Detail()));
        ORV_WRITE_IF_CHANGED(turbulence, Seed, data.NoiseSeed());
        noise = stage.Commit();
    }
    {
        // Each colour channel becomes 0.5 + i (noise - 0.5), alpha 1.
        const float i = float(ImageProcessingCore::ClampParameter(data.Intensity(), AddNoiseEffectData::kMinIntensity,
                                                                  AddNoiseEffectData::kMaxIntensity));
        Matrix5x4 level{};
        level.M11 = level.M22 = level.M33 = i;
        // The offset keeps 0.5 fixed at any intensity: at 0.4 it is 0.3, so noise 0.5 stays 0.5
        // and noise 1 becomes 0.7. M44 stays 0, so M54 alone sets alpha.
        level.M51 = level.M52 = level.M53 = (1 - i) * 0.5f;
        level.M54 = 1;
        auto stage = m_level.Slot().Begin(r.options);
        ORV_WRITE_IF_CHANGED(stage.Target(), ColorMatrix, level);
        ORV_WRITE_IF_CHANGED(stage.Target(), ClampOutput, true);
        stage.Input(u"Source", noise);
        noise = stage.Commit();
    }
    if (data.Grayscale()) {
        auto stage = m_grey.Slot().Begin(r.options);
        stage.Input(u"Source", noise);
        noise = stage.Commit();
    } else {
        m_grey.Slot().ClearOutput(true);
    }
    {
        auto stage = m_tile.Slot().Begin(r.options);
        ORV_WRITE_IF_CHANGED(stage.Target(), ExtendX, CanvasEdgeBehavior::Wrap);
        ORV_WRITE_IF_CHANGED(stage.Target(), ExtendY, CanvasEdgeBehavior::Wrap);
        stage.Input(u"Source", noise);
        noise = stage.Commit();
    }
    {
        // Wrapping extends the tile without end; the crop brings it back to the source bounds
        // before the blur.
        auto stage = m_crop.Slot().Begin(r.options);
        ORV_WRITE_IF_CHANGED(stage.Target(), BorderMode, EffectBorderMode::Hard);
        ORV_WRITE_IF_CHANGED(stage.Target(), SourceRectangle, bounds);
        stage.Input(u"Source", noise);
        noise = stage.Commit();
    }
    // A NaN or non-positive radius takes the else branch; a clamped radius of 6 gives a blur
    // amount of 2.
    if (const double radius = data.NoiseBlurRadius(); radius > 0) {
        // Divided in double before single precision, as the radius is a third of the deviation.
        const double clamped = ImageProcessingCore::ClampParameter(radius, AddNoiseEffectData::kMinNoiseBlurRadius,
                                                                   AddNoiseEffectData::kMaxNoiseBlurRadius);
        auto stage = m_blur.Slot().Begin(r.options);
        ORV_WRITE_IF_CHANGED(stage.Target(), BlurAmount, float(clamped / 3.0));
        ORV_WRITE_IF_CHANGED(stage.Target(), BorderMode, EffectBorderMode::Hard);
        stage.Input(u"Source", noise);
        noise = stage.Commit();
    } else {
        m_blur.Slot().ClearOutput(true);
    }
    ICanvasImage background = r.source;
    if (data.ClampInput())
        background = ClampedToUnit(m_clamp, r, background);
    else
        m_clamp.ClearOutput(true);

    return BlendThrough(m_blend, r.options, BlendEffectMode::Overlay, background, noise);
}

}  // namespace OrvinellComponent::Effects::BuiltIn::implementation
