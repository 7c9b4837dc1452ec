/*
 * Colours an image by blending a solid layer with it, the mode choosing which blend is used. The
 * layer is made first, over the source's bounds, and gets its opacity from the clamped amount. The
 * source, clamped to the unit range if asked, then meets the layer in the blend.
 */
#include "component/Effects/BuiltIn/ColorizeEffectRealizer.h"

#include "component/Effects/BuiltIn/ColorizeEffectData.h"
#include "component/Effects/BuiltIn/EffectBlendStep.h"

namespace OrvinellComponent::Effects::BuiltIn::implementation {

using ::Microsoft::Graphics::Canvas::Effects::BlendEffectMode;

// Values outside the three named cases, undefined ones included, blend as Color.
BlendEffectMode ColorizeEffectRealizer::BlendModeOf(ColorizeMode mode) noexcept {
    switch (mode) {
        case ColorizeMode::Hue: return BlendEffectMode::Hue;
        case ColorizeMode::Saturation: return BlendEffectMode::Saturation;
        case ColorizeMode::Luminosity: return BlendEffectMode::Luminosity;
        default: return BlendEffectMode::Color;
    }
}

ImageProcessingCore::ICanvasImage ColorizeEffectRealizer::BuildGraph(const IColorizeEffectData& data,
                                                                     const ImageProcessingCore::Realization& r) {
    // The colour is never clamped: ClampInput concerns the image.
    auto layer = m_layer.Realize(PremultipliedBelowOne(data.Color()), data.ColorColorSpace(), SourceBounds(r), r);
    const float amount = float(ImageProcessingCore::ClampParameter(data.Amount(), ColorizeEffectData::kMinAmount,
                                                                   ColorizeEffectData::kMaxAmount));
    // Amount acts on the layer before the blend, so the blend step itself takes no strength.
    layer = LayerOpacity(m_amount.Slot(), r, amount, layer, false);

    ICanvasImage current = r.source;
    if (data.ClampInput())
        current = ClampedToUnit(m_clamp, r, current);
    else
        m_clamp.ClearOutput(true);

    return BlendThrough(m_blend, r.options, BlendModeOf(data.Mode()), current, layer);
}

}  // namespace OrvinellComponent::Effects::BuiltIn::implementation
