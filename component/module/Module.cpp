#include "component/module/Module.h"

#include "component/module/ModuleTables.h"
#include "platform/runtime/activation.h"
#include "platform/runtime/factory_cache.h"

extern const rt::impl::activation_entry component_activation_table[];
extern const std::size_t component_activation_table_size;

namespace OrvinellComponent::module {

std::int32_t ModuleObjectCount() noexcept { return rt::impl::module_object_count().load(std::memory_order_acquire); }

bool EqualsFromEnd(std::u16string_view left, std::u16string_view right) noexcept {
    if (left.size() != right.size()) return false;
    for (std::size_t i = left.size(); i-- > 0;)
        if (left[i] != right[i]) return false;
    return true;
}

void* GetActivationFactoryForClass(std::u16string_view className) {
    for (std::size_t i = 0; i < component_activation_table_size; ++i) {
        const auto& entry = component_activation_table[i];
        if (EqualsFromEnd(className, entry.name)) return entry.make ? entry.make() : nullptr;
    }
    return nullptr;
}

namespace {

// The load-time entry: build the process-wide tables, and tear them down at unload.
__attribute__((constructor)) void OnLoad() { ModuleTables::Build(); }
__attribute__((destructor)) void OnUnload() { ModuleTables::Destroy(); }

}  // namespace
}  // namespace OrvinellComponent::module

HRESULT DllGetActivationFactory(HSTRING activatableClassId, void** factory) noexcept {
    if (!factory) return E_POINTER;
    *factory = nullptr;
    try {
        std::uint32_t length = 0;
        const char16_t* text = WindowsGetStringRawBuffer(activatableClassId, &length);
        const std::u16string_view name(text, length);
        *factory = OrvinellComponent::module::GetActivationFactoryForClass(name);
        if (*factory) return S_OK;
        throw rt::hresult_error(CLASS_E_CLASSNOTAVAILABLE, rt::hstring(name), {__FILE__, 760, "WINRT_GetActivationFactory"});
    } catch (...) {
        return rt::to_hresult();
    }
}

HRESULT DllCanUnloadNow() noexcept {
    if (OrvinellComponent::module::ModuleObjectCount() != 0) return S_FALSE;
    rt::impl::clear_factory_cache();
    return S_OK;
}
