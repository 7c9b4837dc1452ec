/*
 * Picks one of two tone-map effects, or none, from the record's type and clamped luminances. Each
 * path clears the slots it does not use, so an effect from an earlier choice does not linger.
 */
#include "component/Effects/BuiltIn/HdrToneMapEffectRealizer.h"

#include <algorithm>
#include <cmath>

namespace OrvinellComponent::Effects::BuiltIn::implementation {

using ::Microsoft::Graphics::Canvas::Effects::HdrToneMapEffectDisplayMode;

float HdrToneMapEffectRealizer::ClampLuminance(float nits) noexcept {
    // Without the NaN test, min would pass the NaN on and max would turn it into 0, switching tone
    // mapping off. 25000 gives 20000 and -5 gives 0.
    return std::max(0.0f, std::isnan(nits) ? kLuminanceMaximum : std::min(nits, kLuminanceMaximum));
}

ImageProcessingCore::ICanvasImage HdrToneMapEffectRealizer::BuildGraph(const IHdrToneMapEffectData& data,
                                                                       const ImageProcessingCore::Realization& r) {
    const std::int32_t type = data.ToneMapEffectType();
    const float in = ClampLuminance(data.InputMaxLuminance());
    const float out = ClampLuminance(data.OutputMaxLuminance());
    // Compared after clamping: 30000 in and 20000 out both become 20000, so nothing is mapped.
    const bool toneMaps = in > 0 && out > 0 && in > out;
    if (toneMaps && type == kReinhard) {
        auto stage = m_reinhard.Begin(r.options);
        ORV_WRITE_IF_CHANGED(stage.Target(), InputMaxLuminance, in);
        ORV_WRITE_IF_CHANGED(stage.Target(), OutputMaxLuminance, out);
        m_win2d.ClearOutput(true);
        stage.Input(u"Source", r.source);
        return stage.Commit();
    }
    // An unsupported device falls to the pass-through below, not to the Reinhard shader.
    if (toneMaps && type == kWin2D && r.device.GetIsHdrToneMapSupported()) {
        m_reinhard.ClearOutput(true);
        auto stage = m_win2d.Begin(r.options);
        ORV_WRITE_IF_CHANGED(stage.Target(), InputMaxLuminance, in);
        ORV_WRITE_IF_CHANGED(stage.Target(), OutputMaxLuminance, out);
        ORV_WRITE_IF_CHANGED(
            stage.Target(), DisplayMode,
            data.IsToneMapTargetHdr() ? HdrToneMapEffectDisplayMode::Hdr : HdrToneMapEffectDisplayMode::Sdr);
        stage.Input(u"Source", r.source);
        return stage.Commit();
    }
    m_win2d.ClearOutput(true);
    m_reinhard.ClearOutput(true);
    return r.source;
}

}  // namespace OrvinellComponent::Effects::BuiltIn::implementation
