/*
 * Holds the two settings of the directional blur as a plain comparable struct, and lets the macros
 * turn them into the properties of the effect's data object.
 */
#pragma once
// A motion blur of up to BlurRadius 750 pixels along Angle (radians).
#include "component/Effects/BuiltIn/DirectionalBlurEffectData.g.h"
#include "component/ImageProcessingCore/EffectData.h"

namespace OrvinellComponent::Effects::BuiltIn::implementation {

// Equality compares the raw doubles, so angles a full turn apart make different records.
struct DirectionalBlurFields {
    double BlurRadius = 0;
    double Angle = 0;
    bool operator==(const DirectionalBlurFields&) const = default;
};

class DirectionalBlurEffectData
    : public ImageProcessingCore::EffectData<
          DirectionalBlurEffectData, DirectionalBlurEffectDataT<DirectionalBlurEffectData>, DirectionalBlurFields> {
public:
    static constexpr rt::guid kEffectTypeId{"2F38EEED-86FF-4CAF-8391-CD7F6E26C8A7"};
    static constexpr ImageProcessingCore::DefaultSlot kDefaultSlot = ImageProcessingCore::DefaultSlot::DirectionalBlur;
    // The realizer reads this limit as kMaxBlurRadius when it converts the radius.
    ORV_EFFECT_DATA_MAX(BlurRadius, 750)

    ORV_EFFECT_DATA_FIELD(BlurRadius)
    ORV_EFFECT_DATA_FIELD(Angle)
};

}  // namespace OrvinellComponent::Effects::BuiltIn::implementation
