/*
 * Holds the two contrast settings along with the effect's type id, default slot and the limits of
 * Amount.
 */
#pragma once
// Contrast of straight colour, Amount in [-1, 1] (0 leaves the image), optionally on a colour
// clamped to [0, 1] first.
#include "component/Effects/BuiltIn/ContrastEffectData.g.h"
#include "component/ImageProcessingCore/EffectData.h"

namespace OrvinellComponent::Effects::BuiltIn::implementation {

// Two records are equal when both settings match; a NaN Amount makes a record unequal even to
// itself.
struct ContrastFields {
    double Amount = 0;
    bool ClampInput = true;
    bool operator==(const ContrastFields&) const = default;
};

class ContrastEffectData
    : public ImageProcessingCore::EffectData<ContrastEffectData, ContrastEffectDataT<ContrastEffectData>,
                                             ContrastFields> {
public:
    static constexpr rt::guid kEffectTypeId{"1D6202A5-D918-43DD-A29B-CACA13A154A4"};
    static constexpr ImageProcessingCore::DefaultSlot kDefaultSlot = ImageProcessingCore::DefaultSlot::Contrast;
    // The realizer reads these limits as kMinAmount and kMaxAmount and clamps Amount to them when
    // it builds the effect.
    ORV_EFFECT_DATA_MIN(Amount, -1)
    ORV_EFFECT_DATA_MAX(Amount, 1)

    ORV_EFFECT_DATA_FIELD(Amount)
    ORV_EFFECT_DATA_FIELD(ClampInput)
};

}  // namespace OrvinellComponent::Effects::BuiltIn::implementation
