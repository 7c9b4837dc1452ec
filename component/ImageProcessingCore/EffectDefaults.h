#pragma once
// The shared Default instance of every effect-data class: one lock and one reference per class,
// made at module initialisation in this order and released at unload.
#include <cstdint>

#include "platform/runtime/implements.h"
#include "platform/runtime/projection.h"

namespace OrvinellComponent::ImageProcessingCore {

enum class DefaultSlot : std::uint8_t {
    ChromaKey,
    Clamp,
    DirectionalBlur,
    EdgeDetection,
    ColorManagement,
    BlendWithColor,
    Colorize,
    Curves,
    AddNoise,
    Emboss,
    GaussianBlur,
    Grayscale,
    HdrToneMapExtra,
    HdrToneMap,
    HighlightsAndShadows,
    HueRotation,
    HueSaturationEffectAdjustment,
    HueSaturation,
    Invert,
    Levels,
    Morphology,
    Opacity,
    Posterize,
    Saturation,
    Sepia,
    Sharpen,
    SrgbToScRgb,
    TemperatureAndTint,
    Tint,
    Vibrance,
    Vignette,
    WhiteLevelScale,
    Transform2D,
    AddBackgroundColor,
    BlendWithTexture,
    Grouped,
    Contrast,
    Exposure,
    Count
};

class EffectDefaults {
public:
    // Module initialisation and unload.
    static void Build();
    static void Destroy();

    // The slot's instance, made by `make` under the slot's lock on first use, so callers that
    // find the slot empty at once all get the one instance. Before Build and after Destroy every
    // call makes a new instance and keeps none.
    static rt::IInspectable Shared(DefaultSlot slot, rt::IInspectable (*make)());

    template <typename D>
    static typename D::class_type Get() {
        return Shared(D::kDefaultSlot, [] { return rt::IInspectable(rt::make<D>()); })
            .template as<typename D::class_type>();
    }
};

}  // namespace OrvinellComponent::ImageProcessingCore
