#pragma once
// Tone-maps from InputMaxLuminance down to OutputMaxLuminance (nits) with the Reinhard shader
// (type 0) or Win2D's HdrToneMapEffect (type 1); the setters store any value, the realizer clamps.
#include <cstdint>

#include "component/Effects/BuiltIn/HdrToneMapEffectData.g.h"
#include "component/ImageProcessingCore/EffectData.h"

namespace OrvinellComponent::Effects::BuiltIn::implementation {

struct HdrToneMapFields {
    std::int32_t ToneMapEffectType = 0;
    float InputMaxLuminance = 0;
    float OutputMaxLuminance = 0;
    bool IsToneMapTargetHdr = false;
    bool operator==(const HdrToneMapFields&) const = default;
};

class HdrToneMapEffectData
    : public ImageProcessingCore::EffectData<HdrToneMapEffectData, HdrToneMapEffectDataT<HdrToneMapEffectData>,
                                             HdrToneMapFields> {
public:
    static constexpr rt::guid kEffectTypeId{"C9074550-E2A3-4BA8-AAB9-5B4B6A5494CB"};
    static constexpr ImageProcessingCore::DefaultSlot kDefaultSlot = ImageProcessingCore::DefaultSlot::HdrToneMap;

    ORV_EFFECT_DATA_FIELD(ToneMapEffectType)
    ORV_EFFECT_DATA_FIELD(InputMaxLuminance)
    ORV_EFFECT_DATA_FIELD(OutputMaxLuminance)
    ORV_EFFECT_DATA_FIELD(IsToneMapTargetHdr)
};

}  // namespace OrvinellComponent::Effects::BuiltIn::implementation
