/*
 * Clones, loads and compares masks that have no content, so only the implementation type of the
 * other object decides a result. Each operation still holds the locks of both objects, the place
 * where fields would be copied or compared.
 */
#include "component/Effects/EffectMaskData.h"

#include "component/ImageProcessingCore/PairLock.h"

namespace OrvinellComponent::Effects::implementation {

using ImageProcessingCore::PairLock;

IEffectMaskData EffectMaskData::Clone() const {
    const auto made = rt::make_self<EffectMaskData>();
    { PairLock lock(made->m_lock, m_lock); }  // Load from this: nothing to copy yet
    return rt::as_projected<IEffectMaskData>(made);
}

void EffectMaskData::Load(const IEffectMaskData& other) {
    EffectMaskData* source = rt::try_get_self<EffectMaskData>(other);
    if (!source) return;
    PairLock lock(m_lock, source->m_lock);  // nothing to copy yet
}

bool EffectMaskData::IsEqualTo(const IEffectMaskData& other) const {
    EffectMaskData* that = rt::try_get_self<EffectMaskData>(other);
    if (!that) return false;
    PairLock lock(m_lock, that->m_lock);
    // Two masks of this implementation are equal whatever their history; null or another
    // implementation has already answered false.
    return true;
}

}  // namespace OrvinellComponent::Effects::implementation
