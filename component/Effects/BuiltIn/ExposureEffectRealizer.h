/*
 * Owns the two slots of the exposure chain, which BuildGraph fills in order: the exposure output
 * becomes the clamp input. Both persist between realizations, and switching the clamp off clears
 * only the second.
 */
#pragma once
// A Win2D exposure effect over the source, followed by an identity colour matrix that clamps to
// [0, 1] while the record asks for a clamped output.
#include "component/Effects/BuiltIn/ExposureEffectData.g.h"
#include "component/Effects/BuiltIn/ExposureEffectRealizer.g.h"
#include "component/ImageProcessingCore/EffectRealizer.h"
#include "platform/graphics/ColorMatrixEffect.h"
#include "platform/graphics/ExposureEffect.h"

namespace OrvinellComponent::Effects::BuiltIn::implementation {

using ::Microsoft::Graphics::Canvas::Effects::ColorMatrixEffect;
using ::Microsoft::Graphics::Canvas::Effects::ExposureEffect;

class ExposureEffectRealizer
    : public ImageProcessingCore::EffectRealizer<ExposureEffectRealizer,
                                                 ExposureEffectRealizerT<ExposureEffectRealizer>, IExposureEffectData> {
public:
    ImageProcessingCore::ICanvasImage BuildGraph(const IExposureEffectData& data,
                                                 const ImageProcessingCore::Realization& r);

    // Both accessors return references to members, valid only while the realizer lives.
    ImageProcessingCore::OutputSlot<ExposureEffect>& ExposureSlot() noexcept { return m_exposure; }
    ImageProcessingCore::OutputSlot<ColorMatrixEffect>& ClampSlot() noexcept { return m_clamp; }

private:
    // Takes the realization's source under the name BuildGraph uses.
    ImageProcessingCore::OutputSlot<ExposureEffect> m_exposure{
        *this, {{{u"Source", ImageProcessingCore::SetSource<ExposureEffect>}}}};
    // Its source is the exposed image, not the original one, so the clamp sees values after
    // scaling.
    ImageProcessingCore::OutputSlot<ColorMatrixEffect> m_clamp{
        *this, {{{u"Source", ImageProcessingCore::SetSource<ColorMatrixEffect>}}}};
};

}  // namespace OrvinellComponent::Effects::BuiltIn::implementation
