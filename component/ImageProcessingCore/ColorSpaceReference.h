#pragma once
// The colour-space property paired with each colour of a built-in effect: a nullable
// CanvasColorSpace held as a boxed value, stored as given and shared by Load.
#include <optional>

#include "platform/graphics/Microsoft.Graphics.Canvas.g.h"
#include "platform/graphics/ValueReference.h"

namespace OrvinellComponent::ImageProcessingCore {

using ColorSpaceReference = ::Windows::Foundation::IReference<::Microsoft::Graphics::Canvas::CanvasColorSpace>;

// The default of such a property: a boxed sRGB.
inline ColorSpaceReference SrgbColorSpaceReference() {
    return graphics::ToReference(std::optional(::Microsoft::Graphics::Canvas::CanvasColorSpace::Srgb));
}

// Equal as the same object (two nulls too) or as two non-null ones of the same value.
inline bool SameColorSpace(const ColorSpaceReference& a, const ColorSpaceReference& b) {
    return rt::IUnknown(a) == rt::IUnknown(b) || (a && b && a.Value() == b.Value());
}

}  // namespace OrvinellComponent::ImageProcessingCore
