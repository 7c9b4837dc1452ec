#pragma once
// Tone-maps when both luminances, clamped to [0, 20000] nits (a NaN as 20000), are positive and
// the input is above the output; otherwise the source passes through and the kept effect goes.
// Type 0 is our Reinhard shader, type 1 Win2D's HdrToneMapEffect where the device offers it.
#include "component/Effects/BuiltIn/HdrToneMapEffectData.g.h"
#include "component/Effects/BuiltIn/HdrToneMapEffectRealizer.g.h"
#include "component/Effects/Custom/ReinhardToneMapEffect.h"
#include "component/ImageProcessingCore/EffectRealizer.h"
#include "platform/graphics/HdrToneMapEffect.h"

namespace OrvinellComponent::Effects::BuiltIn::implementation {

using Win2DToneMap = ::Microsoft::Graphics::Canvas::Effects::HdrToneMapEffect;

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
    ImageProcessingCore::OutputSlot<Win2DToneMap>& Win2DSlot() noexcept { return m_win2d; }

private:
    ImageProcessingCore::OutputSlot<Custom::ReinhardToneMapEffect> m_reinhard{
        *this, {{{u"Source", ImageProcessingCore::SetSource<Custom::ReinhardToneMapEffect>}}}, +[] {
            return rt::make<Custom::implementation::ReinhardToneMapEffect>().as<Custom::ReinhardToneMapEffect>();
        }};
    ImageProcessingCore::OutputSlot<Win2DToneMap> m_win2d{
        *this, {{{u"Source", ImageProcessingCore::SetSource<Win2DToneMap>}}}};
};

}  // namespace OrvinellComponent::Effects::BuiltIn::implementation
