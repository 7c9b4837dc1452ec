/*
 * Carries a realizer's clear and query calls to its registered parts, its mask step and its
 * prior-output cache, and implements the nested realizer as one such part. Clears visit
 * everything; queries stop at the first holder that answers yes.
 */
#include "component/ImageProcessingCore/EffectRealizer.h"

namespace OrvinellComponent::ImageProcessingCore {

void RealizerCaches::ClearOutputSource() {
    for (RealizerPart* part : m_parts) part->ClearOutputSource();
    m_maskApplier.ClearOutputSource();
    // The prior output was built over the inputs just detached, so it must not be handed out for a
    // matching record afterwards.
    m_priorEffectData.Clear();
}

void RealizerCaches::ClearOutput(bool closeOutput) {
    for (RealizerPart* part : m_parts) part->ClearOutput(closeOutput);
    m_maskApplier.ClearOutput(closeOutput);
    m_priorEffectData.Clear();
}

bool RealizerCaches::HasCachedResources() const {
    std::lock_guard lock(m_lock);
    if (m_priorEffectData.HasCachedResources() || m_maskApplier.HasCachedResources()) return true;
    return std::any_of(m_parts.begin(), m_parts.end(),
                       [](const RealizerPart* part) { return part->HasCachedResources(); });
}

bool RealizerCaches::HasCachedRealizedEffect(const ICanvasImage& image, bool includeNested) const {
    if (!image) return false;  // not "the same object" as an empty slot
    std::lock_guard lock(m_lock);
    if (m_priorEffectData.IsPriorOutput(image) || m_maskApplier.HasCachedRealizedEffect(image, includeNested))
        return true;
    return std::any_of(m_parts.begin(), m_parts.end(),
                       [&](const RealizerPart* part) { return part->HasCachedRealizedEffect(image, includeNested); });
}

Effects::IEffectRealizer NestedRealizer::Held() const {
    std::lock_guard lock(m_lock);
    return m_realizer;
}

Effects::IEffectRealizer NestedRealizer::Get() {
    if (auto held = Held()) return held;
    // Made outside the lock, so two threads may both get here; the first to store wins, and both
    // return that instance while the other is dropped.
    auto made = m_create();
    std::lock_guard lock(m_lock);
    if (!m_realizer) m_realizer = made;
    return m_realizer;
}

void NestedRealizer::ClearOutputSource() {
    if (const auto held = Held()) held.ClearOutputSource();
}

void NestedRealizer::ClearOutput(bool closeOutput) {
    Effects::IEffectRealizer held;
    {
        std::lock_guard lock(m_lock);
        // Detached under the lock and cleared after it; a Get that comes later makes a fresh
        // realizer.
        held = std::exchange(m_realizer, nullptr);
    }
    if (held) held.ClearOutput(closeOutput);
}

bool NestedRealizer::HasCachedResources() const {
    const auto held = Held();
    return held && held.HasCachedResources();
}

bool NestedRealizer::HasCachedRealizedEffect(const ICanvasImage& image, bool includeNested) const {
    const auto held = Held();
    return held && held.HasCachedRealizedEffect(image, includeNested);
}

PriorKey SourceBoundsKey(const Realization& r) {
    ::Windows::Foundation::Rect bounds{};
    // Without a source the key is 0, 0, 0, 0. With one, the four numbers let a moved or resized
    // image miss the cache even when record, options and source object are unchanged.
    if (r.source) {
        const auto device = r.device ? r.device.Device() : nullptr;
        bounds = r.processingState ? r.processingState.GetCurrentImageSourceBounds(r.source, device)
                                   : r.source.GetBounds(device);
    }
    return PriorKey{bounds.X, bounds.Y, bounds.Width, bounds.Height};
}

}  // namespace OrvinellComponent::ImageProcessingCore
