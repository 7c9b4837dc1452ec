/*
 * Stateless helpers that prepare a colour or an image before a realizer hands it to an effect. The
 * sRGB curve is not linear, so a colour needs InWorkingSpace before PremultipliedBelowOne; the
 * other order gives different values.
 */
#include "component/Effects/BuiltIn/EffectParameters.h"

#include "component/Effects/BuiltIn/EffectColorSpaceConversion.h"
#include "component/ImageProcessingCore/SrgbTransfer.h"

namespace OrvinellComponent::Effects::BuiltIn::implementation {

using ::Microsoft::Graphics::Canvas::CanvasColorSpace;
using ::Windows::Foundation::Numerics::Vector4;

Vector4 InWorkingSpace(const Vector4& color, const ImageProcessingCore::ColorSpaceReference& space,
                       const IReadOnlyEffectRealizerOptions& options) {
    if (!space) return color;
    const bool linear = EffectColorSpaceConversionSlot::IsWorkingSpaceLinear(options);
    const bool givenLinear = space.Value() == CanvasColorSpace::ScRgb;
    // Only a mismatch converts; a colour already in the working encoding returns untouched below.
    if (linear && !givenLinear) return ImageProcessingCore::SrgbToLinear(color);
    if (!linear && givenLinear) return ImageProcessingCore::LinearToSrgb(color);
    return color;
}

Vector4 PremultipliedBelowOne(const Vector4& color) {
    // Written negated so that a NaN alpha also leaves here. With alpha 0.5, a red of 0.8 becomes
    // 0.4.
    if (!(color.W < 1.0f)) return color;
    return {color.X * color.W, color.Y * color.W, color.Z * color.W, color.W};
}

ImageProcessingCore::IGraphicsEffectSource EffectSourceOf(const ImageProcessingCore::ICanvasImage& image) {
    return image ? ImageProcessingCore::IGraphicsEffectSource(image) : nullptr;
}

}  // namespace OrvinellComponent::Effects::BuiltIn::implementation
