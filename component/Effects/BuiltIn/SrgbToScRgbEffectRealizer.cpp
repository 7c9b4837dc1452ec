#include "component/Effects/BuiltIn/SrgbToScRgbEffectRealizer.h"

namespace OrvinellComponent::Effects::BuiltIn::implementation {

ImageProcessingCore::ICanvasImage SrgbToScRgbEffectRealizer::BuildGraph(const ISrgbToScRgbEffectData& data,
                                                                        const ImageProcessingCore::Realization& r) {
    auto stage = m_convert.Begin(r.options);
    ORV_WRITE_IF_CHANGED(stage.Target(), Invert, data.Invert());
    stage.Input(u"Source", r.source);
    return stage.Commit();
}

}  // namespace OrvinellComponent::Effects::BuiltIn::implementation
