#include "component/Effects/BuiltIn/HueRotationEffectRealizer.h"

#include <cmath>

#include "component/Effects/BuiltIn/HueRotationEffectData.h"

namespace OrvinellComponent::Effects::BuiltIn::implementation {
namespace {

// Amount counts half turns: limited to [-1, 1] (a NaN as 1), a negative one taken as the
// rotation forwards that reaches the same hue, so the angle lies in [0, 2pi).
float AngleOfAmount(double amount) noexcept {
    double halfTurns = std::fmod(ImageProcessingCore::ClampParameter(amount, HueRotationEffectData::kMinAmount,
                                                                     HueRotationEffectData::kMaxAmount),
                                 2.0);
    if (halfTurns < 0) halfTurns += 2.0;
    return float(halfTurns * 3.141592653589793);
}

}  // namespace

ImageProcessingCore::ICanvasImage HueRotationEffectRealizer::BuildGraph(const IHueRotationEffectData& data,
                                                                        const ImageProcessingCore::Realization& r) {
    auto stage = m_hueRotation.Begin(r.options);
    ORV_WRITE_IF_CHANGED(stage.Target(), Angle, AngleOfAmount(data.Amount()));
    stage.Input(u"Source", r.source);
    return stage.Commit();
}

}  // namespace OrvinellComponent::Effects::BuiltIn::implementation
