/*
 * Passes the effect's output through untouched and reports that nothing is cached. The mask,
 * source, device, options and state are all ignored, and the two queries take the lock although
 * they read no state.
 */
#include "component/Effects/EffectMaskRealizer.h"

namespace OrvinellComponent::Effects::implementation {

ICanvasImage EffectMaskRealizer::ApplyEffectToImageSource(const IEffectMaskData&, const ICanvasImage&,
                                                          const ICanvasImage& effectOutput,
                                                          const Win2DCore::IDeviceWrapper&,
                                                          const IReadOnlyEffectRealizerOptions&, bool,
                                                          const IImageProcessingState&) {
    // The very same image object goes back, so a null output stays null.
    return effectOutput;
}

bool EffectMaskRealizer::HasCachedResources() const {
    std::lock_guard lock(m_lock);
    return false;
}

bool EffectMaskRealizer::HasCachedRealizedEffect(const ICanvasImage&, bool) const {
    std::lock_guard lock(m_lock);
    return false;
}

}  // namespace OrvinellComponent::Effects::implementation
