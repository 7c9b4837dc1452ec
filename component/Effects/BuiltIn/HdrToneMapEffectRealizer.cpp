#include "component/Effects/BuiltIn/HdrToneMapEffectRealizer.h"

#include <algorithm>
#include <cmath>

#include "platform/runtime/factory_cache.h"

namespace OrvinellComponent::Effects::BuiltIn::implementation {

float HdrToneMapEffectRealizer::ClampLuminance(float nits) noexcept {
    return std::max(0.0f, std::isnan(nits) ? kLuminanceMaximum : std::min(nits, kLuminanceMaximum));
}

ImageProcessingCore::ICanvasImage HdrToneMapEffectRealizer::BuildGraph(const IHdrToneMapEffectData& data,
                                                                       const ImageProcessingCore::Realization& r) {
    const std::int32_t type = data.ToneMapEffectType();
    const float in = ClampLuminance(data.InputMaxLuminance());
    const float out = ClampLuminance(data.OutputMaxLuminance());
    const bool toneMaps = in > 0 && out > 0 && in > out;
    if (toneMaps && type == kReinhard) {
        auto stage = m_reinhard.Begin(r.options);
        ORV_WRITE_IF_CHANGED(stage.Target(), InputMaxLuminance, in);
        ORV_WRITE_IF_CHANGED(stage.Target(), OutputMaxLuminance, out);
        stage.Input(u"Source", r.source);
        return stage.Commit();
    }
    if (toneMaps && type == kWin2D && r.device.GetIsHdrToneMapSupported()) {
        // The renderer offers no HdrToneMapEffect to activate yet, so a device that claims the
        // effect gets the activation's own failure rather than a silent pass-through.
        (void)rt::get_activation_factory<::Microsoft::Graphics::Canvas::Effects::HdrToneMapEffect,
                                         ::Windows::Foundation::IActivationFactory>()
            .ActivateInstance();
    }
    m_reinhard.ClearOutput(true);
    return r.source;
}

}  // namespace OrvinellComponent::Effects::BuiltIn::implementation
