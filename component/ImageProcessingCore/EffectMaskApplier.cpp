/*
 * Runs a realized image through the record's mask and returns the masked image, or the image as it
 * came when no mask applies. Apply creates the mask realizer on first need and reuses it until
 * ClearOutput takes it out. The lock guards only the member reference in Apply and the clears,
 * which call the realizer through a local copy.
 */
#include "component/ImageProcessingCore/EffectMaskApplier.h"

#include "component/Effects/EffectMaskRealizer.h"

namespace OrvinellComponent::ImageProcessingCore {

using Effects::IEffectMaskRealizer;
using ICanvasImage = EffectMaskApplier::ICanvasImage;

ICanvasImage EffectMaskApplier::Apply(const Effects::IEffectData& effectData, const ICanvasImage& source,
                                      const ICanvasImage& output, const Win2DCore::IDeviceWrapper& device,
                                      const Effects::IReadOnlyEffectRealizerOptions& options, bool keepCachedResources,
                                      const Effects::IImageProcessingState& processingState) {
    if (!effectData || !effectData.CanHaveEffectMask()) {
        ClearOutput(true);
        return output;
    }
    const auto mask = effectData.EffectMask();
    ICanvasImage result = output;
    if (!mask) {
        // A realizer left from an earlier mask is closed here, since this output passes through
        // unmasked.
        ClearOutput(true);
    } else {
        IEffectMaskRealizer realizer = GetCachedMaskRealizer();
        if (!realizer) {
            realizer = rt::make<Effects::implementation::EffectMaskRealizer>();
            std::lock_guard lock(m_lock);
            m_maskRealizer = realizer;
        }
        // A null result from the realizer leaves the unmasked output in place.
        if (auto masked = realizer.ApplyEffectToImageSource(mask, source, output, device, options, keepCachedResources,
                                                            processingState))
            result = std::move(masked);
    }
    // Let go without closing, because the image about to be returned may still depend on the
    // realizer's effects.
    if (!keepCachedResources) ClearOutput(false);
    return result;
}

void EffectMaskApplier::ClearOutputSource() {
    if (const auto realizer = GetCachedMaskRealizer()) realizer.ClearOutputSource();
}

void EffectMaskApplier::ClearOutput(bool closeOutput) {
    IEffectMaskRealizer realizer;
    {
        std::lock_guard lock(m_lock);
        // Emptying the member first means a later Apply makes a new realizer instead of reusing
        // one being cleared.
        realizer = std::exchange(m_maskRealizer, nullptr);
    }
    if (realizer) realizer.ClearOutput(closeOutput);
}

bool EffectMaskApplier::HasCachedResources() const {
    std::lock_guard lock(m_lock);
    return bool(m_maskRealizer);
}

bool EffectMaskApplier::HasCachedRealizedEffect(const ICanvasImage& image, bool includeNested) const {
    std::lock_guard lock(m_lock);
    return m_maskRealizer && m_maskRealizer.HasCachedRealizedEffect(image, includeNested);
}

IEffectMaskRealizer EffectMaskApplier::GetCachedMaskRealizer() const {
    std::lock_guard lock(m_lock);
    return m_maskRealizer;
}

}  // namespace OrvinellComponent::ImageProcessingCore
