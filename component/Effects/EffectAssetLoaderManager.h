#pragma once
// Makes the per-effect asset loader of an effect kind: a process-wide table from effect type id
// to the loader's create function, built at module initialisation and read without a lock.
#include <span>

#include "component/Effects/EffectAssetLoaderManager.g.h"

namespace OrvinellComponent::Effects::implementation {

struct EffectAssetLoaderRow {
    rt::guid effectTypeId;
    IEffectAssetLoader (*create)();
};

struct EffectAssetLoaderManager {
    // A new loader for the record's kind; null for null data or a kind without assets.
    static IEffectAssetLoader GetAssetLoader(const IEffectData& effectData);

    static std::span<const EffectAssetLoaderRow> Rows() noexcept;
    static void Build();
    static void Destroy();
};

}  // namespace OrvinellComponent::Effects::implementation
