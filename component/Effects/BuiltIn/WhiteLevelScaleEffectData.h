/*
 * Holds the ratio and the clamp switch of a white-level scale, together with the smallest
 * denominator the realizer divides by. The default ratio of 1 / 1 leaves colours unchanged.
 */
#pragma once
// Scales red, green and blue by AmountRatio.X / AmountRatio.Y; the setters store any value and
// the realizer makes the factor safe.
#include "component/Effects/BuiltIn/WhiteLevelScaleEffectData.g.h"
#include "component/ImageProcessingCore/EffectData.h"

namespace OrvinellComponent::Effects::BuiltIn::implementation {

struct WhiteLevelScaleFields {
    ::Windows::Foundation::Numerics::Vector2 AmountRatio{1, 1};
    bool ClampOutput = false;
    // Compares the stored values, not the resulting factor: ratios of 1 / 1 and 2 / 2 are unequal
    // although both scale by 1.
    bool operator==(const WhiteLevelScaleFields&) const = default;
};

class WhiteLevelScaleEffectData
    : public ImageProcessingCore::EffectData<
          WhiteLevelScaleEffectData, WhiteLevelScaleEffectDataT<WhiteLevelScaleEffectData>, WhiteLevelScaleFields> {
public:
    static constexpr rt::guid kEffectTypeId{"7A29C3FB-F4A6-40C6-8697-8BB280F90C99"};
    static constexpr ImageProcessingCore::DefaultSlot kDefaultSlot = ImageProcessingCore::DefaultSlot::WhiteLevelScale;
    // Keeps the division finite for ordinary numerators: a ratio of 1 / 0 becomes 1 / 1e-7, about
    // ten million.
    static constexpr float kAmountRatioDenominatorMinimum = 1e-7f;

    static float AmountRatioDenominatorMinimum() noexcept { return kAmountRatioDenominatorMinimum; }

    ORV_EFFECT_DATA_FIELD(AmountRatio)
    ORV_EFFECT_DATA_FIELD(ClampOutput)
};

}  // namespace OrvinellComponent::Effects::BuiltIn::implementation
