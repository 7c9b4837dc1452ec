/*
 * Builds the graph from a single stage: begin it, write the settings that changed, connect the
 * source and commit.
 */
#include "component/Effects/BuiltIn/ContrastEffectRealizer.h"

#include "component/Effects/BuiltIn/ContrastEffectData.h"

namespace OrvinellComponent::Effects::BuiltIn::implementation {

ImageProcessingCore::ICanvasImage ContrastEffectRealizer::BuildGraph(const IContrastEffectData& data,
                                                                     const ImageProcessingCore::Realization& r) {
    auto stage = m_contrast.Begin(r.options);
    const ContrastEffect& effect = stage.Target();
    // Amount is clamped as stored and narrowed to float afterwards, so 1.7 reaches the effect as 1
    // and -3 as -1.
    ORV_WRITE_IF_CHANGED(effect, Contrast,
                         float(ImageProcessingCore::ClampParameter(data.Amount(), ContrastEffectData::kMinAmount,
                                                                   ContrastEffectData::kMaxAmount)));
    ORV_WRITE_IF_CHANGED(effect, ClampSource, data.ClampInput());
    stage.Input(u"Source", r.source);
    return stage.Commit();
}

}  // namespace OrvinellComponent::Effects::BuiltIn::implementation
