#pragma once
// The last step of the effects that lay a layer of their own over the image (BlendWithColor,
// BlendWithTexture): the record's EffectBlendMode as a Win2D blend or composite, kept in one
// output cache that holds whichever of the two the mode needs.
#include "component/Effects/BuiltIn/BuiltInEffectTypes.g.h"
#include "component/ImageProcessingCore/EffectRealizer.h"
#include "platform/graphics/BlendEffect.h"
#include "platform/graphics/CompositeEffect.h"

namespace OrvinellComponent::Effects::BuiltIn::implementation {

using ::Microsoft::Graphics::Canvas::CanvasComposite;
using ::Microsoft::Graphics::Canvas::Effects::BlendEffect;
using ::Microsoft::Graphics::Canvas::Effects::BlendEffectMode;
using ::Microsoft::Graphics::Canvas::Effects::CompositeEffect;

struct Win2DBlendMode {
    bool UseComposite = false;
    ::Microsoft::Graphics::Canvas::Effects::BlendEffectMode BlendEffectMode =
        ::Microsoft::Graphics::Canvas::Effects::BlendEffectMode::Screen;
    ::Microsoft::Graphics::Canvas::CanvasComposite CompositeMode =
        ::Microsoft::Graphics::Canvas::CanvasComposite::SourceOver;
    bool operator==(const Win2DBlendMode&) const = default;
};

// 0 and 2 to 25 the blend of the same number, 26 to 29 SourceOver, SourceIn, SourceOut and Add;
// 1 and anything outside 0 to 29 (negative values too) the Screen blend.
Win2DBlendMode MapBlendModeToWin2D(EffectBlendMode mode) noexcept;

// `foreground` over `background` in `mode` through the slot's kept BlendEffect.
ImageProcessingCore::ICanvasImage BlendThrough(ImageProcessingCore::OutputSlot<BlendEffect, 2>& slot,
                                               const IReadOnlyEffectRealizerOptions& options, BlendEffectMode mode,
                                               const ImageProcessingCore::ICanvasImage& background,
                                               const ImageProcessingCore::ICanvasImage& foreground);

class EffectBlendStep final : public ImageProcessingCore::RealizerPart {
public:
    explicit EffectBlendStep(ImageProcessingCore::RealizerCaches& owner) { owner.Register(*this); }
    EffectBlendStep(const EffectBlendStep&) = delete;
    EffectBlendStep& operator=(const EffectBlendStep&) = delete;

    // `layer` over `current` (under it when `below`), as the mode says; the kept effect is
    // replaced, the old one closed, when the mode needs the other kind. The lower layer is the
    // blend's Background and the composite's first source; a null current image leaves the
    // composite without sources.
    ImageProcessingCore::ICanvasImage Run(EffectBlendMode mode, bool below,
                                          const ImageProcessingCore::ICanvasImage& current,
                                          const ImageProcessingCore::ICanvasImage& layer,
                                          const IReadOnlyEffectRealizerOptions& options);

    ImageProcessingCore::RealizedOutputCache& Cache() noexcept { return m_cache; }

    void ClearOutputSource() override;
    void ClearOutput(bool closeOutput) override;
    bool HasCachedResources() const override { return m_cache.HoldsOutput(); }
    bool HasCachedRealizedEffect(const ImageProcessingCore::ICanvasImage& image, bool) const override {
        return m_cache.IsCachedOutput(image);
    }

private:
    ImageProcessingCore::RealizedOutputCache m_cache;
};

}  // namespace OrvinellComponent::Effects::BuiltIn::implementation
