/*
 * Holds the exposure settings with their defaults, which leave the image unchanged: an Amount of 0
 * gives a factor of 1, and no clamp is asked for.
 */
#pragma once
// Exposure in stops: Amount in [-1, 1] scales colour by 2^(2 Amount); ClampOutput clamps the
// result to [0, 1].
#include "component/Effects/BuiltIn/ExposureEffectData.g.h"
#include "component/ImageProcessingCore/EffectData.h"

namespace OrvinellComponent::Effects::BuiltIn::implementation {

struct ExposureFields {
    double Amount = 0;
    bool ClampOutput = false;
    bool operator==(const ExposureFields&) const = default;
};

class ExposureEffectData
    : public ImageProcessingCore::EffectData<ExposureEffectData, ExposureEffectDataT<ExposureEffectData>,
                                             ExposureFields> {
public:
    static constexpr rt::guid kEffectTypeId{"5D0FF170-ABD6-4272-9B48-352165FF6BFB"};
    static constexpr ImageProcessingCore::DefaultSlot kDefaultSlot = ImageProcessingCore::DefaultSlot::Exposure;
    // These limits apply to Amount before the realizer doubles it, so the effect receives -2 to 2.
    // An Amount of 0.5 becomes one stop, a factor of 2.
    ORV_EFFECT_DATA_MIN(Amount, -1)
    ORV_EFFECT_DATA_MAX(Amount, 1)

    ORV_EFFECT_DATA_FIELD(Amount)
    ORV_EFFECT_DATA_FIELD(ClampOutput)
};

}  // namespace OrvinellComponent::Effects::BuiltIn::implementation
