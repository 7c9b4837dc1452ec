#pragma once
// Tone-maps when both luminances, clamped to [0, 20000] nits (a NaN as 20000), are positive and
// the input is above the output; otherwise the source passes through and the kept effect goes.
#include "component/Effects/BuiltIn/HdrToneMapEffectData.g.h"
#include "component/Effects/BuiltIn/HdrToneMapEffectRealizer.g.h"
#include "component/Effects/Custom/ReinhardToneMapEffect.h"
#include "component/ImageProcessingCore/EffectRealizer.h"

namespace OrvinellComponent::Effects::BuiltIn::implementation {

class HdrToneMapEffectRealizer
    : public ImageProcessingCore::EffectRealizer<
          HdrToneMapEffectRealizer, HdrToneMapEffectRealizerT<HdrToneMapEffectRealizer>, IHdrToneMapEffectData> {
public:
    static constexpr float kLuminanceMaximum = 20000;
    static constexpr std::int32_t kReinhard = 0;
    static constexpr std::int32_t kWin2D = 1;

    // The luminance the effect is given: at most 20000 (a NaN as 20000), then at least 0.
    static float ClampLuminance(float nits) noexcept;

    ImageProcessingCore::ICanvasImage BuildGraph(const IHdrToneMapEffectData& data,
                                                 const ImageProcessingCore::Realization& r);

    ImageProcessingCore::OutputSlot<Custom::ReinhardToneMapEffect>& Slot() noexcept { return m_reinhard; }

private:
    ImageProcessingCore::OutputSlot<Custom::ReinhardToneMapEffect> m_reinhard{
        *this, {{{u"Source", ImageProcessingCore::SetSource<Custom::ReinhardToneMapEffect>}}}, +[] {
            return rt::make<Custom::implementation::ReinhardToneMapEffect>().as<Custom::ReinhardToneMapEffect>();
        }};
};

}  // namespace OrvinellComponent::Effects::BuiltIn::implementation
