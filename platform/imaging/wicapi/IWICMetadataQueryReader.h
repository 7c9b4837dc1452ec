#pragma once
// Reads metadata of a decoder or frame by query expressions ("/app1/ifd/{ushort=274}").
#include "platform/imaging/wicapi/WicTypes.h"
#include "platform/runtime/propvariant.h"
#include "platform/runtime/unknown.h"

struct IEnumString : rt::abi::IUnknown {
    static constexpr rt::guid iid{"00000101-0000-0000-C000-000000000046"};
    using base_interface = rt::abi::IUnknown;
    // Each string is CoTaskMemAlloc'd and freed by the caller.
    virtual HRESULT Next(ULONG count, LPOLESTR* elements, ULONG* fetched) noexcept = 0;
    virtual HRESULT Skip(ULONG count) noexcept = 0;
    virtual HRESULT Reset() noexcept = 0;
    virtual HRESULT Clone(IEnumString** enumerator) noexcept = 0;
};

struct IWICMetadataQueryReader : rt::abi::IUnknown {
    static constexpr rt::guid iid{"30989668-E1C9-4597-B395-458EEDB808DF"};
    using base_interface = rt::abi::IUnknown;
    virtual HRESULT GetContainerFormat(GUID* containerFormat) noexcept = 0;
    virtual HRESULT GetLocation(UINT maxLength, WCHAR* location, UINT* actualLength) noexcept = 0;
    // value may be null to test for presence. A block is returned as VT_UNKNOWN holding the
    // nested IWICMetadataQueryReader.
    virtual HRESULT GetMetadataByName(LPCWSTR name, PROPVARIANT* value) noexcept = 0;
    virtual HRESULT GetEnumerator(IEnumString** enumerator) noexcept = 0;
};
