#include "component/Effects/BuiltIn/OpacityEffectRealizer.h"

#include "component/Effects/BuiltIn/OpacityEffectData.h"

namespace OrvinellComponent::Effects::BuiltIn::implementation {

ImageProcessingCore::ICanvasImage OpacityEffectRealizer::BuildGraph(const IOpacityEffectData& data,
                                                                    const ImageProcessingCore::Realization& r) {
    auto stage = m_opacity.Begin(r.options);
    ORV_WRITE_IF_CHANGED(stage.Target(), Opacity,
                         float(ImageProcessingCore::ClampParameter(data.Amount(), OpacityEffectData::kMinAmount,
                                                                   OpacityEffectData::kMaxAmount)));
    stage.Input(u"Source", r.source);
    return stage.Commit();
}

}  // namespace OrvinellComponent::Effects::BuiltIn::implementation
