#pragma once
// What one render pass of an effect chain shares: which effect instances the previous pass
// realized and in which order, so that a realizer can ask whether anything before it changed;
// the original image's maximum luminance; and the bounds of the image being processed.
#include <cstdint>
#include <mutex>
#include <vector>

#include "component/Effects/ImageProcessingState.g.h"

namespace OrvinellComponent::Effects::implementation {

using ::Microsoft::Graphics::Canvas::ICanvasImage;
using ::Microsoft::Graphics::Canvas::Effects::ICanvasEffect;
using ::Windows::Foundation::Rect;

class ImageProcessingState : public ImageProcessingStateT<ImageProcessingState> {
public:
    void Reset();
    // Starts a pass: this pass's ids become the prior history. Another image object than the
    // last one starts from a clean state.
    void BeginProcessing(const ICanvasImage& image);
    ICanvasImage CurrentImageSource() const;
    void InvalidatePriorEffects();
    bool HaveAnyPriorEffectsChanged() const;
    // False only for an id of the previous pass while nothing earlier in this pass changed.
    bool HavePriorEffectsChanged(std::uint64_t effectInstanceId) const;
    // A change, or an id at another position than in the previous pass, changes every later step.
    void AddRealizedEffectId(std::uint64_t effectInstanceId, bool changed);
    void AddProcessedEffectId(std::uint64_t effectInstanceId);
    float OriginalImageMaxLuminance() const;
    void OriginalImageMaxLuminance(float value);
    // The bounds of the first image measured in the pass; a null creator or a failing GetBounds
    // gives the empty rectangle without keeping it.
    Rect GetCurrentImageSourceBounds(const ICanvasImage& image, const rt::IInspectable& resourceCreator);
    void InvalidateCurrentImageSourceBounds();
    ICanvasEffect EffectToCacheOutputFor() const;
    void EffectToCacheOutputFor(const ICanvasEffect& value);

private:
    void ChangedLocked();
    void InsertLocked(std::uint64_t effectInstanceId);

    mutable std::recursive_mutex m_lock;
    ICanvasImage m_currentImage;
    bool m_priorEffectsChanged = false;
    // Sorted, without repeats. Vectors rather than sets: their storage passes from pass to pass,
    // so a steady render allocates nothing here.
    std::vector<std::uint64_t> m_currentSet;
    std::vector<std::uint64_t> m_priorSet;
    std::vector<std::uint64_t> m_currentList;
    std::vector<std::uint64_t> m_priorList;
    float m_originalImageMaxLuminance = 0;
    bool m_boundsValid = false;
    Rect m_bounds{};
    ICanvasEffect m_effectToCacheOutputFor;
};

}  // namespace OrvinellComponent::Effects::implementation
