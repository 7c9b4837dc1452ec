/*
 * Turns the ratio into a single factor and puts it on the colour diagonal of a Win2D colour
 * matrix, which is rewritten only when the factor differs.
 */
#include "component/Effects/BuiltIn/WhiteLevelScaleEffectRealizer.h"

#include "component/Effects/BuiltIn/WhiteLevelScaleEffectData.h"

namespace OrvinellComponent::Effects::BuiltIn::implementation {

float WhiteLevelScaleEffectRealizer::Factor(::Windows::Foundation::Numerics::Vector2 ratio) noexcept {
    // Both tests are written so that a NaN fails them and takes the fallback. A ratio of 80 / 200
    // gives 0.4.
    const float x = ratio.X > 0 ? ratio.X : 0;
    const float minimum = WhiteLevelScaleEffectData::kAmountRatioDenominatorMinimum;
    const float y = ratio.Y > minimum ? ratio.Y : minimum;
    return x / y;
}

void WriteWhiteLevelIfChanged(const ColorMatrixEffect& effect, float factor) {
    // A new effect starts with the identity matrix, so a factor of 1 needs no write.
    if (effect.ColorMatrix().M11 == factor) return;
    ::Microsoft::Graphics::Canvas::Effects::Matrix5x4 matrix{};
    matrix.M11 = matrix.M22 = matrix.M33 = factor;
    // The matrix starts as all zeros; without this element the alpha would be lost.
    matrix.M44 = 1;
    effect.ColorMatrix(matrix);
}

ImageProcessingCore::ICanvasImage WhiteLevelScaleEffectRealizer::BuildGraph(const IWhiteLevelScaleEffectData& data,
                                                                            const ImageProcessingCore::Realization& r) {
    auto stage = m_matrix.Begin(r.options);
    const ColorMatrixEffect& effect = stage.Target();
    WriteWhiteLevelIfChanged(effect, Factor(data.AmountRatio()));
    ORV_WRITE_IF_CHANGED(effect, ClampOutput, data.ClampOutput());
    stage.Input(u"Source", r.source);
    return stage.Commit();
}

}  // namespace OrvinellComponent::Effects::BuiltIn::implementation
