#pragma once
// The COM property bag that carries encoder options, and the automation VARIANT it moves values in.
#include <cstdint>

#include "platform/runtime/api.h"
#include "platform/runtime/propvariant.h"

using CLIPFORMAT = std::uint16_t;
using LPCOLESTR = const char16_t*;

struct VARIANT {
    VARTYPE vt;
    std::uint16_t wReserved1;
    std::uint16_t wReserved2;
    std::uint16_t wReserved3;
    union {
        std::int64_t llVal;
        std::int32_t lVal;
        BYTE bVal;
        std::int16_t iVal;
        float fltVal;
        double dblVal;
        VARIANT_BOOL boolVal;
        HRESULT scode;
        rt::abi::IUnknown* punkVal;
        void* parray;
        char cVal;
        std::uint16_t uiVal;
        std::uint32_t ulVal;
        std::uint64_t ullVal;
        INT intVal;
        UINT uintVal;
        struct {
            void* pvRecord;
            void* pRecInfo;
        } brecVal;
    };
};

extern "C" {
RT_API void VariantInit(VARIANT* value) noexcept;
// Releases a VT_UNKNOWN reference and leaves the value VT_EMPTY.
RT_API HRESULT VariantClear(VARIANT* value) noexcept;
}

enum PROPBAG2_TYPE : DWORD {
    PROPBAG2_TYPE_UNDEFINED = 0,
    PROPBAG2_TYPE_DATA = 1,
    PROPBAG2_TYPE_URL = 2,
    PROPBAG2_TYPE_OBJECT = 3,
    PROPBAG2_TYPE_STREAM = 4,
    PROPBAG2_TYPE_STORAGE = 5,
    PROPBAG2_TYPE_MONIKER = 6,
};

struct PROPBAG2 {
    DWORD dwType;
    VARTYPE vt;
    CLIPFORMAT cfType;
    DWORD dwHint;
    LPOLESTR pstrName;  // from GetPropertyInfo: CoTaskMemAlloc'd, freed by the caller
    CLSID clsid;
};

struct IErrorLog;

struct IPropertyBag2 : rt::abi::IUnknown {
    static constexpr rt::guid iid{"22F55882-280B-11D0-A8A9-00A0C90C2004"};
    using base_interface = rt::abi::IUnknown;
    virtual HRESULT Read(ULONG count, PROPBAG2* properties, IErrorLog* errorLog, VARIANT* values, HRESULT* errors) noexcept = 0;
    virtual HRESULT Write(ULONG count, PROPBAG2* properties, VARIANT* values) noexcept = 0;
    virtual HRESULT CountProperties(ULONG* count) noexcept = 0;
    virtual HRESULT GetPropertyInfo(ULONG first, ULONG count, PROPBAG2* properties, ULONG* fetched) noexcept = 0;
    virtual HRESULT LoadObject(LPCOLESTR name, DWORD hint, rt::abi::IUnknown* object, IErrorLog* errorLog) noexcept = 0;
};
