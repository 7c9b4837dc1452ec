/*
 * Keeps one contrast effect in an output slot that lasts as long as the realizer, so later builds
 * can write just the settings that differ.
 */
#pragma once
// One Win2D contrast effect over the source.
#include "component/Effects/BuiltIn/ContrastEffectData.g.h"
#include "component/Effects/BuiltIn/ContrastEffectRealizer.g.h"
#include "component/ImageProcessingCore/EffectRealizer.h"
#include "platform/graphics/ContrastEffect.h"

namespace OrvinellComponent::Effects::BuiltIn::implementation {

using ::Microsoft::Graphics::Canvas::Effects::ContrastEffect;

class ContrastEffectRealizer
    : public ImageProcessingCore::EffectRealizer<ContrastEffectRealizer,
                                                 ContrastEffectRealizerT<ContrastEffectRealizer>, IContrastEffectData> {
public:
    ImageProcessingCore::ICanvasImage BuildGraph(const IContrastEffectData& data,
                                                 const ImageProcessingCore::Realization& r);

    // The reference points into this realizer and must not outlive it.
    ImageProcessingCore::OutputSlot<ContrastEffect>& Slot() noexcept { return m_contrast; }

private:
    // The slot is tied to this realizer through the first argument. The input name has to be the
    // one BuildGraph passes when it connects the source.
    ImageProcessingCore::OutputSlot<ContrastEffect> m_contrast{
        *this, {{{u"Source", ImageProcessingCore::SetSource<ContrastEffect>}}}};
};

}  // namespace OrvinellComponent::Effects::BuiltIn::implementation
