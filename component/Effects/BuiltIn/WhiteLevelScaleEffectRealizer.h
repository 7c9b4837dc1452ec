#pragma once
// A Win2D colour matrix with the white-level factor on the colour diagonal.
#include "component/Effects/BuiltIn/WhiteLevelScaleEffectData.g.h"
#include "component/Effects/BuiltIn/WhiteLevelScaleEffectRealizer.g.h"
#include "component/ImageProcessingCore/EffectRealizer.h"
#include "platform/graphics/ColorMatrixEffect.h"

namespace OrvinellComponent::Effects::BuiltIn::implementation {

using ::Microsoft::Graphics::Canvas::Effects::ColorMatrixEffect;

// Writes the matrix scaling red, green and blue by `factor` (alpha kept, no offsets) unless the
// effect's red-to-red element already is the factor: only diagonal matrices are ever written.
void WriteWhiteLevelIfChanged(const ColorMatrixEffect& effect, float factor);

class WhiteLevelScaleEffectRealizer
    : public ImageProcessingCore::EffectRealizer<WhiteLevelScaleEffectRealizer,
                                                 WhiteLevelScaleEffectRealizerT<WhiteLevelScaleEffectRealizer>,
                                                 IWhiteLevelScaleEffectData> {
public:
    // x / y with a NaN or non-positive x as 0 and y at least the denominator minimum (a NaN y
    // as that minimum): never negative, never a division by zero.
    static float Factor(::Windows::Foundation::Numerics::Vector2 ratio) noexcept;

    ImageProcessingCore::ICanvasImage BuildGraph(const IWhiteLevelScaleEffectData& data,
                                                 const ImageProcessingCore::Realization& r);

    ImageProcessingCore::OutputSlot<ColorMatrixEffect>& Slot() noexcept { return m_matrix; }

private:
    ImageProcessingCore::OutputSlot<ColorMatrixEffect> m_matrix{
        *this, {{{u"Source", ImageProcessingCore::SetSource<ColorMatrixEffect>}}}};
};

}  // namespace OrvinellComponent::Effects::BuiltIn::implementation
