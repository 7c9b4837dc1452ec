#pragma once
// Each channel limited to its own [start, end]; with UniformRgb, red, green and blue share the
// average range. The setters store any bounds; the realizer settles them.
#include "component/Effects/BuiltIn/ClampEffectData.g.h"
#include "component/ImageProcessingCore/EffectData.h"

namespace OrvinellComponent::Effects::BuiltIn::implementation {

struct ClampFields {
    bool UniformRgb = true;
    double ClampRedStart = 0;
    double ClampRedEnd = 1;
    double ClampGreenStart = 0;
    double ClampGreenEnd = 1;
    double ClampBlueStart = 0;
    double ClampBlueEnd = 1;
    double ClampAlphaStart = 0;
    double ClampAlphaEnd = 1;
    bool operator==(const ClampFields&) const = default;
};

class ClampEffectData
    : public ImageProcessingCore::EffectData<ClampEffectData, ClampEffectDataT<ClampEffectData>, ClampFields> {
public:
    static constexpr rt::guid kEffectTypeId{"887158E4-7733-4969-9C35-731889F7D67F"};
    static constexpr ImageProcessingCore::DefaultSlot kDefaultSlot = ImageProcessingCore::DefaultSlot::Clamp;

    ORV_EFFECT_DATA_FIELD(UniformRgb)
    ORV_EFFECT_DATA_FIELD(ClampRedStart)
    ORV_EFFECT_DATA_FIELD(ClampRedEnd)
    ORV_EFFECT_DATA_FIELD(ClampGreenStart)
    ORV_EFFECT_DATA_FIELD(ClampGreenEnd)
    ORV_EFFECT_DATA_FIELD(ClampBlueStart)
    ORV_EFFECT_DATA_FIELD(ClampBlueEnd)
    ORV_EFFECT_DATA_FIELD(ClampAlphaStart)
    ORV_EFFECT_DATA_FIELD(ClampAlphaEnd)
};

}  // namespace OrvinellComponent::Effects::BuiltIn::implementation
