#pragma once
// Steps the colour-layer effects share (AddBackgroundColor, BlendWithColor, Colorize, AddNoise):
// the image bounds their layers are cut to and their reuse is keyed by, a colour flood in its own
// colour space, an opacity on a layer and a clamp of the image to [0, 1].
#include <array>

#include "component/Effects/BuiltIn/EffectParameters.h"
#include "component/Effects/BuiltIn/NestedColorManagement.h"
#include "component/ImageProcessingCore/ColorSpaceReference.h"
#include "component/ImageProcessingCore/EffectRealizer.h"
#include "platform/graphics/ColorMatrixEffect.h"
#include "platform/graphics/ColorSourceEffect.h"
#include "platform/graphics/CropEffect.h"
#include "platform/graphics/OpacityEffect.h"

namespace OrvinellComponent::Effects::BuiltIn::implementation {

using ImageProcessingCore::ColorSpaceReference;
using ImageProcessingCore::ICanvasImage;
using ImageProcessingCore::OutputSlot;
using ImageProcessingCore::Realization;
using ::Microsoft::Graphics::Canvas::Effects::ColorMatrixEffect;
using ::Microsoft::Graphics::Canvas::Effects::ColorSourceEffect;
using ::Microsoft::Graphics::Canvas::Effects::CropEffect;
using ::Microsoft::Graphics::Canvas::Effects::OpacityEffect;
using ::Windows::Foundation::Numerics::Vector4;

// The image bounds the layers are cut to: the reuse key's (SourceBoundsKey) as a rectangle.
::Windows::Foundation::Rect SourceBounds(const Realization& r);

// `input` through the slot's identity colour matrix, which clamps to [0, 1].
ICanvasImage ClampedToUnit(OutputSlot<ColorMatrixEffect>& slot, const Realization& r, const ICanvasImage& input);

// `layer` at `opacity` (clamped to [0, 1] in single precision) through the slot while the
// opacity is below 1; at 1 or more, or NaN, the layer itself, with the slot's effect detached
// and kept, or closed when closeWhenOpaque is set.
ICanvasImage LayerOpacity(OutputSlot<OpacityEffect>& slot, const Realization& r, double opacity,
                          const ICanvasImage& layer, bool closeWhenOpaque);

// A kept effect on a layer of the realizer's own making, whose inputs are the realizer's own
// effects: detaching the source leaves it as it is, and it is never the realized image.
template <typename Effect, std::size_t InputCount = 1>
class LayerSlot final : public ImageProcessingCore::RealizerPart {
public:
    using Inputs = std::array<typename OutputSlot<Effect, InputCount>::Input, InputCount>;

    explicit LayerSlot(ImageProcessingCore::RealizerCaches& owner, const Inputs& inputs = SourceInput())
        : m_slot(inputs) {
        owner.Register(*this);
    }

    OutputSlot<Effect, InputCount>& Slot() noexcept { return m_slot; }

    void ClearOutputSource() override {}
    void ClearOutput(bool closeOutput) override { m_slot.ClearOutput(closeOutput); }
    bool HasCachedResources() const override { return m_slot.HasCachedResources(); }
    bool HasCachedRealizedEffect(const ICanvasImage&, bool) const override { return false; }

private:
    static Inputs SourceInput() {
        if constexpr (InputCount == 1)
            return {{{u"Source", ImageProcessingCore::SetSource<Effect>}}};
        else
            return {};
    }

    OutputSlot<Effect, InputCount> m_slot;
};

// A flood of one colour, brought from the colour space it is given in into the working space by
// a nested colour-management realizer and cut to the image bounds. Its inputs come from the
// colour alone, so detaching the source leaves them, and it is never the realized image.
class ColorLayer final : public ImageProcessingCore::RealizerPart {
public:
    explicit ColorLayer(ImageProcessingCore::RealizerCaches& owner) { owner.Register(*this); }
    ColorLayer(const ColorLayer&) = delete;
    ColorLayer& operator=(const ColorLayer&) = delete;

    // The layer of `premultiplied` (given in `space`; null: already in the working space)
    // over `bounds`, with a hard edge.
    ICanvasImage Realize(const Vector4& premultiplied, const ColorSpaceReference& space,
                         const ::Windows::Foundation::Rect& bounds, const Realization& r);

    void ClearOutputSource() override {}
    void ClearOutput(bool closeOutput) override;
    bool HasCachedResources() const override;
    bool HasCachedRealizedEffect(const ICanvasImage&, bool) const override { return false; }

    OutputSlot<ColorSourceEffect, 0>& Flood() noexcept { return m_flood; }
    OutputSlot<CropEffect>& Crop() noexcept { return m_crop; }
    // The nested colour-management pair, null until a colour space asks for it.
    const NestedColorManagement& Nested() const noexcept { return m_nested; }

private:
    OutputSlot<ColorSourceEffect, 0> m_flood{{}};
    NestedColorManagement m_nested;
    OutputSlot<CropEffect> m_crop{{{{u"Source", ImageProcessingCore::SetSource<CropEffect>}}}};
};

}  // namespace OrvinellComponent::Effects::BuiltIn::implementation
