#pragma once
// The base ABI interfaces every runtime object answers. Methods are declared in slot order; the
// classes have no virtual destructor, so the vtable holds exactly these slots.
#include <cstdint>

#include "platform/runtime/guid.h"
#include "platform/runtime/hresult.h"
#include "platform/runtime/hstring.h"

namespace rt::abi {

enum class TrustLevel : std::int32_t { BaseTrust = 0, PartialTrust = 1, FullTrust = 2 };

struct IUnknown {
    static constexpr guid iid{"00000000-0000-0000-C000-000000000046"};
    virtual HRESULT QueryInterface(const guid& iid, void** object) noexcept = 0;
    virtual std::uint32_t AddRef() noexcept = 0;
    virtual std::uint32_t Release() noexcept = 0;
};

struct IInspectable : IUnknown {
    static constexpr guid iid{"AF86E2E0-B12D-4C6A-9C5A-D7AA65101E90"};
    virtual HRESULT GetIids(std::uint32_t* count, guid** iids) noexcept = 0;
    virtual HRESULT GetRuntimeClassName(HSTRING* className) noexcept = 0;
    virtual HRESULT GetTrustLevel(TrustLevel* level) noexcept = 0;
};

// Marker: the object may be called from any thread.
struct IAgileObject : IUnknown {
    static constexpr guid iid{"94EA2B94-E9CC-49E0-C0FF-EE64CA8F5B90"};
};

struct IWeakReference : IUnknown {
    static constexpr guid iid{"00000037-0000-0000-C000-000000000046"};
    virtual HRESULT Resolve(const guid& iid, void** object) noexcept = 0;
};

struct IWeakReferenceSource : IUnknown {
    static constexpr guid iid{"00000038-0000-0000-C000-000000000046"};
    virtual HRESULT GetWeakReference(IWeakReference** weakReference) noexcept = 0;
};

}  // namespace rt::abi
