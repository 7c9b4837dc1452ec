#pragma once
// The effect type ids of the 37 realizable effect kinds, part of the component's interface, and
// the process-wide table from type id to the create function of the kind's realizer. A kind's row
// gets its create function when its realizer lands; the table is built from the rows at module
// initialisation, ordered by the GUIDs' bytes as they lie in memory, and read without a lock.
#include <cstdint>
#include <span>
#include <string_view>

#include "component/Effects/IEffectRealizer.g.h"

namespace OrvinellComponent::Effects::Combined {

using CreateRealizer = IEffectRealizer (*)();

struct EffectKindRow {
    std::u16string_view dataClass;  // runtime class name of the effect-data class
    rt::guid effectTypeId;
    CreateRealizer create;  // null while the kind's realizer has not landed
};

class EffectRealizerTable {
public:
    // The 37 rows in the order they are inserted.
    static std::span<const EffectKindRow> Rows() noexcept;

    static void Build();
    static void Destroy();

    // The create function for a type id (all 16 bytes equal), or null.
    static CreateRealizer Find(const rt::guid& effectTypeId) noexcept;
    // Entries in lookup order.
    static std::span<const EffectKindRow* const> Entries() noexcept;
};

}  // namespace OrvinellComponent::Effects::Combined
