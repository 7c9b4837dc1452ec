#pragma once
// The process-wide table of registry wrappers: per device key a weak slot for each flavour
// (hardware, forced software). Built at module initialisation (its mutex, then its map) and
// destroyed at unload; entries are added or updated, never removed.
#include "component/Win2DCore/DeviceWrapper.g.h"

namespace OrvinellComponent::Win2DCore {

class DeviceWrapperRegistry {
public:
    static void Build();
    static void Destroy() noexcept;

    // The live wrapper in the key's slot of that flavour, or null.
    static DeviceWrapper Find(const rt::guid& key, bool forceSoftwareRenderer);
    // Stores `made` unless a live wrapper other than `lost` fills the slot; returns the one that won.
    static DeviceWrapper Store(const rt::guid& key, bool forceSoftwareRenderer, const DeviceWrapper& made, const DeviceWrapper& lost);
};

}  // namespace OrvinellComponent::Win2DCore
