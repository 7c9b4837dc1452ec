#pragma once
// Entry into the component: activation of its classes by name and the count of live objects
// on which unloading depends.
#include <cstdint>
#include <string_view>

#include "platform/runtime/hstring.h"

#define ORV_EXPORT extern "C" __attribute__((visibility("default")))

ORV_EXPORT HRESULT DllGetActivationFactory(HSTRING activatableClassId, void** factory) noexcept;
ORV_EXPORT HRESULT DllCanUnloadNow() noexcept;

namespace OrvinellComponent::module {

// Live component objects: instances, factories, delegates and handlers.
std::int32_t ModuleObjectCount() noexcept;

// A new activation factory (an owned IActivationFactory pointer) for the class, or null.
void* GetActivationFactoryForClass(std::u16string_view className);

// Exact comparison, from the last code unit to the first.
bool EqualsFromEnd(std::u16string_view left, std::u16string_view right) noexcept;

}  // namespace OrvinellComponent::module
