#include "component/Effects/BuiltIn/DirectionalBlurEffectRealizer.h"

#include "component/Effects/BuiltIn/DirectionalBlurEffectData.h"

namespace OrvinellComponent::Effects::BuiltIn::implementation {

using ::Microsoft::Graphics::Canvas::Effects::EffectBorderMode;
using ::Microsoft::Graphics::Canvas::Effects::EffectOptimization;

ImageProcessingCore::ICanvasImage DirectionalBlurEffectRealizer::BuildGraph(const IDirectionalBlurEffectData& data,
                                                                            const ImageProcessingCore::Realization& r) {
    auto stage = m_directionalBlur.Begin(r.options);
    const DirectionalBlurEffect& effect = stage.Target();
    if (stage.Fresh()) {
        effect.BorderMode(EffectBorderMode::Hard);
        effect.Optimization(EffectOptimization::Balanced);
    }
    // The radius spans three standard deviations; divided before the conversion.
    const double radius =
        ImageProcessingCore::ClampParameter(data.BlurRadius(), 0, DirectionalBlurEffectData::kMaxBlurRadius);
    ORV_WRITE_IF_CHANGED(effect, BlurAmount, float(radius / 3));
    ORV_WRITE_IF_CHANGED(effect, Angle, ImageProcessingCore::WrapAngle(data.Angle()));
    stage.Input(u"Source", r.source);
    return stage.Commit();
}

}  // namespace OrvinellComponent::Effects::BuiltIn::implementation
