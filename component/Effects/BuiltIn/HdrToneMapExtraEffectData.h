#pragma once
// The HdrToneMap effect with its input peak worked out: measured from the source (mode 0), the
// unedited image's peak from the processing state (mode 1), or InputMaxLuminance (other modes).
#include <cstdint>

#include "component/Effects/BuiltIn/HdrToneMapExtraEffectData.g.h"
#include "component/ImageProcessingCore/EffectData.h"

namespace OrvinellComponent::Effects::BuiltIn::implementation {

struct HdrToneMapExtraFields {
    std::int32_t ToneMapEffectType = 0;
    float InputMaxLuminance = 80;
    float OutputMaxLuminance = 80;
    bool IsToneMapTargetHdr = false;
    std::int32_t InputLuminanceMode = 1;
    bool operator==(const HdrToneMapExtraFields&) const = default;
};

class HdrToneMapExtraEffectData
    : public ImageProcessingCore::EffectData<
          HdrToneMapExtraEffectData, HdrToneMapExtraEffectDataT<HdrToneMapExtraEffectData>, HdrToneMapExtraFields> {
public:
    static constexpr rt::guid kEffectTypeId{"DE64EC3A-23AD-4940-A4AA-DE58E55FA3EC"};
    static constexpr ImageProcessingCore::DefaultSlot kDefaultSlot = ImageProcessingCore::DefaultSlot::HdrToneMapExtra;
    static constexpr std::int32_t kMeasured = 0;
    static constexpr std::int32_t kOriginalImage = 1;

    ORV_EFFECT_DATA_FIELD(ToneMapEffectType)
    ORV_EFFECT_DATA_FIELD(InputMaxLuminance)
    ORV_EFFECT_DATA_FIELD(OutputMaxLuminance)
    ORV_EFFECT_DATA_FIELD(IsToneMapTargetHdr)
    ORV_EFFECT_DATA_FIELD(InputLuminanceMode)
};

}  // namespace OrvinellComponent::Effects::BuiltIn::implementation
