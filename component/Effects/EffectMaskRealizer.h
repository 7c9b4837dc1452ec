/*
 * Declares a pass-through step for masks that fits the realizer interface without doing any work.
 */
#pragma once
// The realizer of effect masks: it returns the effect's output as it is and keeps nothing.
#include <mutex>

#include "component/Effects/EffectMaskRealizer.g.h"

namespace OrvinellComponent::Effects::implementation {

using ::Microsoft::Graphics::Canvas::ICanvasImage;

class EffectMaskRealizer : public EffectMaskRealizerT<EffectMaskRealizer> {
public:
    // The parameter that matters is effectOutput; the flag keepCachedResources has no effect, as
    // there is nothing to keep.
    ICanvasImage ApplyEffectToImageSource(const IEffectMaskData& mask, const ICanvasImage& source,
                                          const ICanvasImage& effectOutput, const Win2DCore::IDeviceWrapper& device,
                                          const IReadOnlyEffectRealizerOptions& options, bool keepCachedResources,
                                          const IImageProcessingState& processingState);
    // Both clearing calls are empty because no output or source is ever stored, so they may come
    // in any order and any number of times.
    void ClearOutputSource() {}
    void ClearOutput(bool) {}
    bool HasCachedResources() const;
    bool HasCachedRealizedEffect(const ICanvasImage& image, bool includeNested) const;

private:
    mutable std::recursive_mutex m_lock;
};

}  // namespace OrvinellComponent::Effects::implementation
