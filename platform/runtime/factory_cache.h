#pragma once
// The activation factories of platform classes that this binary uses, cached per class and
// interface. Only agile factories are cached. Entries that hold a factory are chained in a
// lock-free list so that the whole cache can be emptied when the binary goes idle.
#include <atomic>
#include <cstdint>

#include "platform/runtime/activation.h"
#include "platform/runtime/projection.h"

namespace rt {
namespace impl {

struct factory_cache_entry {
    // The factory and the number of threads using it, changed together by a 128-bit
    // compare-exchange so that the cache is never emptied under a thread that uses it.
    struct alignas(16) slot {
        void* factory;
        std::uintptr_t users;
    };
    slot value{nullptr, 0};
    factory_cache_entry* next{nullptr};

    slot load() noexcept {
        auto* p = reinterpret_cast<unsigned __int128*>(&value);
        const unsigned __int128 v = __sync_val_compare_and_swap(p, 0, 0);
        slot s;
        __builtin_memcpy(&s, &v, sizeof s);
        return s;
    }
    bool exchange(slot expected, slot desired) noexcept {
        unsigned __int128 e, d;
        __builtin_memcpy(&e, &expected, sizeof e);
        __builtin_memcpy(&d, &desired, sizeof d);
        return __sync_bool_compare_and_swap(reinterpret_cast<unsigned __int128*>(&value), e, d);
    }
};

inline std::atomic<factory_cache_entry*>& factory_cache_head() noexcept {
    static std::atomic<factory_cache_entry*> head{nullptr};
    return head;
}

template <typename Class, typename Interface>
factory_cache_entry& factory_cache_slot() noexcept {
    static factory_cache_entry entry;
    return entry;
}

// Detaches the list and releases every factory that no thread is using.
inline void clear_factory_cache() noexcept {
    factory_cache_entry* entry = factory_cache_head().exchange(nullptr, std::memory_order_acq_rel);
    while (entry) {
        factory_cache_entry* next = entry->next;  // read before clearing lets the entry be re-added
        entry->next = nullptr;
        const factory_cache_entry::slot current = entry->load();
        if (current.factory && current.users == 0 && entry->exchange(current, {nullptr, 0}))
            static_cast<abi::IUnknown*>(current.factory)->Release();
        entry = next;
    }
}

}  // namespace impl

template <typename Class, typename Interface>
Interface get_activation_factory(error_origin origin = error_origin::here()) {
    auto& entry = impl::factory_cache_slot<Class, Interface>();
    for (;;) {
        const impl::factory_cache_entry::slot current = entry.load();
        if (!current.factory) break;
        if (!entry.exchange(current, {current.factory, current.users + 1})) continue;
        static_cast<abi::IUnknown*>(current.factory)->AddRef();
        Interface result(current.factory, take_ownership);
        for (;;) {
            const impl::factory_cache_entry::slot now = entry.load();
            if (entry.exchange(now, {now.factory, now.users - 1})) break;
        }
        return result;
    }
    void* raw = nullptr;
    const hstring name(interface_traits<Class>::name);
    const HRESULT hr = RoGetActivationFactory(name.handle(), guid_of<Interface>(), &raw);
    if (hr < 0) throw_failed(hr, origin);
    Interface result(raw, take_ownership);
    com_ptr<abi::IUnknown> agile;
    if (static_cast<abi::IUnknown*>(raw)->QueryInterface(abi::IAgileObject::iid, agile.put_void()) >= 0 &&
        entry.exchange({nullptr, 0}, {raw, 0})) {
        static_cast<abi::IUnknown*>(raw)->AddRef();  // the cache's reference
        auto& head = impl::factory_cache_head();
        impl::factory_cache_entry* first = head.load(std::memory_order_relaxed);
        do {
            entry.next = first;
        } while (!head.compare_exchange_weak(first, &entry, std::memory_order_release, std::memory_order_relaxed));
    }
    return result;
}

namespace impl {

// A new instance of Class from its activation factory, whose projected interface is Factory.
template <typename Class, typename Factory>
Class activate(error_origin origin = error_origin::here()) {
    return get_activation_factory<Class, Factory>(origin).ActivateInstance().template as<Class>(origin);
}

}  // namespace impl
}  // namespace rt
