/*
 * Builds PROPVARIANTs that own their memory, and compares them. The factories fill a zeroed
 * PROPVARIANT, set its type tag and the matching union member, and hand it to the PropValue
 * constructor that takes ownership, so the destructor's PropVariantClear frees it.
 * PropVariantClear releases strings, arrays and GUIDs with CoTaskMemFree, so the factories take
 * that memory from allocate; an interface pointer is held by reference count instead.
 */
#include "platform/imaging/metadata/PropValue.h"

#include <cstring>
#include <new>

#include "platform/runtime/error.h"

namespace imaging::metadata {
namespace {

// A count of zero still allocates one element, so an empty blob or vector gets a non-null pointer.
// T must be trivial, because nothing is constructed in the memory.
template <typename T>
T* allocate(std::size_t count) {
    auto* p = static_cast<T*>(CoTaskMemAlloc(sizeof(T) * (count ? count : 1)));
    if (!p) throw std::bad_alloc();
    return p;
}

// Folds ASCII letters only: Q becomes q, while É stays as it is.
char16_t lower(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c; }

// Counts code units before the terminator; null counts as an empty string.
template <typename C>
std::size_t length(const C* s) {
    std::size_t n = 0;
    while (s && s[n]) ++n;
    return n;
}

}  // namespace

// PropVariantCopy duplicates strings and arrays and adds a reference to an interface, so the two
// values can be cleared independently. A failure surfaces as std::bad_alloc whatever its code.
PropValue::PropValue(const PropValue& other) : m_value{} {
    if (rt::failed(PropVariantCopy(&m_value, &other.m_value))) throw std::bad_alloc();
}

#define SCALAR(name, ctype, vtype, field) \
    PropValue PropValue::name(ctype v) {  \
        PROPVARIANT p{};                  \
        p.vt = vtype;                     \
        p.field = v;                      \
        return PropValue(p);              \
    }
SCALAR(ui1, std::uint8_t, VT_UI1, bVal)
SCALAR(ui2, std::uint16_t, VT_UI2, uiVal)
SCALAR(ui4, std::uint32_t, VT_UI4, ulVal)
SCALAR(i1, std::int8_t, VT_I1, cVal)
SCALAR(i2, std::int16_t, VT_I2, iVal)
SCALAR(i4, std::int32_t, VT_I4, lVal)
SCALAR(r4, float, VT_R4, fltVal)
SCALAR(r8, double, VT_R8, dblVal)
#undef SCALAR

PropValue PropValue::ui8(std::uint64_t v) {
    PROPVARIANT p{};
    p.vt = VT_UI8;
    p.uhVal.QuadPart = v;
    return PropValue(p);
}

PropValue PropValue::i8(std::int64_t v) {
    PROPVARIANT p{};
    p.vt = VT_I8;
    p.hVal.QuadPart = v;
    return PropValue(p);
}

PropValue PropValue::boolean(bool v) {
    PROPVARIANT p{};
    p.vt = VT_BOOL;
    // VARIANT_TRUE is -1, not 1, and matches compares the stored bits, so a bool must not be
    // stored directly.
    p.boolVal = v ? VARIANT_TRUE : VARIANT_FALSE;
    return PropValue(p);
}

PropValue PropValue::ansi(std::string_view text) {
    PROPVARIANT p{};
    p.vt = VT_LPSTR;
    // The extra character is for the terminator, which a view does not promise: "abc" takes four
    // bytes.
    p.pszVal = allocate<char>(text.size() + 1);
    if (!text.empty()) std::memcpy(p.pszVal, text.data(), text.size());  // an empty view may hold null
    p.pszVal[text.size()] = '\0';
    return PropValue(p);
}

PropValue PropValue::wide(std::u16string_view text) {
    PROPVARIANT p{};
    p.vt = VT_LPWSTR;
    p.pwszVal = allocate<char16_t>(text.size() + 1);
    if (!text.empty()) std::memcpy(p.pwszVal, text.data(), text.size() * sizeof(char16_t));
    p.pwszVal[text.size()] = u'\0';
    return PropValue(p);
}

namespace {

template <typename S, typename C>
PropValue stringVector(VARTYPE element, std::span<const S> texts) {
    PROPVARIANT p{};
    p.vt = VT_VECTOR | element;
    // calpstr serves for wide strings too: the counted arrays in the union share one layout, a
    // count and a pointer, and the element type in vt tells how to read the elements.
    p.calpstr.pElems = allocate<char*>(texts.size());
    try {
        for (std::size_t i = 0; i < texts.size(); ++i) {
            auto* copy = allocate<C>(texts[i].size() + 1);
            if (!texts[i].empty()) std::memcpy(copy, texts[i].data(), texts[i].size() * sizeof(C));
            copy[texts[i].size()] = C{};
            p.calpstr.pElems[i] = reinterpret_cast<char*>(copy);
            p.calpstr.cElems = static_cast<ULONG>(i + 1);  // what is counted is what is freed
        }
    } catch (...) {
        // If the third of five strings cannot be allocated, cElems is 2, so this frees two strings
        // and the array.
        PropVariantClear(&p);
        throw;
    }
    return PropValue(p);
}

}  // namespace

PropValue PropValue::ansiVector(std::span<const std::string> texts) {
    return stringVector<std::string, char>(VT_LPSTR, texts);
}

PropValue PropValue::wideVector(std::span<const std::u16string> texts) {
    return stringVector<std::u16string, char16_t>(VT_LPWSTR, texts);
}

PropValue PropValue::blob(std::span<const std::uint8_t> bytes) {
    PROPVARIANT p{};
    p.vt = VT_BLOB;
    p.blob.cbSize = static_cast<ULONG>(bytes.size());
    p.blob.pBlobData = allocate<BYTE>(bytes.size());
    if (!bytes.empty()) std::memcpy(p.blob.pBlobData, bytes.data(), bytes.size());
    return PropValue(p);
}

PropValue PropValue::guid(const rt::guid& value) {
    PROPVARIANT p{};
    p.vt = VT_CLSID;
    p.puuid = allocate<CLSID>(1);
    *p.puuid = value;
    return PropValue(p);
}

PropValue PropValue::unknown(rt::abi::IUnknown* object) {
    PROPVARIANT p{};
    p.vt = VT_UNKNOWN;
    p.punkVal = object;
    // This reference is the one the destructor releases; the caller keeps its own.
    if (object) object->AddRef();
    return PropValue(p);
}

PropValue PropValue::vector(VARTYPE elementType, const void* elements, std::uint32_t count, std::size_t elementSize) {
    PROPVARIANT p{};
    p.vt = VT_VECTOR | elementType;
    // caub stands in for the counted array of whichever element type was given. The count is in
    // elements, not bytes: three VT_UI4 values give 3 here and 12 bytes below.
    p.caub.cElems = count;
    p.caub.pElems = allocate<BYTE>(count * elementSize);
    if (count) std::memcpy(p.caub.pElems, elements, count * elementSize);
    return PropValue(p);
}

bool PropValue::matches(const PropValue& other) const noexcept {
    const PROPVARIANT& a = m_value;
    const PROPVARIANT& b = other.m_value;
    // The type is part of the identity, so a VT_UI2 of 274 does not match a VT_UI4 of 274.
    if (a.vt != b.vt) return false;
    switch (a.vt) {
        case VT_EMPTY: return true;
        case VT_I1:
        case VT_UI1: return a.bVal == b.bVal;
        case VT_I2:
        case VT_UI2:
        case VT_BOOL: return a.uiVal == b.uiVal;
        case VT_I4:
        case VT_UI4:
        case VT_INT:
        case VT_UINT: return a.ulVal == b.ulVal;
        case VT_I8:
        case VT_UI8: return a.uhVal.QuadPart == b.uhVal.QuadPart;
        case VT_R4: return a.fltVal == b.fltVal;
        case VT_R8: return a.dblVal == b.dblVal;
        // Two null GUID pointers do not match, unlike two null strings, which compare as empty.
        case VT_CLSID: return a.puuid && b.puuid && *a.puuid == *b.puuid;
        case VT_LPSTR: return std::strcmp(a.pszVal ? a.pszVal : "", b.pszVal ? b.pszVal : "") == 0;
        case VT_LPWSTR: {
            const std::size_t n = length(a.pwszVal);
            if (n != length(b.pwszVal)) return false;
            for (std::size_t i = 0; i < n; ++i)
                if (lower(a.pwszVal[i]) != lower(b.pwszVal[i])) return false;
            return true;
        }
        // Blobs, vectors and interface pointers end here, so they do not match even a copy of
        // themselves.
        default: return false;
    }
}

}  // namespace imaging::metadata
