/*
 * Renders a group by running an image through its children and then through the group's own mask
 * step. A render first syncs the child map with the list, then feeds each child's output to the
 * next, and only then asks the prior-data cache whether the finished chain can reuse the last
 * result. The child map, its published snapshot, the list id and the stored source are shared
 * under m_lock. Calls into child realizers are made with the lock released, so their pointers are
 * copied or moved out of the map first.
 */
#include "component/Effects/GroupedEffectRealizer.h"

#include <optional>
#include <set>
#include <vector>

namespace OrvinellComponent::Effects::implementation {

using ImageProcessingCore::PriorEffectDataCacheScope;

IEffectRealizer GroupedEffectRealizer::CreateNewInstance() {
    return rt::as_projected<IEffectRealizer>(rt::make_self<GroupedEffectRealizer>());
}

bool GroupedEffectRealizer::CanRealizeEffectData(const IEffectData& effectData) const {
    return !effectData || rt::try_get_self<GroupedEffectData>(effectData);
}

// A fresh copy replaces the pointer instead of changing the old map, so a reader still iterating
// an earlier snapshot is undisturbed. The caller must hold m_lock.
void GroupedEffectRealizer::PublishLocked() { m_published = std::make_shared<const ChildMap>(m_children); }

std::vector<IEffectRealizer> GroupedEffectRealizer::TakeChildren() {
    std::vector<IEffectRealizer> taken;
    std::lock_guard lock(m_lock);
    m_lastListId = 0;
    for (auto& [id, realizer] : m_children)
        if (realizer) taken.push_back(std::move(realizer));
    m_children.clear();
    m_published.reset();
    return taken;
}

bool GroupedEffectRealizer::Sync(const IVectorView<IEffectData>& list, std::uint64_t listId) {
    if (!list) {
        const auto taken = TakeChildren();
        for (const auto& realizer : taken) realizer.ClearOutput(true);
        return !taken.empty();
    }
    {
        std::lock_guard lock(m_lock);
        if (listId == m_lastListId) return false;
        m_lastListId = listId;
    }
    // The ids are gathered without the lock, since this calls into the list and its records. With
    // children 4 and 7 in the list and 4, 5 and 7 in the map, only 5 is erased below.
    std::set<std::uint64_t> present;
    for (std::uint32_t i = 0, n = list.Size(); i < n; ++i)
        if (const auto child = list.GetAt(i)) present.insert(child.EffectInstanceId());
    std::vector<IEffectRealizer> removed;
    bool anyRemoved = false;
    {
        std::lock_guard lock(m_lock);
        for (auto it = m_children.begin(); it != m_children.end();) {
            if (present.contains(it->first)) {
                ++it;
                continue;
            }
            if (it->second) removed.push_back(std::move(it->second));
            it = m_children.erase(it);
            anyRemoved = true;
        }
        // The snapshot is replaced before the removed realizers are cleared, so a new query no
        // longer reaches them.
        if (anyRemoved) PublishLocked();
    }
    for (const auto& realizer : removed) realizer.ClearOutput(true);
    return anyRemoved;
}

bool GroupedEffectRealizer::SyncChildRealizers(const IGroupedEffectData& data) {
    if (!data) return Sync(nullptr, 0);
    return Sync(data.EffectList(), data.EffectListInstanceId());
}

ICanvasImage GroupedEffectRealizer::ApplyEffectToImageSource(
    const IEffectData& effectData, const IRootEffectAssetLoader& assetLoader, const ICanvasImage& source,
    const Win2DCore::IDeviceWrapper& device, const IReadOnlyEffectRealizerOptions& options, bool keepCachedResources,
    const IImageProcessingState& processingState) {
    const GroupedEffectData* group = rt::try_get_self<GroupedEffectData>(effectData);
    if (!group) {
        ClearOutput(true);
        return source;
    }
    const auto list = group->EffectList();
    Sync(list, group->EffectListInstanceId());
    if (!list) {
        ClearOutput(true);
        return source;
    }

    ICanvasImage current = source;
    bool stored = false;
    for (std::uint32_t i = 0, n = list.Size(); i < n; ++i) {
        const auto child = list.GetAt(i);
        if (!child) continue;
        const std::uint64_t id = child.EffectInstanceId();
        IEffectRealizer realizer;
        {
            std::lock_guard lock(m_lock);
            if (const auto found = m_children.find(id); found != m_children.end()) realizer = found->second;
        }
        // A kept realizer that cannot take the record counts as absent: an enabled child has a new
        // one made, a disabled one is skipped.
        if (realizer && !realizer.CanRealizeEffectData(child)) realizer = nullptr;
        const bool enabled = child.IsEnabled();
        if (!realizer && enabled) {
            const auto manager = options ? options.EffectRealizerManager() : nullptr;
            if (manager) realizer = manager.CreateEffectRealizer(child);
            // Without caching, a new realizer lives only for this iteration. With it, even a null
            // is stored, and the next pass tries to create one again because the lookup yields
            // null.
            if (keepCachedResources) {
                std::lock_guard lock(m_lock);
                m_children.insert_or_assign(id, realizer);
                stored = true;
            }
        }
        if (!realizer) continue;
        if (enabled) {
            // A null output leaves current alone: if the second of three children returns null,
            // the third works on the first one's output.
            if (auto output = realizer.ApplyEffectToImageSource(child, assetLoader, current, device, options,
                                                                keepCachedResources, processingState))
                current = std::move(output);
        } else {
            // A disabled child keeps its realizer but is told to drop its output source. Its id is
            // recorded as processed, which takes no place in the order of realized ids.
            realizer.ClearOutputSource();
            if (processingState) processingState.AddProcessedEffectId(id);
        }
    }
    // One copy of the map covers the realizers added in the loop; until then
    // HasCachedRealizedEffect sees the earlier snapshot.
    if (stored) {
        std::lock_guard lock(m_lock);
        PublishLocked();
    }

    const ICanvasImage& chain = current;
    std::optional<PriorEffectDataCacheScope> scope;
    if (keepCachedResources) {
        scope.emplace(m_priorEffectData);
        auto cached = m_priorEffectData.TryGetCachedOutput(effectData, options, chain, false);
        {
            std::lock_guard lock(m_lock);
            // The mask step below takes the source as well as the chain, so an equal chain alone
            // is not enough: the last result is reused only for the same source.
            if (!(m_storedSource == source)) cached = nullptr;
        }
        if (cached) {
            if (processingState) processingState.AddRealizedEffectId(group->EffectInstanceId(), false);
            scope->Commit();
            return cached;
        }
    }
    if (processingState) processingState.AddRealizedEffectId(group->EffectInstanceId(), true);
    ICanvasImage result =
        m_maskApplier.Apply(effectData, source, chain, device, options, keepCachedResources, processingState);
    if (keepCachedResources) {
        {
            std::lock_guard lock(m_lock);
            m_storedSource = source;
        }
        // The group is compared by list identity, which a clone would not keep.
        m_priorEffectData.StoreSnapshot(group->ShallowCopy(), options, chain, result);
        scope->Commit();
    } else {
        m_maskApplier.ClearOutput(false);
        ForgetRealization();
    }
    return result;
}

void GroupedEffectRealizer::ForgetRealization() {
    // Declared before the lock, so that the image reference is released after the lock is.
    ICanvasImage old;
    {
        std::lock_guard lock(m_lock);
        old = std::exchange(m_storedSource, nullptr);
    }
    m_priorEffectData.Clear();
}

void GroupedEffectRealizer::ClearOutputSource() {
    std::vector<IEffectRealizer> children;
    {
        std::lock_guard lock(m_lock);
        for (const auto& [id, realizer] : m_children)
            if (realizer) children.push_back(realizer);
    }
    for (const auto& realizer : children) realizer.ClearOutputSource();
    m_maskApplier.ClearOutputSource();
    ForgetRealization();
}

void GroupedEffectRealizer::ClearOutput(bool closeOutput) {
    for (const auto& realizer : TakeChildren()) realizer.ClearOutput(closeOutput);
    m_maskApplier.ClearOutput(closeOutput);
    ForgetRealization();
}

bool GroupedEffectRealizer::HasCachedResources() const {
    std::lock_guard lock(m_lock);
    return m_maskApplier.HasCachedResources() || !m_children.empty() || m_storedSource;
}

bool GroupedEffectRealizer::HasCachedRealizedEffect(const ICanvasImage& image, bool includeNested) const {
    if (m_maskApplier.HasCachedRealizedEffect(image, includeNested)) return true;
    if (!includeNested) return false;
    std::shared_ptr<const ChildMap> children;
    {
        std::lock_guard lock(m_lock);
        children = m_published;
    }
    if (!children) return false;
    // The shared pointer keeps this snapshot and its realizers alive even if another thread clears
    // the group meanwhile.
    for (const auto& [id, realizer] : *children)
        if (realizer && realizer.HasCachedRealizedEffect(image, includeNested)) return true;
    return false;
}

}  // namespace OrvinellComponent::Effects::implementation
