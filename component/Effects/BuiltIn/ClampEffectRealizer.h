#pragma once
// Win2D's colour matrix clamps only to [0, 1], so two are chained: the first maps each channel's
// settled range onto [0, 1] and clamps, the second maps [0, 1] back.
#include <array>

#include "component/Effects/BuiltIn/ClampEffectData.g.h"
#include "component/Effects/BuiltIn/ClampEffectRealizer.g.h"
#include "component/ImageProcessingCore/EffectRealizer.h"
#include "platform/graphics/ColorMatrixEffect.h"

namespace OrvinellComponent::Effects::BuiltIn::implementation {

using ::Microsoft::Graphics::Canvas::Effects::ColorMatrixEffect;

class ClampEffectRealizer
    : public ImageProcessingCore::EffectRealizer<ClampEffectRealizer, ClampEffectRealizerT<ClampEffectRealizer>,
                                                 IClampEffectData> {
public:
    // A channel's settled range, as the matrices take it.
    struct Range {
        float start, width;
    };
    // Red, green, blue and alpha: ends not below starts (a NaN start counts as 0), the uniform
    // average when asked, every width at least a tenth of an 8-bit step.
    static std::array<Range, 4> Settle(const IClampEffectData& data);

    ImageProcessingCore::ICanvasImage BuildGraph(const IClampEffectData& data,
                                                 const ImageProcessingCore::Realization& r);

    ImageProcessingCore::OutputSlot<ColorMatrixEffect>& NormalizingSlot() noexcept { return m_normalize; }
    ImageProcessingCore::OutputSlot<ColorMatrixEffect>& RestoringSlot() noexcept { return m_restore; }

private:
    ImageProcessingCore::OutputSlot<ColorMatrixEffect> m_normalize{
        *this, {{{u"Source", ImageProcessingCore::SetSource<ColorMatrixEffect>}}}};
    ImageProcessingCore::OutputSlot<ColorMatrixEffect> m_restore{
        *this, {{{u"Source", ImageProcessingCore::SetSource<ColorMatrixEffect>}}}};
};

}  // namespace OrvinellComponent::Effects::BuiltIn::implementation
