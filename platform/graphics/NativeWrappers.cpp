#include "platform/graphics/NativeWrappers.h"

#include <map>
#include <mutex>

namespace graphics {
namespace {

struct Table {
    std::recursive_mutex lock;  // a wrapper released under it may die and call Forget
    std::map<rt::abi::IUnknown*, rt::weak_ref<rt::IInspectable>> wrappers;
};

// Never destroyed: wrappers may die during static destruction.
Table& table() {
    static Table* instance = new Table;
    return *instance;
}

rt::abi::IUnknown* identity(rt::abi::IUnknown* resource) {
    rt::com_ptr<rt::abi::IUnknown> id;
    rt::check_hresult(resource->QueryInterface(rt::abi::IUnknown::iid, id.put_void()));
    return id.get();  // the resource keeps its identity alive
}

// Erases the resource's entry when `drop` holds for its wrapper (null once the wrapper is gone).
template <typename Drop>
void eraseIf(rt::abi::IUnknown* resource, const Drop& drop) noexcept {
    rt::com_ptr<rt::abi::IUnknown> id;
    if (!resource || resource->QueryInterface(rt::abi::IUnknown::iid, id.put_void()) < 0) return;
    rt::IInspectable entered;  // released after the lock
    std::lock_guard guard(table().lock);
    auto found = table().wrappers.find(id.get());
    if (found == table().wrappers.end()) return;
    entered = found->second.get();
    if (drop(entered)) table().wrappers.erase(found);
}

}  // namespace

rt::IInspectable NativeWrappers::GetOrCreate(rt::abi::IUnknown* resource,
                                             const std::function<rt::IInspectable()>& make) {
    if (!resource) rt::throw_hresult(E_INVALIDARG);
    auto* key = identity(resource);
    rt::IInspectable wrapper;
    std::lock_guard guard(table().lock);
    auto found = table().wrappers.find(key);
    if (found != table().wrappers.end()) wrapper = found->second.get();
    if (!wrapper) {
        wrapper = make();
        table().wrappers.insert_or_assign(key, rt::weak_ref<rt::IInspectable>(wrapper));
    }
    return wrapper;
}

void NativeWrappers::Add(rt::abi::IUnknown* resource, const rt::IInspectable& wrapper) {
    auto* key = identity(resource);
    rt::weak_ref<rt::IInspectable> weak(wrapper);
    std::lock_guard guard(table().lock);
    table().wrappers.insert_or_assign(key, std::move(weak));
}

void NativeWrappers::Forget(rt::abi::IUnknown* resource) noexcept {
    eraseIf(resource, [](const rt::IInspectable& entered) { return !entered; });
}

void NativeWrappers::Remove(rt::abi::IUnknown* resource, const rt::IInspectable& wrapper) noexcept {
    eraseIf(resource, [&](const rt::IInspectable& entered) { return !entered || entered == wrapper; });
}

}  // namespace graphics
