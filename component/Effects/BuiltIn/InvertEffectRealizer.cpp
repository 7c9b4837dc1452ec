#include "component/Effects/BuiltIn/InvertEffectRealizer.h"

#include "component/Effects/BuiltIn/EffectParameters.h"
#include "component/Effects/BuiltIn/InvertEffectData.h"

namespace OrvinellComponent::Effects::BuiltIn::implementation {

using ::Microsoft::Graphics::Canvas::CanvasAlphaMode;
using ::Microsoft::Graphics::Canvas::Effects::Matrix5x4;

ImageProcessingCore::ICanvasImage InvertEffectRealizer::BuildGraph(const IInvertEffectData& data,
                                                                   const ImageProcessingCore::Realization& r) {
    const float a = float(
        ImageProcessingCore::ClampParameter(data.Amount(), InvertEffectData::kMinAmount, InvertEffectData::kMaxAmount));
    // c becomes (1 - 2a) c + a. On straight colour: on premultiplied colour the offset would
    // give a transparent pixel colour without alpha, which brightens what it is drawn over.
    Matrix5x4 m{};
    m.M11 = m.M22 = m.M33 = (1 - a) - a;
    m.M44 = 1;
    m.M51 = m.M52 = m.M53 = a;
    auto stage = m_matrix.Begin(r.options);
    const ColorMatrixEffect& effect = stage.Target();
    ORV_WRITE_IF_CHANGED(effect, AlphaMode, CanvasAlphaMode::Straight);
    ORV_WRITE_IF_CHANGED(effect, ColorMatrix, m);
    stage.Input(u"Source", EffectSourceOf(r.source));
    return stage.Commit();
}

}  // namespace OrvinellComponent::Effects::BuiltIn::implementation
