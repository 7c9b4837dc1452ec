/*
 * Builds the graph of a chroma key from its record. BuildGraph begins a stage on the one slot,
 * brings the effect's properties in line with the record, connects the source and commits, and the
 * committed image is the result. The colour comes from KeyColor, which needs the options because
 * the working space decides the conversion.
 */
#include "component/Effects/BuiltIn/ChromaKeyEffectRealizer.h"

#include "component/Effects/BuiltIn/ChromaKeyEffectData.h"
#include "component/Effects/BuiltIn/EffectParameters.h"

namespace OrvinellComponent::Effects::BuiltIn::implementation {

using ::Windows::Foundation::Numerics::Vector4;

Vector4 ChromaKeyEffectRealizer::KeyColor(const IChromaKeyEffectData& data,
                                          const IReadOnlyEffectRealizerOptions& options) {
    return PremultipliedBelowOne(InWorkingSpace(data.Color(), data.ColorColorSpace(), options));
}

ImageProcessingCore::ICanvasImage ChromaKeyEffectRealizer::BuildGraph(const IChromaKeyEffectData& data,
                                                                      const ImageProcessingCore::Realization& r) {
    auto stage = m_key.Begin(r.options);
    const ChromaKeyEffect& effect = stage.Target();
    // Limited while still a double, then narrowed: 1.5 is written as 1.
    ORV_WRITE_IF_CHANGED(effect, Tolerance,
                         float(ImageProcessingCore::ClampParameter(data.Tolerance(), ChromaKeyEffectData::kMinTolerance,
                                                                   ChromaKeyEffectData::kMaxTolerance)));
    const Vector4 key = KeyColor(data, r.options);
    const Vector4 held = effect.ColorHdr();
    // Compared component by component; a NaN component equals nothing, so such a key is written
    // again at each build.
    if (!(held.X == key.X && held.Y == key.Y && held.Z == key.Z && held.W == key.W)) effect.ColorHdr(key);
    ORV_WRITE_IF_CHANGED(effect, Feather, data.Feather());
    ORV_WRITE_IF_CHANGED(effect, InvertAlpha, data.InvertAlpha());
    stage.Input(u"Source", r.source);
    return stage.Commit();
}

}  // namespace OrvinellComponent::Effects::BuiltIn::implementation
