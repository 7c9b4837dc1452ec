/*
 * Defines a value as a type tag plus a union, along with the functions that manage its memory by
 * hand. PROPVARIANT has no destructor or copy constructor of its own, so plain assignment
 * duplicates pointers without duplicating ownership. Use PropVariantInit on fresh storage,
 * PropVariantCopy for an independent value and PropVariantClear once per owned value.
 */
#pragma once
// The tagged value of property stores and image metadata, with the platform's variant types.
#include <cstdint>

#include "platform/runtime/api.h"
#include "platform/runtime/unknown.h"
#include "platform/runtime/wintypes.h"

using VARTYPE = std::uint16_t;
using VARIANT_BOOL = std::int16_t;
// True has all 16 bits set, so test against VARIANT_FALSE and do not compare with 1.
inline constexpr VARIANT_BOOL VARIANT_TRUE = -1;
inline constexpr VARIANT_BOOL VARIANT_FALSE = 0;

enum VARENUM : VARTYPE {
    VT_EMPTY = 0,
    VT_NULL = 1,
    VT_I2 = 2,
    VT_I4 = 3,
    VT_R4 = 4,
    VT_R8 = 5,
    VT_BSTR = 8,
    VT_ERROR = 10,
    VT_BOOL = 11,
    VT_VARIANT = 12,
    VT_UNKNOWN = 13,
    VT_I1 = 16,
    VT_UI1 = 17,
    VT_UI2 = 18,
    VT_UI4 = 19,
    VT_I8 = 20,
    VT_UI8 = 21,
    VT_INT = 22,
    VT_UINT = 23,
    VT_LPSTR = 30,
    VT_LPWSTR = 31,
    VT_FILETIME = 64,
    VT_BLOB = 65,
    VT_CLSID = 72,
    // A flag combined with an element type: a vector of VT_I4 is 0x1000 | 3 = 0x1003.
    VT_VECTOR = 0x1000,
    VT_ARRAY = 0x2000,
    VT_BYREF = 0x4000,
};

struct PROPVARIANT;

// Counted arrays of VT_VECTOR values; the elements are CoTaskMemAlloc'd.
template <typename T>
struct PROPVARIANT_VECTOR {
    // Count first, pointer second for each T; the copy and clear code relies on this when it
    // reaches one vector type through another's member.
    ULONG cElems;
    T* pElems;
};

struct BLOB {
    // Size in bytes.
    ULONG cbSize;
    BYTE* pBlobData;
};

// vt says which union member is valid. On 64-bit targets this is an 8-byte header and a 16-byte
// union, 24 bytes in all.
struct PROPVARIANT {
    VARTYPE vt;
    std::uint16_t wReserved1;
    std::uint16_t wReserved2;
    std::uint16_t wReserved3;
    union {
        char cVal;
        BYTE bVal;
        std::int16_t iVal;
        std::uint16_t uiVal;
        std::int32_t lVal;
        std::uint32_t ulVal;
        INT intVal;
        UINT uintVal;
        LARGE_INTEGER hVal;
        ULARGE_INTEGER uhVal;
        float fltVal;
        double dblVal;
        VARIANT_BOOL boolVal;
        HRESULT scode;
        FILETIME filetime;
        CLSID* puuid;
        BLOB blob;
        char* pszVal;
        LPWSTR pwszVal;
        rt::abi::IUnknown* punkVal;
        PROPVARIANT_VECTOR<char> cac;
        PROPVARIANT_VECTOR<BYTE> caub;
        PROPVARIANT_VECTOR<std::int16_t> cai;
        PROPVARIANT_VECTOR<std::uint16_t> caui;
        PROPVARIANT_VECTOR<std::int32_t> cal;
        PROPVARIANT_VECTOR<std::uint32_t> caul;
        PROPVARIANT_VECTOR<LARGE_INTEGER> cah;
        PROPVARIANT_VECTOR<ULARGE_INTEGER> cauh;
        PROPVARIANT_VECTOR<float> caflt;
        PROPVARIANT_VECTOR<double> cadbl;
        PROPVARIANT_VECTOR<VARIANT_BOOL> cabool;
        PROPVARIANT_VECTOR<char*> calpstr;
        PROPVARIANT_VECTOR<LPWSTR> calpwstr;
        PROPVARIANT_VECTOR<PROPVARIANT> capropvar;
    };
};

// Overwrites without freeing, so a value that owns memory must be cleared instead.
inline void PropVariantInit(PROPVARIANT* value) noexcept { *value = PROPVARIANT{}; }

extern "C" {
// Frees what the value owns (strings, vectors, blobs, references) and leaves it VT_EMPTY.
RT_API HRESULT PropVariantClear(PROPVARIANT* value) noexcept;
// A deep copy; E_OUTOFMEMORY leaves the destination VT_EMPTY.
RT_API HRESULT PropVariantCopy(PROPVARIANT* destination, const PROPVARIANT* source) noexcept;
}
