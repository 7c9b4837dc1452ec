#include "component/Effects/BuiltIn/TemperatureAndTintEffectRealizer.h"

#include "component/Effects/BuiltIn/TemperatureAndTintEffectData.h"

namespace OrvinellComponent::Effects::BuiltIn::implementation {

ImageProcessingCore::ICanvasImage TemperatureAndTintEffectRealizer::BuildGraph(
    const ITemperatureAndTintEffectData& data, const ImageProcessingCore::Realization& r) {
    using Data = TemperatureAndTintEffectData;
    auto stage = m_temperatureAndTint.Begin(r.options);
    const TemperatureAndTintEffect& effect = stage.Target();
    ORV_WRITE_IF_CHANGED(
        effect, Temperature,
        float(ImageProcessingCore::ClampParameter(data.Temperature(), Data::kMinTemperature, Data::kMaxTemperature)));
    ORV_WRITE_IF_CHANGED(effect, Tint,
                         float(ImageProcessingCore::ClampParameter(data.Tint(), Data::kMinTint, Data::kMaxTint)));
    stage.Input(u"Source", r.source);
    return stage.Commit();
}

}  // namespace OrvinellComponent::Effects::BuiltIn::implementation
