#include "component/Win2DCore/DeviceWrapperRegistry.h"

#include <map>
#include <mutex>
#include <optional>

namespace OrvinellComponent::Win2DCore {
namespace {

struct Slots {
    rt::weak_ref<DeviceWrapper> hardware;
    rt::weak_ref<DeviceWrapper> software;

    rt::weak_ref<DeviceWrapper>& of(bool forceSoftwareRenderer) { return forceSoftwareRenderer ? software : hardware; }
};

std::optional<std::recursive_mutex> g_lock;
std::optional<std::map<rt::guid, Slots>> g_map;  // guid's operator< compares the 16 bytes

std::recursive_mutex& registry_lock() {
    if (!g_lock) rt::throw_hresult(E_UNEXPECTED);  // used outside the module's lifetime
    return *g_lock;
}

}  // namespace

void DeviceWrapperRegistry::Build() {
    g_lock.emplace();
    g_map.emplace();
}

void DeviceWrapperRegistry::Destroy() noexcept {
    g_map.reset();
    g_lock.reset();
}

DeviceWrapper DeviceWrapperRegistry::Find(const rt::guid& key, bool forceSoftwareRenderer) {
    std::lock_guard guard(registry_lock());
    auto found = g_map->find(key);
    if (found == g_map->end()) return nullptr;
    return found->second.of(forceSoftwareRenderer).get();
}

DeviceWrapper DeviceWrapperRegistry::Store(const rt::guid& key, bool forceSoftwareRenderer, const DeviceWrapper& made,
                                           const DeviceWrapper& lost) {
    rt::weak_ref<DeviceWrapper> weak;
    try {
        weak = rt::weak_ref<DeviceWrapper>(made);
    } catch (const rt::hresult_error&) {
        rt::throw_hresult(E_OUTOFMEMORY);
    }
    DeviceWrapper winner{nullptr};  // released after the lock
    std::lock_guard guard(registry_lock());
    auto& slot = (*g_map)[key].of(forceSoftwareRenderer);
    winner = slot.get();
    if (winner && !(winner == lost)) return winner;
    slot = std::move(weak);
    return made;
}

}  // namespace OrvinellComponent::Win2DCore
