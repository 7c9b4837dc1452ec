#pragma once
// The root asset loader: walks an effect tree depth-first in list order and keeps one per-effect
// loader for each effect instance that can have assets, keyed by instance id, so that a later
// walk reuses the loader (and the asset it still holds). Realizers fetch their loader from it.
#include <map>
#include <mutex>

#include "component/Effects/GroupedEffectData.g.h"
#include "component/Effects/RootEffectAssetLoader.g.h"

namespace OrvinellComponent::Effects::implementation {

using ::Windows::Foundation::IAsyncAction;

// The arguments every per-effect load of one walk is given.
struct AssetLoadRequest {
    Win2DCore::DeviceWrapper device{nullptr};
    bool allowHighPrecisionPixelFormat = false;
    std::uint32_t preferredMaxBitsPerPixel = 0;
    Effects::EffectAssetCache cache{nullptr};
    bool addToCache = false;
    Core::CustomCancellationToken cancellationToken{nullptr};

    // A disposed device or a cancelled token ends the load, successfully.
    bool Stopped() const;
};

class RootEffectAssetLoader : public RootEffectAssetLoaderT<RootEffectAssetLoader> {
public:
    bool CanLoadAssetsForEffectData(const IEffectData& effectData) const noexcept { return bool(effectData); }
    // Runs on the calling thread until a per-effect load first suspends. Null data clears; a null
    // device with data is refused (E_INVALIDARG).
    IAsyncAction LoadAssetsAsync(const IEffectData& effectData, const Win2DCore::DeviceWrapper& device,
                                 bool allowHighPrecisionPixelFormat, std::uint32_t preferredMaxBitsPerPixel,
                                 const Effects::EffectAssetCache& cache, bool addToCache,
                                 const Core::CustomCancellationToken& cancellationToken);
    void ClearAssets();
    bool HasAssets() const;
    IEffectAssetLoader Clone() const;

    // Drops (and clears) the loaders of effects no longer in the tree; true when one went.
    bool PruneAssetLoaders(const IEffectData& root);
    IEffectAssetLoader GetAssetLoader(const IEffectData& effectData) const;

    // Stores a loader for the record's instance, clearing the one it replaces.
    void SetAssetLoader(const IEffectData& effectData, const IEffectAssetLoader& loader);
    // Drops and clears the record's loader; false when there was none.
    bool RemoveAssetLoader(const IEffectData& effectData);

private:
    static IAsyncAction LoadEffectTreeAssetsAsync(rt::com_ptr<RootEffectAssetLoader> root, IEffectData effectData,
                                                  AssetLoadRequest request);

    mutable std::recursive_mutex m_lock;
    std::map<std::uint64_t, IEffectAssetLoader> m_loaders;  // by effect instance id, ascending
};

// A root loader with the assets of an effect chain loaded (null for a null chain), for the
// exporter; no cancellation token.
::Windows::Foundation::IAsyncOperation<Effects::RootEffectAssetLoader> CreateRootEffectAssetLoaderAsync(
    Effects::GroupedEffectData chain, Win2DCore::DeviceWrapper device, bool allowHighPrecisionPixelFormat,
    std::uint32_t preferredMaxBitsPerPixel, Effects::EffectAssetCache cache, bool addToCache);

}  // namespace OrvinellComponent::Effects::implementation
