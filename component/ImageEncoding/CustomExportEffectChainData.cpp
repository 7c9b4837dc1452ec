#include "component/ImageEncoding/CustomExportEffectChainData.h"

#include <cstdint>
#include <unordered_set>
#include <utility>
#include <vector>

namespace OrvinellComponent::ImageEncoding::implementation {
namespace {

using Effects::IEffectData;

// Depth first, children in list order, with a stack of our own so that a deep edit cannot
// exhaust the thread's stack. An application can build a group that holds itself, directly or
// through other groups, or share one group in many places; each object is entered once, which
// answers as a tree would (a node met again is either still being searched or has no match) and
// ends the walk after every object has been seen. An object has one IEffectData pointer.
bool ContainsEffectOfType(const IEffectData& root, const rt::guid& effectTypeId, bool onlyEnabled) {
    std::vector<IEffectData> pending{root};
    std::unordered_set<const void*> entered;
    while (!pending.empty()) {
        const IEffectData node = std::move(pending.back());
        pending.pop_back();
        if (!node || !entered.insert(rt::get_abi(node)).second) {
            continue;
        }
        if (onlyEnabled && !node.IsEnabled()) {
            continue;
        }
        if (node.EffectTypeId() == effectTypeId) {
            return true;
        }
        const auto children = node.GetChildren();
        if (!children) {
            continue;
        }
        for (std::uint32_t i = children.Size(); i > 0; --i) {
            pending.push_back(children.GetAt(i - 1));
        }
    }
    return false;
}

}  // namespace

Effects::GroupedEffectData CustomExportEffectChainData::RootGroupedEffect() const {
    std::lock_guard lock(m_lock);
    return m_rootGroupedEffect;
}

void CustomExportEffectChainData::RootGroupedEffect(const Effects::GroupedEffectData& value) {
    Effects::GroupedEffectData previous{nullptr};
    std::lock_guard lock(m_lock);
    previous = std::exchange(m_rootGroupedEffect, value);
}

bool CustomExportEffectChainData::HasEffects() const {
    std::lock_guard lock(m_lock);
    return m_rootGroupedEffect && m_rootGroupedEffect.HasEffects();
}

bool CustomExportEffectChainData::HasEffectOfType(const rt::guid& effectTypeId, bool onlyEnabled) const {
    const Effects::GroupedEffectData root = RootGroupedEffect();
    return root && ContainsEffectOfType(root.as<IEffectData>(), effectTypeId, onlyEnabled);
}

}  // namespace OrvinellComponent::ImageEncoding::implementation
