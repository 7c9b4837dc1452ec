/*
 * Turns an emboss record into one configured effect: a stage is begun on the kept slot, changed
 * properties are written, the source is connected and the commit yields the image.
 */
#include "component/Effects/BuiltIn/EmbossEffectRealizer.h"

#include "component/Effects/BuiltIn/EmbossEffectData.h"

namespace OrvinellComponent::Effects::BuiltIn::implementation {

ImageProcessingCore::ICanvasImage EmbossEffectRealizer::BuildGraph(const IEmbossEffectData& data,
                                                                   const ImageProcessingCore::Realization& r) {
    auto stage = m_emboss.Begin(r.options);
    const EmbossEffect& effect = stage.Target();
    // Clamped before narrowing to float: a stored 12 is written as 10.
    ORV_WRITE_IF_CHANGED(effect, Amount,
                         float(ImageProcessingCore::ClampParameter(data.Amount(), 0, EmbossEffectData::kMaxAmount)));
    ORV_WRITE_IF_CHANGED(effect, Angle, ImageProcessingCore::WrapAngle(data.Angle()));
    stage.Input(u"Source", r.source);
    return stage.Commit();
}

}  // namespace OrvinellComponent::Effects::BuiltIn::implementation
