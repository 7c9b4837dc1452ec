/*
 * Chains two effects: a colour matrix that only clamps the source, then the vibrance shader that
 * reads the clamped image. The clamp stage has to be committed first, because its output is the
 * shader's input.
 */
#include "component/Effects/BuiltIn/VibranceEffectRealizer.h"

#include "component/Effects/BuiltIn/VibranceEffectData.h"

namespace OrvinellComponent::Effects::BuiltIn::implementation {

ImageProcessingCore::ICanvasImage VibranceEffectRealizer::BuildGraph(const IVibranceEffectData& data,
                                                                     const ImageProcessingCore::Realization& r) {
    auto clamp = m_clamp.Begin(r.options);
    // The matrix stays Win2D's identity; only its clamp is wanted.
    if (clamp.Fresh()) clamp.Target().ClampOutput(true);
    clamp.Input(u"Source", r.source);
    const auto clamped = clamp.Commit();

    auto shader = m_shader.Begin(r.options);
    const Custom::CustomVibranceEffect& effect = shader.Target();
    // The amount is limited here, when the graph is built, so the shader receives a value between
    // kMinAmount and kMaxAmount whatever the record holds.
    ORV_WRITE_IF_CHANGED(effect, Amount,
                         float(ImageProcessingCore::ClampParameter(data.Amount(), VibranceEffectData::kMinAmount,
                                                                   VibranceEffectData::kMaxAmount)));
    ORV_WRITE_IF_CHANGED(effect, PreserveSkinTones, data.PreserveSkinTones());
    shader.Input(u"Source", clamped);
    return shader.Commit();
}

}  // namespace OrvinellComponent::Effects::BuiltIn::implementation
