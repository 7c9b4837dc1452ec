/*
 * Finds the loader factory for an effect's type id and calls it. Build turns the constant rows
 * into a map that GetAssetLoader searches, and Destroy takes it away again. Nothing here locks the
 * table pointer, so Build and Destroy must not overlap with lookups.
 */
#include "component/Effects/EffectAssetLoaderManager.h"

#include "component/Effects/BuiltIn/BlendWithTextureEffectAssetLoader.h"
#include "component/Effects/BuiltIn/BlendWithTextureEffectData.h"

#include <map>
#include <memory>
#include <utility>

namespace OrvinellComponent::Effects::implementation {
namespace {

constexpr EffectAssetLoaderRow kRows[] = {
    {BuiltIn::implementation::BlendWithTextureEffectData::kEffectTypeId,
     &BuiltIn::implementation::BlendWithTextureEffectAssetLoader::Create},
};

// The 16 bytes as they lie in memory.
struct ByteOrder {
    bool operator()(const rt::guid& a, const rt::guid& b) const noexcept {
        return std::memcmp(&a, &b, sizeof(rt::guid)) < 0;
    }
};

using Table = std::map<rt::guid, IEffectAssetLoader (*)(), ByteOrder>;
// A plain pointer: module unload destroys it, after static destructors may already have run.
const Table* g_table = nullptr;

}  // namespace

std::span<const EffectAssetLoaderRow> EffectAssetLoaderManager::Rows() noexcept { return kRows; }

void EffectAssetLoaderManager::Build() {
    auto table = std::make_unique<Table>();
    for (const auto& row : kRows)
        if (row.create) table->emplace(row.effectTypeId, row.create);
    // The new table is complete before it is swapped in, so an exception while filling it leaves
    // the former one in place, and a repeated Build frees its predecessor.
    delete std::exchange(g_table, table.release());
}

// Leaves null behind: later lookups answer null and a second call deletes nothing.
void EffectAssetLoaderManager::Destroy() { delete std::exchange(g_table, nullptr); }

IEffectAssetLoader EffectAssetLoaderManager::GetAssetLoader(const IEffectData& effectData) {
    if (!effectData) return nullptr;
    const rt::guid type = effectData.EffectTypeId();
    if (!g_table) return nullptr;
    const auto it = g_table->find(type);
    return it == g_table->end() ? nullptr : it->second();
}

}  // namespace OrvinellComponent::Effects::implementation
