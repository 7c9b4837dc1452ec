#include "platform/runtime/propsys.h"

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
    std::u16string wide = utf8_to_utf16(view);
    // The decoder replaces bytes that are no UTF-8; such text is taken byte by byte instead.
    if (wide.find(u'\uFFFD') != std::u16string::npos && view.find("\xEF\xBF\xBD") == std::string_view::npos) {
        wide.assign(view.begin(), view.end());
        for (char16_t& c : wide) c = static_cast<unsigned char>(c);
    }
    return hstring(wide);
}

template <typename T, typename Make>
IInspectable vectorOf(const PROPVARIANT_VECTOR<T>& items, Make make) {
    std::vector<T> values(items.pElems, items.pElems + (items.pElems ? items.cElems : 0));
    return make(array_view<T>(values));
}

template <typename T, typename Map>
IInspectable textVector(const PROPVARIANT_VECTOR<T>& items, Map map) {
    std::vector<hstring> values;
    values.reserve(items.pElems ? items.cElems : 0);
    for (ULONG i = 0; items.pElems && i < items.cElems; ++i) values.push_back(map(items.pElems[i]));
    return PropertyValue::CreateStringArray(values);
}

IInspectable boolVector(const PROPVARIANT_VECTOR<VARIANT_BOOL>& items) {
    const std::size_t n = items.pElems ? items.cElems : 0;
    const std::unique_ptr<bool[]> values(new bool[n]);  // std::vector<bool> has no span
    for (std::size_t i = 0; i < n; ++i) values[i] = items.pElems[i] != VARIANT_FALSE;
    return PropertyValue::CreateBooleanArray({values.get(), n});
}

IInspectable convert(const PROPVARIANT& v) {
    switch (v.vt) {
        case VT_EMPTY:
        case VT_NULL: return nullptr;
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
        case VT_CLSID:
            if (!v.puuid) throw_hresult(E_POINTER);
            return box_value(guid(*v.puuid));
        case VT_VECTOR | VT_UI1: return vectorOf(v.caub, [](auto a) { return PropertyValue::CreateUInt8Array(a); });
        case VT_VECTOR | VT_I2: return vectorOf(v.cai, [](auto a) { return PropertyValue::CreateInt16Array(a); });
        case VT_VECTOR | VT_UI2: return vectorOf(v.caui, [](auto a) { return PropertyValue::CreateUInt16Array(a); });
        case VT_VECTOR | VT_I4: return vectorOf(v.cal, [](auto a) { return PropertyValue::CreateInt32Array(a); });
        case VT_VECTOR | VT_UI4: return vectorOf(v.caul, [](auto a) { return PropertyValue::CreateUInt32Array(a); });
        case VT_VECTOR | VT_R4: return vectorOf(v.caflt, [](auto a) { return PropertyValue::CreateSingleArray(a); });
        case VT_VECTOR | VT_R8: return vectorOf(v.cadbl, [](auto a) { return PropertyValue::CreateDoubleArray(a); });
        case VT_VECTOR | VT_BOOL: return boolVector(v.cabool);
        case VT_VECTOR | VT_LPWSTR: return textVector(v.calpwstr, [](LPWSTR s) { return hstring(s ? s : u""); });
        case VT_VECTOR | VT_LPSTR: return textVector(v.calpstr, [](char* s) { return narrowText(s); });
        default: throw_hresult(TYPE_E_TYPEMISMATCH);
    }
}

}  // namespace

HRESULT PropVariantToWinRTPropertyValue(const PROPVARIANT& value, IInspectable& result) noexcept {
    result = nullptr;
    try {
        result = convert(value);
        return S_OK;
    } catch (...) {
        return to_hresult();
    }
}

}  // namespace rt
