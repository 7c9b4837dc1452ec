/*
 * Copies and closes a bitmap handle; every copy holds a counted reference of its own, so closing
 * one leaves the others usable.
 */
#include "component/Effects/EffectAssetCachedBitmap.h"

namespace OrvinellComponent::Effects::implementation {

Effects::EffectAssetCachedBitmap EffectAssetCachedBitmap::Clone() const {
    Reference reference{nullptr};
    // A handle made without a reference still clones, into another one without.
    if (m_reference) {
        reference = m_reference.CreateNewReference();
        if (!reference) return nullptr;
    }
    return rt::make<EffectAssetCachedBitmap>(std::move(reference), m_path, m_fileTimeStamp, m_allowHighPrecision,
                                             m_preferredMaxBitsPerPixel);
}

void EffectAssetCachedBitmap::Close() {
    if (m_reference) m_reference.Close();
}

}  // namespace OrvinellComponent::Effects::implementation
