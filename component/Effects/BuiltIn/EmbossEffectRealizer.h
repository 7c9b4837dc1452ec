/*
 * Keeps a single emboss effect in an output slot across realizations, so that BuildGraph can
 * update it instead of describing a new one each time.
 */
#pragma once
// One Win2D emboss effect over the source.
#include "component/Effects/BuiltIn/EmbossEffectData.g.h"
#include "component/Effects/BuiltIn/EmbossEffectRealizer.g.h"
#include "component/ImageProcessingCore/EffectRealizer.h"
#include "platform/graphics/EmbossEffect.h"

namespace OrvinellComponent::Effects::BuiltIn::implementation {

using ::Microsoft::Graphics::Canvas::Effects::EmbossEffect;

class EmbossEffectRealizer
    : public ImageProcessingCore::EffectRealizer<EmbossEffectRealizer, EmbossEffectRealizerT<EmbossEffectRealizer>,
                                                 IEmbossEffectData> {
public:
    ImageProcessingCore::ICanvasImage BuildGraph(const IEmbossEffectData& data,
                                                 const ImageProcessingCore::Realization& r);

    // Refers to the member itself, so it must not outlive the realizer.
    ImageProcessingCore::OutputSlot<EmbossEffect>& Slot() noexcept { return m_emboss; }

private:
    // The input name here has to match the one BuildGraph passes to the stage.
    ImageProcessingCore::OutputSlot<EmbossEffect> m_emboss{
        *this, {{{u"Source", ImageProcessingCore::SetSource<EmbossEffect>}}}};
};

}  // namespace OrvinellComponent::Effects::BuiltIn::implementation
