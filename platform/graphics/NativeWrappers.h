#pragma once
// The Win2D wrapper of each native resource that has one, by the resource's identity. Entries are
// weak, so a wrapper lives only as long as its holders; a wrapper leaves the table when it dies.
// Every wrapper entered holds its resource: the key is an address, which the allocator hands out
// again once the resource is freed. A wrapper that lets its resource go while it lives (Close)
// leaves the table first.
#include <functional>

#include "platform/runtime/api.h"
#include "platform/runtime/implements.h"

namespace graphics {

class RT_API NativeWrappers {  // exported for the tests of NativeSlot
public:
    // The live wrapper of the resource, or the one `make` returns, which is then entered.
    static rt::IInspectable GetOrCreate(rt::abi::IUnknown* resource, const std::function<rt::IInspectable()>& make);
    // Enters a new wrapper of a resource that has none.
    static void Add(rt::abi::IUnknown* resource, const rt::IInspectable& wrapper);
    // Drops the resource's entry if its wrapper is gone; called as a wrapper dies.
    static void Forget(rt::abi::IUnknown* resource) noexcept;
    // Drops the resource's entry if it is `wrapper`'s; called while the wrapper still holds the
    // resource, before it lets it go.
    static void Remove(rt::abi::IUnknown* resource, const rt::IInspectable& wrapper) noexcept;
};

}  // namespace graphics
