#pragma once
// What the blur effects share: the blur keeps to the image (hard border) at the balanced
// optimization, both written once when the effect is made, and a radius spans three standard
// deviations.
#include "component/ImageProcessingCore/EffectRealizer.h"

namespace OrvinellComponent::Effects::BuiltIn::implementation {

template <typename Stage>
void SetUpBlurOnce(const Stage& stage) {
    if (!stage.Fresh()) return;
    stage.Target().BorderMode(::Microsoft::Graphics::Canvas::Effects::EffectBorderMode::Hard);
    stage.Target().Optimization(::Microsoft::Graphics::Canvas::Effects::EffectOptimization::Balanced);
}

// The standard deviation Win2D takes for a radius limited to [0, maxRadius] (a NaN as the
// maximum), divided in double before the conversion.
inline float BlurAmountOfRadius(double radius, double maxRadius) noexcept {
    return float(ImageProcessingCore::ClampParameter(radius, 0, maxRadius) / 3);
}

}  // namespace OrvinellComponent::Effects::BuiltIn::implementation
