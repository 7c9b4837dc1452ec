#pragma once
// Keys out Color (straight alpha, given in ColorColorSpace; null: taken as it is) within
// Tolerance in [0, 1].
#include <optional>

#include "component/Effects/BuiltIn/ChromaKeyEffectData.g.h"
#include "component/ImageProcessingCore/EffectData.h"
#include "platform/graphics/ValueReference.h"

namespace OrvinellComponent::Effects::BuiltIn::implementation {

using ColorSpaceReference = ::Windows::Foundation::IReference<::Microsoft::Graphics::Canvas::CanvasColorSpace>;

struct ChromaKeyFields {
    double Tolerance = 0.1;
    ::Windows::Foundation::Numerics::Vector4 Color{0, 1, 0, 1};
    ColorSpaceReference ColorColorSpace =
        graphics::ToReference(std::optional(::Microsoft::Graphics::Canvas::CanvasColorSpace::Srgb));
    bool Feather = false;
    bool InvertAlpha = false;
    // Colour components exactly; the colour spaces as the same object (two nulls too) or two
    // non-null ones of the same value.
    bool operator==(const ChromaKeyFields& other) const;
};

class ChromaKeyEffectData
    : public ImageProcessingCore::EffectData<ChromaKeyEffectData, ChromaKeyEffectDataT<ChromaKeyEffectData>,
                                             ChromaKeyFields> {
public:
    static constexpr rt::guid kEffectTypeId{"B74FABE9-FFBE-4B3D-AD9E-ECA1B70ABA92"};
    static constexpr ImageProcessingCore::DefaultSlot kDefaultSlot = ImageProcessingCore::DefaultSlot::ChromaKey;
    ORV_EFFECT_DATA_MIN(Tolerance, 0)
    ORV_EFFECT_DATA_MAX(Tolerance, 1)

    ORV_EFFECT_DATA_FIELD(Tolerance)
    ORV_EFFECT_DATA_FIELD(Color)
    ORV_EFFECT_DATA_FIELD(ColorColorSpace)
    ORV_EFFECT_DATA_FIELD(Feather)
    ORV_EFFECT_DATA_FIELD(InvertAlpha)
};

}  // namespace OrvinellComponent::Effects::BuiltIn::implementation
