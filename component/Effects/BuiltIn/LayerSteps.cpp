/*
 * Builds the stages that layer effects place around an image: its bounds, a clamp to [0, 1], an
 * opacity and a cropped flood of one colour. The free functions that return an image work on a
 * slot owned by the caller, and their result can be passed on as the next stage's input.
 * ColorLayer owns its stages and runs them in a fixed order: flood, conversion if a colour space
 * is given, then crop.
 */
#include "component/Effects/BuiltIn/LayerSteps.h"

#include <algorithm>

#include "component/Effects/BuiltIn/ColorManagementBuilders.h"

namespace OrvinellComponent::Effects::BuiltIn::implementation {

using ::Microsoft::Graphics::Canvas::CanvasColorSpace;
using ::Microsoft::Graphics::Canvas::Effects::EffectBorderMode;
using ::Windows::Foundation::Rect;

Rect SourceBounds(const Realization& r) {
    const auto key = ImageProcessingCore::SourceBoundsKey(r);
    return {key[0], key[1], key[2], key[3]};
}

ICanvasImage ClampedToUnit(OutputSlot<ColorMatrixEffect>& slot, const Realization& r, const ICanvasImage& input) {
    auto stage = slot.Begin(r.options);
    // Left at the identity matrix: the effect only clamps.
    if (stage.Fresh()) stage.Target().ClampOutput(true);
    stage.Input(u"Source", EffectSourceOf(input));
    return stage.Commit();
}

ICanvasImage LayerOpacity(OutputSlot<OpacityEffect>& slot, const Realization& r, double opacity,
                          const ICanvasImage& layer, bool closeWhenOpaque) {
    // Negated on purpose: NaN would fail a test for opacity >= 1 and go on to the clamp below,
    // which does not remove it.
    if (!(opacity < 1)) {
        if (closeWhenOpaque)
            slot.ClearOutput(true);
        else
            slot.ClearOutputSource();
        return layer;
    }
    auto stage = slot.Begin(r.options);
    // The test above is made in double precision, so 0.99999999 passes it and becomes 1.0f here:
    // the effect is then used at full opacity. A negative opacity gives 0.
    ORV_WRITE_IF_CHANGED(stage.Target(), Opacity, std::clamp(float(opacity), 0.0f, 1.0f));
    stage.Input(u"Source", EffectSourceOf(layer));
    return stage.Commit();
}

ICanvasImage ColorLayer::Realize(const Vector4& premultiplied, const ColorSpaceReference& space, const Rect& bounds,
                                 const Realization& r) {
    ICanvasImage layer;
    {
        auto stage = m_flood.Begin(r.options);
        ORV_WRITE_IF_CHANGED(stage.Target(), ColorHdr, premultiplied);
        layer = stage.Commit();
    }
    if (space) {
        // Anything but scRGB, a custom profile's 0 too, is taken as sRGB.
        const auto given = space.Value() == CanvasColorSpace::ScRgb ? CanvasColorSpace::ScRgb : CanvasColorSpace::Srgb;
        layer = m_nested.Apply(
            [&](BuiltIn::ColorManagementEffectData held) {
                return CreateColorManagementEffectDataForInput(held, false, false, 0, nullptr, given, r.options);
            },
            r.assetLoader, layer, r.device, r.options, r.keepCachedResources);
    } else {
        m_nested.ClearOutput(true);
    }
    auto stage = m_crop.Begin(r.options);
    const CropEffect& crop = stage.Target();
    // A flood has no edges of its own, so the crop alone gives the layer its extent. It comes
    // last, after any conversion, and its output is what the caller composes.
    ORV_WRITE_IF_CHANGED(crop, BorderMode, EffectBorderMode::Hard);
    ORV_WRITE_IF_CHANGED(crop, SourceRectangle, bounds);
    stage.Input(u"Source", layer);
    return stage.Commit();
}

void ColorLayer::ClearOutput(bool closeOutput) {
    m_nested.ClearOutput(closeOutput);
    m_flood.ClearOutput(closeOutput);
    m_crop.ClearOutput(closeOutput);
}

// One filled stage is enough. The nested one may well be empty, since a colour already in the
// working space closes it.
bool ColorLayer::HasCachedResources() const {
    return m_flood.HasCachedResources() || m_nested.HasCachedResources() || m_crop.HasCachedResources();
}

}  // namespace OrvinellComponent::Effects::BuiltIn::implementation
