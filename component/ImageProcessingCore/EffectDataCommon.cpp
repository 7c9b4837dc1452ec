/*
 * Stores the enabled flag and mask that effect-data records share, each access under the record's
 * lock. Load and IsEqualTo take both records' locks through PairLock, so neither sees a
 * half-written pair.
 */
#include "component/ImageProcessingCore/EffectDataCommon.h"

#include "component/Effects/EffectMaskData.h"
#include "component/ImageProcessingCore/EffectIdentity.h"
#include "component/ImageProcessingCore/PairLock.h"

namespace OrvinellComponent::ImageProcessingCore {

EffectDataCommon::EffectDataCommon() : m_effectInstanceId(NextEffectInstanceId()) {}

bool EffectDataCommon::IsEnabled() const {
    std::lock_guard lock(m_lock);
    return m_isEnabled;
}

void EffectDataCommon::IsEnabled(bool value) {
    std::lock_guard lock(m_lock);
    m_isEnabled = value;
}

Effects::IEffectMaskData EffectDataCommon::EffectMask() const {
    std::lock_guard lock(m_lock);
    return m_effectMask;
}

void EffectDataCommon::EffectMask(const Effects::IEffectMaskData& value) {
    // Declared before the lock, so destroyed after it: the replaced mask's reference is dropped
    // with the lock already free.
    Effects::IEffectMaskData old;
    std::lock_guard lock(m_lock);
    old = std::exchange(m_effectMask, value);
}

void EffectDataCommon::Load(const EffectDataCommon& other) {
    Effects::IEffectMaskData released;
    PairLock lock(m_lock, other.m_lock);
    m_isEnabled = other.m_isEnabled;
    if (!other.m_effectMask) {
        released = std::exchange(m_effectMask, nullptr);
        return;
    }
    // An existing mask object is kept and overwritten in place; one is made only when this record
    // has none.
    if (!m_effectMask) m_effectMask = rt::make<Effects::implementation::EffectMaskData>();
    m_effectMask.Load(other.m_effectMask);
}

bool EffectDataCommon::IsEqualTo(const EffectDataCommon& other) const {
    PairLock lock(m_lock, other.m_lock);
    if (m_isEnabled != other.m_isEnabled) return false;
    // Identity settles two nulls and a shared object; past the next test both masks exist and are
    // compared by value.
    if (m_effectMask == other.m_effectMask) return true;
    if (!m_effectMask || !other.m_effectMask) return false;
    return m_effectMask.IsEqualTo(other.m_effectMask);
}

}  // namespace OrvinellComponent::ImageProcessingCore
