/*
 * Blends a colour layer the size of the source with the source image: both sides are clamped on
 * request, given their own opacity, and joined by the blend step in the order ColorBelow selects.
 */
#include "component/Effects/BuiltIn/BlendWithColorEffectRealizer.h"

#include "component/Effects/BuiltIn/BlendWithColorEffectData.h"

namespace OrvinellComponent::Effects::BuiltIn::implementation {

ImageProcessingCore::ICanvasImage BlendWithColorEffectRealizer::BuildGraph(const IBlendWithColorEffectData& data,
                                                                           const ImageProcessingCore::Realization& r) {
    const bool clamp = data.ClampInput();
    Vector4 color = data.Color();
    if (clamp) {
        // Works on the local copy, so the record keeps its colour; a channel of 1.5 is brought to
        // 1 before PremultipliedBelowOne sees it.
        for (float* c : {&color.X, &color.Y, &color.Z, &color.W})
            *c = float(ImageProcessingCore::ClampParameter(*c, 0, 1));
    }
    auto layer = m_layer.Realize(PremultipliedBelowOne(color), data.ColorColorSpace(), SourceBounds(r), r);
    layer = LayerOpacity(m_colorOpacity.Slot(), r, data.ColorOpacity(), layer, false);

    ICanvasImage current = r.source;
    if (clamp)
        current = ClampedToUnit(m_clamp, r, current);
    else
        m_clamp.ClearOutput(true);
    current = LayerOpacity(m_imageOpacity, r, data.CurrentImageOpacity(), current, true);
    return m_blend.Run(data.BlendMode(), data.ColorBelow(), current, layer, r.options);
}

}  // namespace OrvinellComponent::Effects::BuiltIn::implementation
