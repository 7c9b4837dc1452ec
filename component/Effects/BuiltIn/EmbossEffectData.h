/*
 * Holds the emboss settings as a plain field struct, which the shared EffectData base wraps and
 * the macros expose as properties.
 */
#pragma once
// Emboss of luminance along Angle (radians), Amount the relief height in [0, 10].
#include "component/Effects/BuiltIn/EmbossEffectData.g.h"
#include "component/ImageProcessingCore/EffectData.h"

namespace OrvinellComponent::Effects::BuiltIn::implementation {

struct EmbossFields {
    double Amount = 3;
    double Angle = 0;
    // Compares member by member, so a NaN in either field makes a record unequal even to itself.
    bool operator==(const EmbossFields&) const = default;
};

class EmbossEffectData
    : public ImageProcessingCore::EffectData<EmbossEffectData, EmbossEffectDataT<EmbossEffectData>, EmbossFields> {
public:
    static constexpr rt::guid kEffectTypeId{"F92FEECE-687A-432A-8B1A-7A8ACB0182BA"};
    static constexpr ImageProcessingCore::DefaultSlot kDefaultSlot = ImageProcessingCore::DefaultSlot::Emboss;
    // The realizer clamps to this maximum and supplies the lower limit of 0 itself.
    ORV_EFFECT_DATA_MAX(Amount, 10)

    ORV_EFFECT_DATA_FIELD(Amount)
    ORV_EFFECT_DATA_FIELD(Angle)
};

}  // namespace OrvinellComponent::Effects::BuiltIn::implementation
