#pragma once
// Converts between sRGB-encoded and linear (scRGB) values; Invert goes from linear to encoded.
#include "component/Effects/BuiltIn/SrgbToScRgbEffectData.g.h"
#include "component/ImageProcessingCore/EffectData.h"

namespace OrvinellComponent::Effects::BuiltIn::implementation {

struct SrgbToScRgbFields {
    bool Invert = false;
    bool operator==(const SrgbToScRgbFields&) const = default;
};

class SrgbToScRgbEffectData
    : public ImageProcessingCore::EffectData<SrgbToScRgbEffectData, SrgbToScRgbEffectDataT<SrgbToScRgbEffectData>,
                                             SrgbToScRgbFields> {
public:
    static constexpr rt::guid kEffectTypeId{"0F96BAC7-CC77-4697-B810-68DBBFAB222D"};
    static constexpr ImageProcessingCore::DefaultSlot kDefaultSlot = ImageProcessingCore::DefaultSlot::SrgbToScRgb;

    ORV_EFFECT_DATA_FIELD(Invert)
};

}  // namespace OrvinellComponent::Effects::BuiltIn::implementation
