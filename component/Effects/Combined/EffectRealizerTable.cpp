/*
 * Keeps a sorted list of pointers to the static effect rows and finds a realizer's create function
 * in it by binary search. Build must run before lookups can succeed; Destroy ends them, and spans
 * taken from Entries must not be used afterwards.
 */
#include "component/Effects/Combined/EffectRealizerTable.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "component/Effects/Combined/EffectRealizerRows.g.h"

namespace OrvinellComponent::Effects::Combined {
namespace {

// Written from component/Effects/BuiltIn/BuiltInEffects.json.
constexpr auto& kRows = kEffectKindRows;

static_assert(std::size(kRows) == 37);

// The GUID's 16 bytes as stored (the first three fields little-endian here).
bool ByMemoryBytes(const rt::guid& a, const rt::guid& b) noexcept { return std::memcmp(&a, &b, sizeof(rt::guid)) < 0; }

using Table = std::vector<const EffectKindRow*>;
std::atomic<Table*> g_table{nullptr};

}  // namespace

std::span<const EffectKindRow> EffectRealizerTable::Rows() noexcept { return kRows; }

void EffectRealizerTable::Build() {
    auto table = std::make_unique<Table>();
    for (const EffectKindRow& row : kRows) {
        // A row without a create function stays out of the table, so looking up its id gives null
        // just like an unknown id.
        if (!row.create) continue;
        const auto at = std::lower_bound(
            table->begin(), table->end(), row.effectTypeId,
            [](const EffectKindRow* entry, const rt::guid& id) { return ByMemoryBytes(entry->effectTypeId, id); });
        // Inserting at the lower bound keeps the list sorted. If two rows share an id, the first
        // one stays.
        if (at == table->end() || (*at)->effectTypeId != row.effectTypeId) table->insert(at, &row);
    }
    // The release store pairs with the acquire load in Entries: a reader that sees the pointer
    // also sees the filled list.
    g_table.store(table.release(), std::memory_order_release);
}

void EffectRealizerTable::Destroy() { delete g_table.exchange(nullptr, std::memory_order_acq_rel); }

std::span<const EffectKindRow* const> EffectRealizerTable::Entries() noexcept {
    const Table* table = g_table.load(std::memory_order_acquire);
    return table ? std::span<const EffectKindRow* const>(*table) : std::span<const EffectKindRow* const>();
}

CreateRealizer EffectRealizerTable::Find(const rt::guid& effectTypeId) noexcept {
    const auto entries = Entries();
    // The search must use the same byte order as Build, or it would miss entries that exist.
    const auto at = std::lower_bound(
        entries.begin(), entries.end(), effectTypeId,
        [](const EffectKindRow* entry, const rt::guid& id) { return ByMemoryBytes(entry->effectTypeId, id); });
    // The lower bound is merely the first entry not below the id, so equality still has to be
    // checked.
    return at != entries.end() && (*at)->effectTypeId == effectTypeId ? (*at)->create : nullptr;
}

}  // namespace OrvinellComponent::Effects::Combined
