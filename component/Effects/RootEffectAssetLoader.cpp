/*
 * Loads the assets of an effect tree through per-effect loaders that outlive the load.
 * LoadAssetsAsync first prunes the loaders whose effects left the tree, then walks the tree,
 * taking each loader from the map or creating and storing it before awaiting its load. Pruning,
 * clearing, replacing and removing follow one pattern: the loader is taken out of the map under
 * m_lock, and its assets are cleared after the lock is released. The free function at the end
 * wraps a new root loader around one such load.
 */
#include "component/Effects/RootEffectAssetLoader.h"

#include <set>
#include <vector>

#include "component/Core/CompleteOnAnyAwaiter.h"
#include "component/Effects/EffectAssetLoaderManager.h"

namespace OrvinellComponent::Effects::implementation {

using Core::implementation::WinrtHelpersImpl::complete_on_any_awaiter;

bool AssetLoadRequest::Stopped() const {
    return device.IsDisposed() || (cancellationToken && cancellationToken.IsCancellationRequested());
}

IAsyncAction RootEffectAssetLoader::LoadAssetsAsync(const IEffectData& effectData,
                                                    const Win2DCore::DeviceWrapper& device,
                                                    bool allowHighPrecisionPixelFormat,
                                                    std::uint32_t preferredMaxBitsPerPixel,
                                                    const Effects::EffectAssetCache& cache, bool addToCache,
                                                    const Core::CustomCancellationToken& cancellationToken) {
    // This function is no coroutine itself, so the refusal is thrown straight to the caller rather
    // than through the returned action.
    if (effectData && !device) rt::throw_hresult(E_INVALIDARG);
    AssetLoadRequest request{
        device, allowHighPrecisionPixelFormat, preferredMaxBitsPerPixel, cache, addToCache, cancellationToken};
    // The lambda captures nothing and takes everything by value: parameters live in the coroutine
    // frame, whereas captures would die with the temporary lambda while the load is still
    // suspended. The self reference keeps the root loader alive meanwhile.
    return [](rt::com_ptr<RootEffectAssetLoader> self, IEffectData data, AssetLoadRequest request) -> IAsyncAction {
        if (!data) {
            self->ClearAssets();
            co_return;
        }
        std::ignore = self->PruneAssetLoaders(data);
        co_await complete_on_any_awaiter(LoadEffectTreeAssetsAsync(self, std::move(data), std::move(request)));
    }(rt::com_ptr<RootEffectAssetLoader>(this), effectData, std::move(request));
}

IAsyncAction RootEffectAssetLoader::LoadEffectTreeAssetsAsync(rt::com_ptr<RootEffectAssetLoader> root,
                                                              IEffectData effectData, AssetLoadRequest request) {
    // A stop ends the walk by a normal return, not an error. The record must not be null here;
    // both callers check it first.
    if (request.Stopped() || !effectData.CanHaveAssets(true)) co_return;
    // Passing true asks about the record with its children, false about the record alone. A group
    // answers true and then false, so it gets no loader of its own but its children are still
    // visited.
    if (effectData.CanHaveAssets(false)) {
        auto loader = root->GetAssetLoader(effectData);
        // The loader kept under this id may not suit the record now given; it is then removed, and
        // its assets cleared, before another is asked for.
        if (loader && !loader.CanLoadAssetsForEffectData(effectData)) {
            std::ignore = root->RemoveAssetLoader(effectData);
            loader = nullptr;
        }
        if (!loader) {
            loader = EffectAssetLoaderManager::GetAssetLoader(effectData);
            // Stored before the load is awaited, so the loader stays in the map even if its load
            // is stopped.
            if (loader) root->SetAssetLoader(effectData, loader);
        }
        if (loader)
            co_await complete_on_any_awaiter(loader.LoadAssetsAsync(
                effectData, request.device, request.allowHighPrecisionPixelFormat, request.preferredMaxBitsPerPixel,
                request.cache, request.addToCache, request.cancellationToken));
    }
    const auto children = effectData.GetChildren();
    if (!children) co_return;
    for (std::uint32_t i = 0; i < children.Size(); ++i) {
        auto child = children.GetAt(i);
        if (!child) continue;
        // Children load one after another, each with its own copy of the request, since the loop
        // still needs it for the next one.
        co_await complete_on_any_awaiter(LoadEffectTreeAssetsAsync(root, std::move(child), request));
        if (request.Stopped()) co_return;
    }
}

void RootEffectAssetLoader::ClearAssets() {
    std::vector<IEffectAssetLoader> taken;
    {
        std::lock_guard guard(m_lock);
        for (auto& [id, loader] : m_loaders)
            if (loader) taken.push_back(std::move(loader));
        m_loaders.clear();
    }
    for (const auto& loader : taken) loader.ClearAssets();
}

bool RootEffectAssetLoader::HasAssets() const {
    std::lock_guard guard(m_lock);
    return !m_loaders.empty();
}

IEffectAssetLoader RootEffectAssetLoader::Clone() const {
    std::vector<std::pair<std::uint64_t, IEffectAssetLoader>> pairs;
    {
        std::lock_guard guard(m_lock);
        pairs.assign(m_loaders.begin(), m_loaders.end());
    }
    auto clone = rt::make_self<RootEffectAssetLoader>();
    for (const auto& [id, loader] : pairs) {
        if (!loader) continue;
        // Clones keep their ids, so the same effect data finds them in the copy. The new map needs
        // no lock because nothing else can reach it yet; a loader whose Clone gives null is left
        // out.
        if (auto copy = loader.Clone()) clone->m_loaders.emplace(id, std::move(copy));
    }
    return rt::as_projected<IEffectAssetLoader>(clone);
}

bool RootEffectAssetLoader::PruneAssetLoaders(const IEffectData& root) {
    if (!root) {
        bool had = false;
        {
            std::lock_guard guard(m_lock);
            had = !m_loaders.empty();
        }
        ClearAssets();
        return had;
    }
    // Every instance id of the tree, by an explicit stack so that a deep tree costs no stack.
    std::set<std::uint64_t> ids;
    std::vector<IEffectData> pending{root};
    while (!pending.empty()) {
        const IEffectData data = std::move(pending.back());
        pending.pop_back();
        ids.insert(data.EffectInstanceId());
        if (const auto children = data.GetChildren())
            for (std::uint32_t i = 0; i < children.Size(); ++i)
                if (auto child = children.GetAt(i)) pending.push_back(std::move(child));
    }
    // If the tree holds ids 1, 2 and 3 and loaders exist for 2 and 4, only the loader of 4 is
    // taken out.
    std::vector<IEffectAssetLoader> removed;
    {
        std::lock_guard guard(m_lock);
        for (auto it = m_loaders.begin(); it != m_loaders.end();) {
            if (ids.contains(it->first)) {
                ++it;
                continue;
            }
            if (it->second) removed.push_back(std::move(it->second));
            it = m_loaders.erase(it);
        }
    }
    for (const auto& loader : removed) loader.ClearAssets();
    return !removed.empty();
}

IEffectAssetLoader RootEffectAssetLoader::GetAssetLoader(const IEffectData& effectData) const {
    if (!effectData) return nullptr;
    const std::uint64_t id = effectData.EffectInstanceId();
    std::lock_guard guard(m_lock);
    const auto it = m_loaders.find(id);
    return it == m_loaders.end() ? nullptr : it->second;
}

void RootEffectAssetLoader::SetAssetLoader(const IEffectData& effectData, const IEffectAssetLoader& loader) {
    if (!effectData) return;
    const std::uint64_t id = effectData.EffectInstanceId();
    IEffectAssetLoader previous{nullptr};
    {
        std::lock_guard guard(m_lock);
        // Indexing creates a null entry for a new id, so previous is then null and nothing is
        // cleared.
        auto& slot = m_loaders[id];
        previous = std::exchange(slot, loader);
    }
    // Storing the same loader again must not clear the assets it holds.
    if (previous && previous != loader) previous.ClearAssets();
}

bool RootEffectAssetLoader::RemoveAssetLoader(const IEffectData& effectData) {
    if (!effectData) return false;
    const std::uint64_t id = effectData.EffectInstanceId();
    IEffectAssetLoader taken{nullptr};
    {
        std::lock_guard guard(m_lock);
        const auto it = m_loaders.find(id);
        if (it == m_loaders.end()) return false;
        taken = std::move(it->second);
        m_loaders.erase(it);
    }
    if (taken) taken.ClearAssets();
    return true;
}

::Windows::Foundation::IAsyncOperation<Effects::RootEffectAssetLoader> CreateRootEffectAssetLoaderAsync(
    Effects::GroupedEffectData chain, Win2DCore::DeviceWrapper device, bool allowHighPrecisionPixelFormat,
    std::uint32_t preferredMaxBitsPerPixel, Effects::EffectAssetCache cache, bool addToCache) {
    if (!chain) co_return nullptr;
    Effects::RootEffectAssetLoader loader = rt::make<RootEffectAssetLoader>();
    // A null device is refused by this call, which fails the returned operation. With a null
    // token, only a disposed device makes the walk stop early.
    co_await complete_on_any_awaiter(loader.LoadAssetsAsync(chain.as<IEffectData>(), device,
                                                            allowHighPrecisionPixelFormat, preferredMaxBitsPerPixel,
                                                            cache, addToCache, nullptr));
    co_return loader;
}

}  // namespace OrvinellComponent::Effects::implementation
