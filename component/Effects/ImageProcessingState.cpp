/*
 * Compares one render pass with the one before it, by the ids of the effects that ran.
 * BeginProcessing has to open a pass, because it turns the current ids into the prior ones.
 * Realizers then add their ids as they run, and the first difference empties the prior set, so
 * that later queries in the pass report a change. The lists hold the order of realized effects,
 * while the sets answer membership.
 */
#include "component/Effects/ImageProcessingState.h"

#include <algorithm>

namespace OrvinellComponent::Effects::implementation {

using ::Microsoft::Graphics::Canvas::ICanvasResourceCreator;

void ImageProcessingState::Reset() {
    // Both are declared before the lock, so the references they take over are released after it is
    // unlocked.
    ICanvasImage image;
    ICanvasEffect effect;
    std::lock_guard lock(m_lock);
    image = std::exchange(m_currentImage, nullptr);
    m_priorEffectsChanged = false;
    m_currentSet.clear();
    m_priorSet.clear();
    m_currentList.clear();
    m_priorList.clear();
    m_originalImageMaxLuminance = 0;
    m_boundsValid = false;
    m_bounds = {};
    effect = std::exchange(m_effectToCacheOutputFor, nullptr);
}

void ImageProcessingState::BeginProcessing(const ICanvasImage& image) {
    bool same;
    {
        std::lock_guard lock(m_lock);
        same = m_currentImage == image;
    }
    // Another image also loses the recorded luminance; a repeat of the same image keeps it and the
    // history.
    if (!same) Reset();
    ICanvasEffect effect;
    std::lock_guard lock(m_lock);
    m_currentImage = image;
    m_priorEffectsChanged = false;
    std::swap(m_priorSet, m_currentSet);
    m_currentSet.clear();
    std::swap(m_priorList, m_currentList);
    m_currentList.clear();
    m_boundsValid = false;
    m_bounds = {};
    effect = std::exchange(m_effectToCacheOutputFor, nullptr);
}

ICanvasImage ImageProcessingState::CurrentImageSource() const {
    std::lock_guard lock(m_lock);
    return m_currentImage;
}

void ImageProcessingState::ChangedLocked() {
    m_priorEffectsChanged = true;
    m_priorSet.clear();
}

void ImageProcessingState::InvalidatePriorEffects() {
    std::lock_guard lock(m_lock);
    ChangedLocked();
}

bool ImageProcessingState::HaveAnyPriorEffectsChanged() const {
    std::lock_guard lock(m_lock);
    return m_priorEffectsChanged;
}

bool ImageProcessingState::HavePriorEffectsChanged(std::uint64_t effectInstanceId) const {
    std::lock_guard lock(m_lock);
    // The binary search depends on the sorted order, and a prior set emptied by ChangedLocked
    // makes the answer true for every id.
    return !std::binary_search(m_priorSet.begin(), m_priorSet.end(), effectInstanceId);
}

void ImageProcessingState::InsertLocked(std::uint64_t effectInstanceId) {
    // With 3 and 7 stored, 5 goes in before 7, and a second 7 finds itself and is skipped.
    const auto at = std::lower_bound(m_currentSet.begin(), m_currentSet.end(), effectInstanceId);
    if (at == m_currentSet.end() || *at != effectInstanceId) m_currentSet.insert(at, effectInstanceId);
}

void ImageProcessingState::AddRealizedEffectId(std::uint64_t effectInstanceId, bool changed) {
    std::lock_guard lock(m_lock);
    m_currentList.push_back(effectInstanceId);
    const std::size_t n = m_currentList.size();
    // If the last pass ran 5, 8, 9 and this one runs 5, 9, then 9 lands in second place where 8
    // was, so the prior set is emptied even when changed is false.
    if (changed || m_priorList.size() < n || m_priorList[n - 1] != effectInstanceId) ChangedLocked();
    InsertLocked(effectInstanceId);
}

void ImageProcessingState::AddProcessedEffectId(std::uint64_t effectInstanceId) {
    std::lock_guard lock(m_lock);
    InsertLocked(effectInstanceId);
}

float ImageProcessingState::OriginalImageMaxLuminance() const {
    std::lock_guard lock(m_lock);
    return m_originalImageMaxLuminance;
}

void ImageProcessingState::OriginalImageMaxLuminance(float value) {
    std::lock_guard lock(m_lock);
    m_originalImageMaxLuminance = value;
}

Rect ImageProcessingState::GetCurrentImageSourceBounds(const ICanvasImage& image,
                                                       const rt::IInspectable& resourceCreator) {
    {
        std::lock_guard lock(m_lock);
        if (m_boundsValid) return m_bounds;
    }
    if (!resourceCreator) return {};
    Rect bounds{};
    if (image) {
        // Measuring runs without the lock. The conversion of the creator sits inside the try, so
        // an object that is no resource creator also gives the empty rectangle.
        try {
            bounds = image.GetBounds(resourceCreator.as<ICanvasResourceCreator>());
        } catch (const rt::hresult_error&) {
            return {};  // not kept: the next caller measures again
        }
    }
    std::lock_guard lock(m_lock);
    m_bounds = bounds;
    m_boundsValid = true;
    return bounds;
}

void ImageProcessingState::InvalidateCurrentImageSourceBounds() {
    std::lock_guard lock(m_lock);
    m_boundsValid = false;
    m_bounds = {};
}

ICanvasEffect ImageProcessingState::EffectToCacheOutputFor() const {
    std::lock_guard lock(m_lock);
    return m_effectToCacheOutputFor;
}

void ImageProcessingState::EffectToCacheOutputFor(const ICanvasEffect& value) {
    ICanvasEffect old;
    std::lock_guard lock(m_lock);
    old = std::exchange(m_effectToCacheOutputFor, value);
}

}  // namespace OrvinellComponent::Effects::implementation
