#include "component/ImageProcessingCore/EffectDefaults.h"

#include <array>
#include <atomic>
#include <mutex>

namespace OrvinellComponent::ImageProcessingCore {
namespace {

struct DefaultEntry {
    std::recursive_mutex lock;
    rt::IInspectable instance;
};

using DefaultTable = std::array<DefaultEntry, std::size_t(DefaultSlot::Count)>;

std::atomic<DefaultTable*> g_table{nullptr};

}  // namespace

void EffectDefaults::Build() { g_table.store(new DefaultTable(), std::memory_order_release); }

void EffectDefaults::Destroy() { delete g_table.exchange(nullptr, std::memory_order_acq_rel); }

rt::IInspectable EffectDefaults::Shared(DefaultSlot slot, rt::IInspectable (*make)()) {
    DefaultTable* table = g_table.load(std::memory_order_acquire);
    if (!table) return make();
    DefaultEntry& entry = (*table)[std::size_t(slot)];
    // Made under the lock: callers that find the slot empty at once all get the one instance.
    std::lock_guard lock(entry.lock);
    if (!entry.instance) entry.instance = make();
    return entry.instance;
}

}  // namespace OrvinellComponent::ImageProcessingCore
