/*
 * Converts in both directions between a PROPVARIANT, a tagged union whose arrays and strings lie
 * in task memory, and a boxed Windows property value. One entry point hands the variant to
 * convert, which switches on the tag and boxes a scalar or gathers a vector into a temporary array
 * first. The other asks the object for IPropertyValue and lets convertInto fill the variant. The
 * helpers report failure by throwing, and the two noexcept entry points turn that into an HRESULT.
 * On the way into a variant the tag is written after its payload is valid, because
 * PropVariantClear goes by the tag when a later step fails.
 */
#include "platform/runtime/propsys.h"

#include <algorithm>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/runtime/error.h"

namespace rt {
namespace {

using Windows::Foundation::PropertyValue;

// Narrow strings of metadata are UTF-8 where they decode as such, Latin-1 otherwise (EXIF ASCII
// written by older tools).
hstring narrowText(const char* text) {
    if (!text) return {};
    const std::string_view view(text);
    // Input that itself contains the bytes EF BF BD also decodes to U+FFFD, so the check below
    // looks for them in the source before it concludes that decoding failed.
    std::u16string wide = utf8_to_utf16(view);
    // The decoder replaces bytes that are no UTF-8; such text is taken byte by byte instead.
    if (wide.find(u'\uFFFD') != std::u16string::npos && view.find("\xEF\xBF\xBD") == std::string_view::npos) {
        // Where char is signed, assign sign-extends: the Latin-1 byte E9 becomes FFE9. The loop
        // cuts each unit back to its low byte, giving 00E9, which is the right character because
        // Latin-1 codes equal the first 256 code points.
        wide.assign(view.begin(), view.end());
        for (char16_t& c : wide) c = static_cast<unsigned char>(c);
    }
    return hstring(wide);
}

template <typename T, typename Make>
IInspectable vectorOf(const PROPVARIANT_VECTOR<T>& items, Make make) {
    // A null pElems counts as an empty vector whatever cElems says. The view passed to make points
    // into this local copy and is valid only until the function returns.
    std::vector<T> values(items.pElems, items.pElems + (items.pElems ? items.cElems : 0));
    return make(array_view<T>(values));
}

template <typename T, typename Map>
IInspectable textVector(const PROPVARIANT_VECTOR<T>& items, Map map) {
    // The map is run on each element and has to accept null string pointers itself, as both
    // callers' lambdas do.
    std::vector<hstring> values;
    values.reserve(items.pElems ? items.cElems : 0);
    for (ULONG i = 0; items.pElems && i < items.cElems; ++i) values.push_back(map(items.pElems[i]));
    return PropertyValue::CreateStringArray(values);
}

// LARGE_INTEGER and ULARGE_INTEGER elements as the plain 64-bit numbers they hold.
template <typename T, typename Large, typename Make>
IInspectable wideVector(const PROPVARIANT_VECTOR<Large>& items, Make make) {
    // T must be named by the caller, since it appears in no parameter; it picks the signed or
    // unsigned reading of QuadPart.
    std::vector<T> values;
    values.reserve(items.pElems ? items.cElems : 0);
    for (ULONG i = 0; items.pElems && i < items.cElems; ++i) values.push_back(static_cast<T>(items.pElems[i].QuadPart));
    return make(array_view<T>(values));
}

// Both count 100-nanosecond ticks from 1601-01-01 UTC.
Windows::Foundation::DateTime dateOf(const FILETIME& time) {
    // The high half is widened before the shift, as shifting a 32-bit number by 32 is undefined.
    // High 1 and low 0 give 4294967296 ticks, about 429.5 seconds.
    const std::uint64_t ticks = std::uint64_t(time.dwHighDateTime) << 32 | time.dwLowDateTime;
    return {static_cast<std::int64_t>(ticks)};
}

FILETIME fileTimeOf(const Windows::Foundation::DateTime& date) {
    const auto ticks = static_cast<std::uint64_t>(date.UniversalTime);
    // The braces fill the low half first, then the high half: ticks 0x100000002 become low 2, high
    // 1.
    return {static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

IInspectable boolVector(const PROPVARIANT_VECTOR<VARIANT_BOOL>& items) {
    const std::size_t n = items.pElems ? items.cElems : 0;
    const std::unique_ptr<bool[]> values(new bool[n]);  // std::vector<bool> has no span
    // VARIANT_BOOL is 16 bits wide, so the elements must be converted one by one and cannot be
    // viewed as bool. Comparing with VARIANT_FALSE makes any nonzero number true, not just -1.
    for (std::size_t i = 0; i < n; ++i) values[i] = items.pElems[i] != VARIANT_FALSE;
    return PropertyValue::CreateBooleanArray({values.get(), n});
}

IInspectable convert(const PROPVARIANT& v) {
    // The whole tag is compared, flags included: a vector of bytes is 0x1000 | 17 = 0x1011 and has
    // its own case. Tags with VT_ARRAY or VT_BYREF set match no case and end in the default.
    switch (v.vt) {
        // Both become null, so the distinction is lost: converting that null back yields VT_EMPTY.
        case VT_EMPTY:
        case VT_NULL: return nullptr;
        // Property values have no signed 8-bit type, so the number is widened to Int16 and would
        // return as VT_I2.
        case VT_I1: return box_value(static_cast<std::int16_t>(v.cVal));
        case VT_UI1: return box_value(v.bVal);
        case VT_I2: return box_value(v.iVal);
        case VT_UI2: return box_value(v.uiVal);
        case VT_I4:
        case VT_INT: return box_value(v.lVal);
        case VT_UI4:
        case VT_UINT: return box_value(v.ulVal);
        case VT_I8: return box_value(static_cast<std::int64_t>(v.hVal.QuadPart));
        case VT_UI8: return box_value(static_cast<std::uint64_t>(v.uhVal.QuadPart));
        case VT_R4: return box_value(v.fltVal);
        case VT_R8: return box_value(v.dblVal);
        case VT_BOOL: return box_value(v.boolVal != VARIANT_FALSE);
        case VT_BSTR:
        case VT_LPWSTR: return box_value(hstring(v.pwszVal ? v.pwszVal : u""));
        case VT_LPSTR: return box_value(narrowText(v.pszVal));
        // Unlike a null string, which is boxed as empty text, a missing GUID has no natural
        // substitute and is an error.
        case VT_CLSID:
            if (!v.puuid) throw_hresult(E_POINTER);
            return box_value(guid(*v.puuid));
        case VT_FILETIME: return box_value(dateOf(v.filetime));
        case VT_VECTOR | VT_UI1: return vectorOf(v.caub, [](auto a) { return PropertyValue::CreateUInt8Array(a); });
        case VT_VECTOR | VT_I2: return vectorOf(v.cai, [](auto a) { return PropertyValue::CreateInt16Array(a); });
        case VT_VECTOR | VT_UI2: return vectorOf(v.caui, [](auto a) { return PropertyValue::CreateUInt16Array(a); });
        case VT_VECTOR | VT_I4: return vectorOf(v.cal, [](auto a) { return PropertyValue::CreateInt32Array(a); });
        case VT_VECTOR | VT_UI4: return vectorOf(v.caul, [](auto a) { return PropertyValue::CreateUInt32Array(a); });
        case VT_VECTOR | VT_I8:
            return wideVector<std::int64_t>(v.cah, [](auto a) { return PropertyValue::CreateInt64Array(a); });
        case VT_VECTOR | VT_UI8:
            return wideVector<std::uint64_t>(v.cauh, [](auto a) { return PropertyValue::CreateUInt64Array(a); });
        case VT_VECTOR | VT_R4: return vectorOf(v.caflt, [](auto a) { return PropertyValue::CreateSingleArray(a); });
        case VT_VECTOR | VT_R8: return vectorOf(v.cadbl, [](auto a) { return PropertyValue::CreateDoubleArray(a); });
        case VT_VECTOR | VT_BOOL: return boolVector(v.cabool);
        case VT_VECTOR | VT_LPWSTR: return textVector(v.calpwstr, [](LPWSTR s) { return hstring(s ? s : u""); });
        case VT_VECTOR | VT_LPSTR: return textVector(v.calpstr, [](char* s) { return narrowText(s); });
        default: throw_hresult(TYPE_E_TYPEMISMATCH);
    }
}

template <typename T>
T* allocate(std::size_t count) {
    // A count of zero still allocates one element, so that null means failure and an empty array
    // gets a real pointer. The memory comes back uninitialised.
    auto* memory = static_cast<T*>(CoTaskMemAlloc(sizeof(T) * (count ? count : 1)));
    if (!memory) throw_hresult(E_OUTOFMEMORY);
    return memory;
}

LPWSTR wideCopy(const hstring& text) {
    // One extra unit holds the terminator: "abc" takes 4 units, 8 bytes. The caller owns the copy,
    // and once it is stored in a variant PropVariantClear frees it.
    LPWSTR copy = allocate<char16_t>(text.size() + 1);
    const std::u16string_view view = text.view();
    std::copy(view.begin(), view.end(), copy);
    copy[text.size()] = u'\0';
    return copy;
}

// The elements of one array of the value, each mapped into the variant's vector.
template <typename From, typename To, typename Get, typename Map>
void arrayInto(PROPVARIANT& v, VARTYPE element, PROPVARIANT_VECTOR<To>& items, Get get, Map map) {
    com_array<From> values;
    get(values);
    // If this allocation throws, the tag is still VT_EMPTY and there is nothing to free. cElems
    // starts at zero so that it counts finished elements, not the capacity.
    items.pElems = allocate<To>(values.size());
    items.cElems = 0;
    v.vt = VT_VECTOR | element;  // set now, so that a failure below frees what was made
    // The right side of the assignment is evaluated first, so cElems grows only after map has
    // succeeded. If the third of five strings fails, cElems is 2 and clearing frees exactly those
    // two and the array.
    for (const From& value : values) items.pElems[items.cElems++] = map(value);
}

// Fills v, which is VT_EMPTY; on a failure v holds only what it owns so far.
void convertInto(const Windows::Foundation::IPropertyValue& p, PROPVARIANT& v) {
    using Windows::Foundation::PropertyType;
    const auto same = [](auto x) { return x; };
    const auto wide = [](std::int64_t x) { return LARGE_INTEGER{x}; };
    const auto uwide = [](std::uint64_t x) { return ULARGE_INTEGER{x}; };
    // Each scalar case stores the payload before the tag; the comma operator fixes that order. If
    // a getter throws, the variant is still VT_EMPTY and clearing it touches no half-written
    // pointer.
    switch (p.Type()) {
        case PropertyType::Empty: return;
        case PropertyType::UInt8: v.bVal = p.GetUInt8(), v.vt = VT_UI1; return;
        case PropertyType::Int16: v.iVal = p.GetInt16(), v.vt = VT_I2; return;
        case PropertyType::UInt16: v.uiVal = p.GetUInt16(), v.vt = VT_UI2; return;
        // VT_UI2 also stands for UInt16, so a character converted back arrives as a number.
        case PropertyType::Char16: v.uiVal = p.GetChar16(), v.vt = VT_UI2; return;
        case PropertyType::Int32: v.lVal = p.GetInt32(), v.vt = VT_I4; return;
        case PropertyType::UInt32: v.ulVal = p.GetUInt32(), v.vt = VT_UI4; return;
        case PropertyType::Int64: v.hVal.QuadPart = p.GetInt64(), v.vt = VT_I8; return;
        case PropertyType::UInt64: v.uhVal.QuadPart = p.GetUInt64(), v.vt = VT_UI8; return;
        case PropertyType::Single: v.fltVal = p.GetSingle(), v.vt = VT_R4; return;
        case PropertyType::Double: v.dblVal = p.GetDouble(), v.vt = VT_R8; return;
        case PropertyType::Boolean: v.boolVal = p.GetBoolean() ? VARIANT_TRUE : VARIANT_FALSE, v.vt = VT_BOOL; return;
        case PropertyType::DateTime: v.filetime = fileTimeOf(p.GetDateTime()), v.vt = VT_FILETIME; return;
        case PropertyType::String: v.pwszVal = wideCopy(p.GetString()), v.vt = VT_LPWSTR; return;
        case PropertyType::Guid: {
            // The GUID is fetched before memory is allocated, so a failing getter cannot leak the
            // block.
            const guid value = p.GetGuid();
            v.puuid = allocate<CLSID>(1);
            *v.puuid = value;
            v.vt = VT_CLSID;
            return;
        }
        case PropertyType::UInt8Array:
            return arrayInto<std::uint8_t>(
                v, VT_UI1, v.caub, [&](auto& a) { p.GetUInt8Array(a); }, same);
        case PropertyType::Int16Array:
            return arrayInto<std::int16_t>(
                v, VT_I2, v.cai, [&](auto& a) { p.GetInt16Array(a); }, same);
        case PropertyType::UInt16Array:
            return arrayInto<std::uint16_t>(
                v, VT_UI2, v.caui, [&](auto& a) { p.GetUInt16Array(a); }, same);
        case PropertyType::Int32Array:
            return arrayInto<std::int32_t>(
                v, VT_I4, v.cal, [&](auto& a) { p.GetInt32Array(a); }, same);
        case PropertyType::UInt32Array:
            return arrayInto<std::uint32_t>(
                v, VT_UI4, v.caul, [&](auto& a) { p.GetUInt32Array(a); }, same);
        // The 64-bit elements differ in type from those of the variant's vector, hence the
        // wrapping maps instead of same.
        case PropertyType::Int64Array:
            return arrayInto<std::int64_t>(
                v, VT_I8, v.cah, [&](auto& a) { p.GetInt64Array(a); }, wide);
        case PropertyType::UInt64Array:
            return arrayInto<std::uint64_t>(
                v, VT_UI8, v.cauh, [&](auto& a) { p.GetUInt64Array(a); }, uwide);
        case PropertyType::SingleArray:
            return arrayInto<float>(
                v, VT_R4, v.caflt, [&](auto& a) { p.GetSingleArray(a); }, same);
        case PropertyType::DoubleArray:
            return arrayInto<double>(
                v, VT_R8, v.cadbl, [&](auto& a) { p.GetDoubleArray(a); }, same);
        case PropertyType::BooleanArray:
            return arrayInto<bool>(
                v, VT_BOOL, v.cabool, [&](auto& a) { p.GetBooleanArray(a); },
                [](bool b) { return b ? VARIANT_TRUE : VARIANT_FALSE; });
        case PropertyType::StringArray:
            return arrayInto<hstring>(
                v, VT_LPWSTR, v.calpwstr, [&](auto& a) { p.GetStringArray(a); }, wideCopy);
        // Time spans, rectangles and arrays of dates or GUIDs end here too, along with the types
        // the header names.
        default: throw_hresult(TYPE_E_TYPEMISMATCH);
    }
}

}  // namespace

HRESULT WinRTPropertyValueToPropVariant(const IInspectable& value, PROPVARIANT* result) noexcept {
    if (!result) return E_POINTER;
    // Done before anything can fail, so that early returns leave VT_EMPTY and the handler below
    // has a valid tag to clear. Earlier contents of the result are overwritten, not freed.
    PropVariantInit(result);
    try {
        if (!value) return S_OK;
        const auto property = value.try_as<Windows::Foundation::IPropertyValue>();
        if (!property) return TYPE_E_TYPEMISMATCH;
        convertInto(property, *result);
        return S_OK;
    } catch (...) {
        // Frees what convertInto had built, for example the strings already copied. to_hresult
        // takes no argument and works on the exception in flight, so it has to be called inside
        // the handler.
        PropVariantClear(result);
        return to_hresult();
    }
}

HRESULT PropVariantToWinRTPropertyValue(const PROPVARIANT& value, IInspectable& result) noexcept {
    // Cleared up front, so a failing conversion leaves null and not the caller's earlier object.
    result = nullptr;
    try {
        result = convert(value);
        return S_OK;
    } catch (...) {
        return to_hresult();
    }
}

}  // namespace rt
