#pragma once
// Activation of runtime classes by name.
#include <cstddef>
#include <string_view>

#include "platform/runtime/implements.h"

namespace rt::impl {

// One row of an activation table: a full class name and the maker of a new activation factory
// (an owned IActivationFactory pointer), or null while the class is not built.
struct activation_entry {
    std::u16string_view name;
    void* (*make)();
};

template <typename Factory>
void* make_factory() {
    return detach_abi(make<Factory>());
}

}  // namespace rt::impl

extern "C" {
// The platform's classes; an unknown name fails with REGDB_E_CLASSNOTREG.
RT_API HRESULT RoGetActivationFactory(HSTRING activatableClassId, const rt::guid& iid, void** factory) noexcept;
}
