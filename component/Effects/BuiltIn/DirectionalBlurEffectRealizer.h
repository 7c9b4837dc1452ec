/*
 * Declares the realizer that keeps a single blur effect between renders and updates it from the
 * data record.
 */
#pragma once
// One Win2D directional blur over the source, hard-bordered and balanced.
#include "component/Effects/BuiltIn/DirectionalBlurEffectData.g.h"
#include "component/Effects/BuiltIn/DirectionalBlurEffectRealizer.g.h"
#include "component/ImageProcessingCore/EffectRealizer.h"
#include "platform/graphics/DirectionalBlurEffect.h"

namespace OrvinellComponent::Effects::BuiltIn::implementation {

using ::Microsoft::Graphics::Canvas::Effects::DirectionalBlurEffect;

// The base receives this class as a template argument, so BuildGraph needs no virtual declaration;
// its signature has to fit what the base expects.
class DirectionalBlurEffectRealizer
    : public ImageProcessingCore::EffectRealizer<DirectionalBlurEffectRealizer,
                                                 DirectionalBlurEffectRealizerT<DirectionalBlurEffectRealizer>,
                                                 IDirectionalBlurEffectData> {
public:
    ImageProcessingCore::ICanvasImage BuildGraph(const IDirectionalBlurEffectData& data,
                                                 const ImageProcessingCore::Realization& r);

    // Gives out the live slot itself, so changes made through it affect the next render.
    ImageProcessingCore::OutputSlot<DirectionalBlurEffect>& Slot() noexcept { return m_directionalBlur; }

private:
    // The input name must stay the same as the one BuildGraph passes to stage.Input.
    ImageProcessingCore::OutputSlot<DirectionalBlurEffect> m_directionalBlur{
        *this, {{{u"Source", ImageProcessingCore::SetSource<DirectionalBlurEffect>}}}};
};

}  // namespace OrvinellComponent::Effects::BuiltIn::implementation
