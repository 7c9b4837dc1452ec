/*
 * Implements copying and clearing of PROPVARIANT values, with the tag deciding which union member
 * owns memory. Copying starts from a bitwise duplicate and then replaces the owned pointers with
 * fresh task memory, while clearing walks the same tags to free it. The two must stay in step: a
 * tag that gains an owned copy in copyOwned needs a matching release in PropVariantClear. Vectors
 * of variants make both functions recurse.
 */
#include "platform/runtime/propvariant.h"

#include <cstring>
#include <new>

#include "platform/runtime/error.h"

namespace {

template <typename T>
T* duplicate(const T* source, std::size_t count) {
    // Zero elements give null, which CoTaskMemFree accepts; callers also use a count of zero to
    // carry a null pointer through.
    if (count == 0) return nullptr;
    auto* copy = static_cast<T*>(CoTaskMemAlloc(sizeof(T) * count));
    if (!copy) throw std::bad_alloc();
    std::memcpy(static_cast<void*>(copy), source, sizeof(T) * count);
    return copy;
}

template <typename C>
C* duplicateString(const C* text) {
    if (!text) return nullptr;
    std::size_t n = 0;
    while (text[n]) ++n;
    // Counts the terminator as well: "ab" copies 3 elements, which is 6 bytes for 16-bit text.
    return duplicate(text, n + 1);
}

template <typename T>
void freeStrings(PROPVARIANT_VECTOR<T>& vector) {
    // Frees the strings but not the array holding them, which PropVariantClear releases
    // afterwards.
    for (ULONG i = 0; i < vector.cElems; ++i) CoTaskMemFree(vector.pElems[i]);
}

// Deep copy of what the value points to; source and destination already hold the same bits.
void copyOwned(PROPVARIANT& to, const PROPVARIANT& from) {
    switch (from.vt) {
        case VT_LPSTR: to.pszVal = duplicateString(from.pszVal); return;
        case VT_LPWSTR: to.pwszVal = duplicateString(from.pwszVal); return;
        case VT_CLSID: to.puuid = duplicate(from.puuid, from.puuid ? 1 : 0); return;
        case VT_BLOB: to.blob.pBlobData = duplicate(from.blob.pBlobData, from.blob.cbSize); return;
        // The object itself is shared, not cloned; the copy only takes its own reference.
        case VT_UNKNOWN:
            if (from.punkVal) from.punkVal->AddRef();
            return;
        default: break;
    }
    if (!(from.vt & VT_VECTOR)) return;
    // Removing the flag leaves the element type: 0x101E becomes 30, VT_LPSTR.
    const VARTYPE element = from.vt & ~VT_VECTOR;
    switch (element) {
        case VT_LPSTR:
        case VT_LPWSTR: {
            // The wide case goes through calpstr too, as both members are a count followed by a
            // pointer.
            auto& v = to.calpstr;
            v.pElems = static_cast<char**>(CoTaskMemAlloc(sizeof(char*) * (v.cElems ? v.cElems : 1)));
            if (!v.pElems) throw std::bad_alloc();
            const ULONG n = v.cElems;
            // Restarts the count so that it covers finished strings only. If the third of three
            // fails, cElems is 2 and clearing frees those two.
            v.cElems = 0;
            for (ULONG i = 0; i < n; ++i, ++v.cElems)
                v.pElems[i] = element == VT_LPSTR ? duplicateString(from.calpstr.pElems[i])
                                                  : reinterpret_cast<char*>(duplicateString(from.calpwstr.pElems[i]));
            return;
        }
        case VT_VARIANT: {
            auto& v = to.capropvar;
            v.pElems = static_cast<PROPVARIANT*>(CoTaskMemAlloc(sizeof(PROPVARIANT) * (v.cElems ? v.cElems : 1)));
            if (!v.pElems) throw std::bad_alloc();
            const ULONG n = v.cElems;
            v.cElems = 0;
            for (ULONG i = 0; i < n; ++i, ++v.cElems) {
                // The array is raw memory, so each slot is made VT_EMPTY first. A failed nested
                // copy leaves its slot empty and uncounted.
                v.pElems[i] = PROPVARIANT{};
                const HRESULT hr = PropVariantCopy(&v.pElems[i], &from.capropvar.pElems[i]);
                if (hr < 0) throw std::bad_alloc();
            }
            return;
        }
        default: {
            std::size_t size = 0;
            switch (element) {
                case VT_I1:
                case VT_UI1: size = 1; break;
                case VT_I2:
                case VT_UI2:
                case VT_BOOL: size = 2; break;
                case VT_I4:
                case VT_UI4:
                case VT_R4:
                case VT_INT:
                case VT_UINT:
                case VT_ERROR: size = 4; break;
                case VT_I8:
                case VT_UI8:
                case VT_R8:
                case VT_FILETIME: size = 8; break;
                case VT_CLSID: size = 16; break;
                default: size = 0;
            }
            // Fixed-size elements are copied as bytes through caub: five VT_I4 elements make 5 * 4
            // = 20 bytes.
            to.caub.pElems = duplicate(from.caub.pElems, std::size_t{from.caub.cElems} * size);
        }
    }
}

}  // namespace

HRESULT PropVariantClear(PROPVARIANT* value) noexcept {
    if (!value) return S_OK;
    switch (value->vt) {
        case VT_LPSTR: CoTaskMemFree(value->pszVal); break;
        case VT_LPWSTR: CoTaskMemFree(value->pwszVal); break;
        case VT_CLSID: CoTaskMemFree(value->puuid); break;
        case VT_BLOB: CoTaskMemFree(value->blob.pBlobData); break;
        case VT_UNKNOWN:
            if (value->punkVal) value->punkVal->Release();
            break;
        default:
            if (value->vt & VT_VECTOR) {
                const VARTYPE element = value->vt & ~VT_VECTOR;
                if (element == VT_LPSTR) freeStrings(value->calpstr);
                else if (element == VT_LPWSTR) freeStrings(value->calpwstr);
                else if (element == VT_VARIANT)
                    for (ULONG i = 0; i < value->capropvar.cElems; ++i) PropVariantClear(&value->capropvar.pElems[i]);
                // The elements went first, since their pointers are stored in this array. caub
                // reaches the array pointer for any element type.
                CoTaskMemFree(value->caub.pElems);
            }
    }
    *value = PROPVARIANT{};
    return S_OK;
}

// Builds the result in a local and assigns it at the end. What the destination owned before is not
// released, so it should hold nothing.
HRESULT PropVariantCopy(PROPVARIANT* destination, const PROPVARIANT* source) noexcept {
    if (!destination || !source) return E_INVALIDARG;
    PROPVARIANT copy = *source;
    try {
        // On failure copy holds the parts made so far, which clearing frees.
        if (source->vt & VT_VECTOR) copy.caub.pElems = nullptr;
        copyOwned(copy, *source);
    } catch (...) {
        // For a failed scalar the local still holds the source's own pointer, and clearing it
        // would free the source's memory. A vector's pointer was nulled beforehand, so it can be
        // cleared.
        if (source->vt & VT_VECTOR) PropVariantClear(&copy);
        *destination = PROPVARIANT{};
        return E_OUTOFMEMORY;
    }
    *destination = copy;
    return S_OK;
}
