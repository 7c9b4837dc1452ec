/*
 * Brings the kept blur effect in line with the record, writing only properties that differ, then
 * attaches the source and commits.
 */
#include "component/Effects/BuiltIn/DirectionalBlurEffectRealizer.h"

#include "component/Effects/BuiltIn/BlurSettings.h"
#include "component/Effects/BuiltIn/DirectionalBlurEffectData.h"

namespace OrvinellComponent::Effects::BuiltIn::implementation {

ImageProcessingCore::ICanvasImage DirectionalBlurEffectRealizer::BuildGraph(const IDirectionalBlurEffectData& data,
                                                                            const ImageProcessingCore::Realization& r) {
    auto stage = m_directionalBlur.Begin(r.options);
    const DirectionalBlurEffect& effect = stage.Target();
    SetUpBlurOnce(stage);
    // The effect takes a blur amount, not a radius, so the value is converted with the 750 limit
    // passed along.
    ORV_WRITE_IF_CHANGED(effect, BlurAmount,
                         BlurAmountOfRadius(data.BlurRadius(), DirectionalBlurEffectData::kMaxBlurRadius));
    // The record sets no limit on the angle, so it is wrapped here.
    ORV_WRITE_IF_CHANGED(effect, Angle, ImageProcessingCore::WrapAngle(data.Angle()));
    stage.Input(u"Source", r.source);
    return stage.Commit();
}

}  // namespace OrvinellComponent::Effects::BuiltIn::implementation
