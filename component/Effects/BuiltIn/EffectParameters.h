#pragma once
// What several built-in realizers read the same way: a colour parameter brought into the
// working colour space and premultiplied, and an image as an effect's input.
#include "component/Effects/EffectRealizerOptions.g.h"
#include "component/ImageProcessingCore/ColorSpaceReference.h"
#include "component/ImageProcessingCore/EffectRealizer.h"

namespace OrvinellComponent::Effects::BuiltIn::implementation {

// A colour given in `space` (null: taken as it is; scRGB: linear; any other value sRGB-encoded),
// brought into the working space of `options` by the sRGB curve. Alpha is kept.
::Windows::Foundation::Numerics::Vector4 InWorkingSpace(const ::Windows::Foundation::Numerics::Vector4& color,
                                                        const ImageProcessingCore::ColorSpaceReference& space,
                                                        const IReadOnlyEffectRealizerOptions& options);

// Red, green and blue times alpha when alpha is below 1; an alpha of 1 or more, or a NaN one,
// leaves the colour as it is.
::Windows::Foundation::Numerics::Vector4 PremultipliedBelowOne(const ::Windows::Foundation::Numerics::Vector4& color);

// An image as an effect's input: null for a realization without a source, where converting the
// null image would fail.
ImageProcessingCore::IGraphicsEffectSource EffectSourceOf(const ImageProcessingCore::ICanvasImage& image);

}  // namespace OrvinellComponent::Effects::BuiltIn::implementation
