#include "component/Effects/BuiltIn/AddBackgroundColorEffectRealizer.h"

#include "component/Effects/BuiltIn/AddBackgroundColorEffectData.h"

namespace OrvinellComponent::Effects::BuiltIn::implementation {

ImageProcessingCore::ICanvasImage AddBackgroundColorEffectRealizer::BuildGraph(
    const IAddBackgroundColorEffectData& data, const ImageProcessingCore::Realization& r) {
    // Premultiplied before any conversion, as the flood draws it.
    const auto layer = m_layer.Realize(PremultipliedBelowOne(data.Color()), data.ColorColorSpace(), SourceBounds(r), r);
    // The image over the colour: the flood is the composite's first source.
    return m_composite.Run(EffectBlendMode::SourceOver, true, r.source, layer, r.options);
}

}  // namespace OrvinellComponent::Effects::BuiltIn::implementation
