#include "component/Effects/BuiltIn/ChromaKeyEffectRealizer.h"

#include "component/Effects/BuiltIn/ChromaKeyEffectData.h"
#include "component/Effects/BuiltIn/EffectColorSpaceConversion.h"
#include "component/ImageProcessingCore/SrgbTransfer.h"

namespace OrvinellComponent::Effects::BuiltIn::implementation {

using ::Microsoft::Graphics::Canvas::CanvasColorSpace;
using ::Windows::Foundation::Numerics::Vector4;

bool ChromaKeyFields::operator==(const ChromaKeyFields& other) const {
    return Tolerance == other.Tolerance && Color.X == other.Color.X && Color.Y == other.Color.Y &&
           Color.Z == other.Color.Z && Color.W == other.Color.W &&
           ImageProcessingCore::SameColorSpace(ColorColorSpace, other.ColorColorSpace) && Feather == other.Feather &&
           InvertAlpha == other.InvertAlpha;
}

Vector4 ChromaKeyEffectRealizer::KeyColor(const IChromaKeyEffectData& data,
                                          const IReadOnlyEffectRealizerOptions& options) {
    Vector4 c = data.Color();
    if (const auto space = data.ColorColorSpace()) {
        const bool linear = EffectColorSpaceConversionSlot::IsWorkingSpaceLinear(options);
        const bool givenLinear = space.Value() == CanvasColorSpace::ScRgb;
        if (linear && !givenLinear) c = ImageProcessingCore::SrgbToLinear(c);
        if (!linear && givenLinear) c = ImageProcessingCore::LinearToSrgb(c);
    }
    if (1.0f > c.W) c = {c.X * c.W, c.Y * c.W, c.Z * c.W, c.W};
    return c;
}

ImageProcessingCore::ICanvasImage ChromaKeyEffectRealizer::BuildGraph(const IChromaKeyEffectData& data,
                                                                      const ImageProcessingCore::Realization& r) {
    auto stage = m_key.Begin(r.options);
    const ChromaKeyEffect& effect = stage.Target();
    ORV_WRITE_IF_CHANGED(effect, Tolerance,
                         float(ImageProcessingCore::ClampParameter(data.Tolerance(), ChromaKeyEffectData::kMinTolerance,
                                                                   ChromaKeyEffectData::kMaxTolerance)));
    const Vector4 key = KeyColor(data, r.options);
    const Vector4 held = effect.ColorHdr();
    if (!(held.X == key.X && held.Y == key.Y && held.Z == key.Z && held.W == key.W)) effect.ColorHdr(key);
    ORV_WRITE_IF_CHANGED(effect, Feather, data.Feather());
    ORV_WRITE_IF_CHANGED(effect, InvertAlpha, data.InvertAlpha());
    stage.Input(u"Source", r.source);
    return stage.Commit();
}

}  // namespace OrvinellComponent::Effects::BuiltIn::implementation
