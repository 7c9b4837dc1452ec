/*
 * Resolves a class name to a new activation factory by a linear search of the generated table, and
 * turns C++ exceptions into HRESULTs at the C boundary.
 */
#include "platform/runtime/activation.h"

// The platform's activatable classes, generated from its definition files.
extern const rt::impl::activation_entry platform_activation_table[];
extern const std::size_t platform_activation_table_size;

extern "C" HRESULT RoGetActivationFactory(HSTRING activatableClassId, const rt::guid& iid, void** factory) noexcept {
    if (!factory) return E_POINTER;
    *factory = nullptr;
    std::uint32_t length = 0;
    const char16_t* text = WindowsGetStringRawBuffer(activatableClassId, &length);
    const std::u16string_view name(text, length);
    for (std::size_t i = 0; i < platform_activation_table_size; ++i) {
        const auto& entry = platform_activation_table[i];
        // A row with a null maker is skipped, so a class that is not built ends as
        // REGDB_E_CLASSNOTREG, like an unknown name.
        if (entry.name != name || !entry.make) continue;
        try {
            // The local pointer releases the maker's reference on return; the caller keeps the one
            // that QueryInterface added.
            rt::com_ptr<rt::abi::IUnknown> made(static_cast<rt::abi::IUnknown*>(entry.make()), rt::take_ownership);
            return made->QueryInterface(iid, factory);
        } catch (...) {
            return rt::to_hresult();
        }
    }
    return REGDB_E_CLASSNOTREG;
}
