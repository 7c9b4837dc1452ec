/*
 * Feeds one vignette shader with limited amounts, a converted colour and the bounds of the source,
 * then connects the source and commits the stage.
 */
#include "component/Effects/BuiltIn/VignetteEffectRealizer.h"

#include "component/Effects/BuiltIn/EffectParameters.h"
#include "component/Effects/BuiltIn/VignetteEffectData.h"

namespace OrvinellComponent::Effects::BuiltIn::implementation {

using ::Windows::Foundation::Numerics::Vector4;

bool VignetteFields::operator==(const VignetteFields& other) const {
    // Color spaces go through SameColorSpace instead of ==; the other fields must be exactly
    // equal.
    return Amount == other.Amount && Strength == other.Strength && Color == other.Color &&
           ImageProcessingCore::SameColorSpace(ColorColorSpace, other.ColorColorSpace);
}

ImageProcessingCore::ICanvasImage VignetteEffectRealizer::BuildGraph(const IVignetteEffectData& data,
                                                                     const ImageProcessingCore::Realization& r) {
    using ImageProcessingCore::ClampParameter;
    auto stage = m_shader.Begin(r.options);
    const Custom::CustomVignetteEffect& effect = stage.Target();
    ORV_WRITE_IF_CHANGED(
        effect, Amount,
        float(ClampParameter(data.Amount(), VignetteEffectData::kMinAmount, VignetteEffectData::kMaxAmount)));
    ORV_WRITE_IF_CHANGED(
        effect, Strength,
        float(ClampParameter(data.Strength(), VignetteEffectData::kMinStrength, VignetteEffectData::kMaxStrength)));
    // The order matters: the colour is converted with its own colour space first, and the alpha
    // step then works on the converted value.
    ORV_WRITE_IF_CHANGED(effect, Color,
                         PremultipliedBelowOne(InWorkingSpace(data.Color(), data.ColorColorSpace(), r.options)));
    // Placed on the bounds of the pass's image, as the reuse key has them.
    const auto bounds = ImageProcessingCore::SourceBoundsKey(r);
    // The extra parentheses keep the commas inside the braces from splitting the value into
    // several macro arguments.
    ORV_WRITE_IF_CHANGED(effect, SourceBounds, (Vector4{bounds[0], bounds[1], bounds[2], bounds[3]}));
    stage.Input(u"Source", EffectSourceOf(r.source));
    return stage.Commit();
}

}  // namespace OrvinellComponent::Effects::BuiltIn::implementation
