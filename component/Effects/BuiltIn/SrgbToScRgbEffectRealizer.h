#pragma once
// The component's sRGB/scRGB shader effect over the source; the realized image is the shader's
// inner Win2D effect.
#include "component/Effects/BuiltIn/SrgbToScRgbEffectData.g.h"
#include "component/Effects/BuiltIn/SrgbToScRgbEffectRealizer.g.h"
#include "component/Effects/Custom/SrgbToScRgbEffect.h"
#include "component/ImageProcessingCore/EffectRealizer.h"

namespace OrvinellComponent::Effects::BuiltIn::implementation {

class SrgbToScRgbEffectRealizer
    : public ImageProcessingCore::EffectRealizer<
          SrgbToScRgbEffectRealizer, SrgbToScRgbEffectRealizerT<SrgbToScRgbEffectRealizer>, ISrgbToScRgbEffectData> {
public:
    // A new shader effect of this component (the platform's activation does not know it).
    static Custom::SrgbToScRgbEffect MakeEffect() {
        return rt::make<Custom::implementation::SrgbToScRgbEffect>().as<Custom::SrgbToScRgbEffect>();
    }

    ImageProcessingCore::ICanvasImage BuildGraph(const ISrgbToScRgbEffectData& data,
                                                 const ImageProcessingCore::Realization& r);

    // For tests: the slot and its shader effect.
    ImageProcessingCore::OutputSlot<Custom::SrgbToScRgbEffect>& Slot() noexcept { return m_convert; }

private:
    ImageProcessingCore::OutputSlot<Custom::SrgbToScRgbEffect> m_convert{
        *this, {{{u"Source", ImageProcessingCore::SetSource<Custom::SrgbToScRgbEffect>}}}, &MakeEffect};
};

}  // namespace OrvinellComponent::Effects::BuiltIn::implementation
