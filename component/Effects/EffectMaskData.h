#pragma once
// An effect's mask. It has no parameters yet: masks are carried through loading, cloning and
// comparison, and every realizer passes its output through the mask step, which changes nothing.
#include <mutex>

#include "component/Effects/EffectMaskData.g.h"

namespace OrvinellComponent::Effects::implementation {

class EffectMaskData : public EffectMaskDataT<EffectMaskData> {
public:
    IEffectMaskData Clone() const;
    // Another implementation of IEffectMaskData, or null: nothing.
    void Load(const IEffectMaskData& other);
    bool IsEqualTo(const IEffectMaskData& other) const;

private:
    mutable std::recursive_mutex m_lock;
};

}  // namespace OrvinellComponent::Effects::implementation
