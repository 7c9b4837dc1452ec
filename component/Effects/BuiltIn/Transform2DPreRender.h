#pragma once
// The intermediate image a Transform2D realizer draws for strong down-scales (below 1/32 along an
// axis): a render target at 1/16 of the source along the more-reduced axis, kept while the
// matrix's shape, the parameters and the source object stay the same.
#include <mutex>
#include <optional>

#include "component/ImageProcessingCore/EffectRealizer.h"
#include "platform/graphics/Microsoft.Graphics.Canvas.Images.g.h"

namespace OrvinellComponent::Effects::BuiltIn::implementation {

using ::Windows::Foundation::Numerics::Matrix3x2;
using ::Windows::Foundation::Numerics::Vector2;

// What a drawn target depends on besides its source.
struct PreRenderParameters {
    Matrix3x2 shape{1, 0, 0, 1, 0, 0};  // the matrix with its scale factors divided out
    ::Microsoft::Graphics::Canvas::CanvasBufferPrecision bufferPrecision{};
    ::Microsoft::Graphics::Canvas::Effects::EffectBorderMode borderMode =
        ::Microsoft::Graphics::Canvas::Effects::EffectBorderMode::Hard;
    bool autoInterpolation = true;
    ::Microsoft::Graphics::Canvas::CanvasImageInterpolation interpolation =
        ::Microsoft::Graphics::Canvas::CanvasImageInterpolation::Linear;
};

class Transform2DPreRender final : public ImageProcessingCore::RealizerPart {
public:
    // A held target, the scale it was drawn at and the top-left of the drawn area.
    struct Held {
        ::Microsoft::Graphics::Canvas::CanvasRenderTarget target{nullptr};
        Vector2 scale{1, 1};
        Vector2 origin{0, 0};
    };

    explicit Transform2DPreRender(ImageProcessingCore::RealizerCaches& owner) { owner.Register(*this); }

    // Whether a held target was drawn from this very source with these parameters (the shape
    // within 0.0001).
    bool Matches(const PreRenderParameters& parameters, const ImageProcessingCore::ICanvasImage& source) const;
    // Whether a target is held for another source object than this one.
    bool HeldForOtherSource(const ImageProcessingCore::ICanvasImage& source) const;
    std::optional<Held> Get() const;
    void Store(const ImageProcessingCore::ICanvasImage& source, const Held& held,
               const PreRenderParameters& parameters);

    // The source is not the target's input: it stays held.
    void ClearOutputSource() override {}
    // Forgets the target and its source; the target is closed when closeOutput is set.
    void ClearOutput(bool closeOutput) override;
    bool HasCachedResources() const override;
    bool HasCachedRealizedEffect(const ImageProcessingCore::ICanvasImage&, bool) const override { return false; }

private:
    mutable std::recursive_mutex m_lock;
    ImageProcessingCore::ICanvasImage m_source{nullptr};
    std::optional<Held> m_held;
    PreRenderParameters m_parameters;
};

}  // namespace OrvinellComponent::Effects::BuiltIn::implementation
