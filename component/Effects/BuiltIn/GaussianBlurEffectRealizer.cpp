/*
 * Updates one kept blur effect from the record: fixed setup first, then the amount derived from
 * the radius, then the source.
 */
#include "component/Effects/BuiltIn/GaussianBlurEffectRealizer.h"

#include "component/Effects/BuiltIn/BlurSettings.h"
#include "component/Effects/BuiltIn/GaussianBlurEffectData.h"

namespace OrvinellComponent::Effects::BuiltIn::implementation {

ImageProcessingCore::ICanvasImage GaussianBlurEffectRealizer::BuildGraph(const IGaussianBlurEffectData& data,
                                                                         const ImageProcessingCore::Realization& r) {
    auto stage = m_blur.Begin(r.options);
    SetUpBlurOnce(stage);
    // The record stores a radius, not the effect's own unit, so the helper converts it and
    // receives the allowed maximum along with it.
    ORV_WRITE_IF_CHANGED(stage.Target(), BlurAmount,
                         BlurAmountOfRadius(data.BlurRadius(), GaussianBlurEffectData::kMaxBlurRadius));
    stage.Input(u"Source", r.source);
    return stage.Commit();
}

}  // namespace OrvinellComponent::Effects::BuiltIn::implementation
