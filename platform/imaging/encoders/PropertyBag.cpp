#include "platform/imaging/encoders/PropertyBag.h"

#include <cmath>
#include <algorithm>
#include <cstring>

namespace imaging::encoders {
namespace {

bool numberOf(const VARIANT& v, double& out) noexcept {
    switch (v.vt) {
        case VT_I1: out = static_cast<signed char>(v.cVal); return true;
        case VT_UI1: out = v.bVal; return true;
        case VT_I2: out = v.iVal; return true;
        case VT_UI2: out = v.uiVal; return true;
        case VT_I4: out = v.lVal; return true;
        case VT_UI4: out = v.ulVal; return true;
        case VT_INT: out = v.intVal; return true;
        case VT_UINT: out = v.uintVal; return true;
        case VT_I8: out = static_cast<double>(v.llVal); return true;
        case VT_UI8: out = static_cast<double>(v.ullVal); return true;
        case VT_R4: out = v.fltVal; return true;
        case VT_R8: out = v.dblVal; return true;
        case VT_BOOL: out = v.boolVal ? 1.0 : 0.0; return true;
        default: return false;
    }
}

std::u16string_view nameOf(const PROPBAG2& p) noexcept {
    return p.pstrName ? std::u16string_view(p.pstrName) : std::u16string_view{};
}

}  // namespace

OptionValues::OptionValues(std::span<const OptionSpec> specs) : m_specs(specs) {
    m_values.reserve(specs.size());
    for (const OptionSpec& s : specs) m_values.push_back(s.defaultValue);
}

std::size_t OptionValues::find(std::u16string_view name) const noexcept {
    for (std::size_t i = 0; i < m_specs.size(); ++i)
        if (m_specs[i].name == name) return i;
    return m_specs.size();
}

double OptionValues::get(std::u16string_view name) const noexcept {
    const std::size_t i = find(name);
    return i < m_values.size() ? m_values[i] : 0.0;
}

HRESULT CoerceOption(const OptionSpec& option, const VARIANT& value, double& out) noexcept {
    double v = 0;
    if (!numberOf(value, v)) return WINCODEC_ERR_PROPERTYUNEXPECTEDTYPE;
    if (option.type == VT_BOOL) {
        out = v != 0.0 ? 1.0 : 0.0;
        return S_OK;
    }
    if (!(v >= option.minimum && v <= option.maximum)) return WINCODEC_ERR_VALUEOUTOFRANGE;
    if (option.type == VT_UI1) {
        if (v != std::floor(v)) return WINCODEC_ERR_VALUEOUTOFRANGE;
        if (option.allowedBits && (static_cast<std::uint32_t>(v) & ~option.allowedBits)) return WINCODEC_ERR_VALUEOUTOFRANGE;
    }
    out = option.type == VT_R4 ? static_cast<float>(v) : v;
    return S_OK;
}

void OptionToVariant(const OptionSpec& option, double value, VARIANT& out) noexcept {
    out = VARIANT{};
    out.vt = option.type;
    switch (option.type) {
        case VT_BOOL: out.boolVal = value != 0.0 ? VARIANT_TRUE : VARIANT_FALSE; break;
        case VT_UI1: out.bVal = static_cast<BYTE>(value); break;
        default: out.fltVal = static_cast<float>(value); break;
    }
}

HRESULT PropertyBag::Read(ULONG count, PROPBAG2* properties, IErrorLog*, VARIANT* values, HRESULT* errors) noexcept {
    if (count && (!properties || !values)) return E_INVALIDARG;
    std::lock_guard lock(m_lock);
    HRESULT result = S_OK;
    for (ULONG i = 0; i < count; ++i) {
        const std::size_t index = m_values.find(nameOf(properties[i]));
        HRESULT hr = S_OK;
        if (index < m_values.specs().size()) {
            OptionToVariant(m_values.specs()[index], m_values.at(index), values[i]);
        } else {
            values[i] = VARIANT{};
            hr = result = WINCODEC_ERR_PROPERTYNOTFOUND;
        }
        if (errors) errors[i] = hr;
    }
    return result;
}

HRESULT PropertyBag::Write(ULONG count, PROPBAG2* properties, VARIANT* values) noexcept {
    if (count && (!properties || !values)) return E_INVALIDARG;
    std::lock_guard lock(m_lock);
    OptionValues next = m_values;
    for (ULONG i = 0; i < count; ++i) {
        if (!properties[i].pstrName) return E_INVALIDARG;
        const std::size_t index = next.find(nameOf(properties[i]));
        if (index == next.specs().size()) continue;
        double value = 0;
        if (const HRESULT hr = CoerceOption(next.specs()[index], values[i], value); hr < 0) return hr;
        next.set(index, value);
    }
    m_values = std::move(next);
    return S_OK;
}

HRESULT PropertyBag::CountProperties(ULONG* count) noexcept {
    if (!count) return E_INVALIDARG;
    *count = static_cast<ULONG>(m_values.specs().size());
    return S_OK;
}

HRESULT PropertyBag::GetPropertyInfo(ULONG first, ULONG count, PROPBAG2* properties, ULONG* fetched) noexcept {
    if (!properties || !fetched) return E_INVALIDARG;
    *fetched = 0;
    const auto specs = m_values.specs();
    if (first >= specs.size()) return E_INVALIDARG;
    const ULONG n = std::min<ULONG>(count, static_cast<ULONG>(specs.size() - first));
    for (ULONG i = 0; i < n; ++i) {
        const OptionSpec& s = specs[first + i];
        auto* name = static_cast<char16_t*>(CoTaskMemAlloc((s.name.size() + 1) * sizeof(char16_t)));
        if (!name) {
            for (ULONG j = 0; j < i; ++j) CoTaskMemFree(properties[j].pstrName);
            return E_OUTOFMEMORY;
        }
        std::memcpy(name, s.name.data(), s.name.size() * sizeof(char16_t));
        name[s.name.size()] = u'\0';
        properties[i] = PROPBAG2{PROPBAG2_TYPE_DATA, s.type, 0, 0, name, {}};
    }
    *fetched = n;
    return S_OK;
}

HRESULT PropertyBag::LoadObject(LPCOLESTR, DWORD, rt::abi::IUnknown*, IErrorLog*) noexcept { return E_NOTIMPL; }

HRESULT ReadOptions(IPropertyBag2* bag, OptionValues& values) noexcept {
    if (!bag) return S_OK;
    for (std::size_t i = 0; i < values.specs().size(); ++i) {
        const OptionSpec& option = values.specs()[i];
        char16_t name[64] = {};
        std::memcpy(name, option.name.data(), std::min<std::size_t>(option.name.size(), 63) * sizeof(char16_t));
        PROPBAG2 property{PROPBAG2_TYPE_DATA, option.type, 0, 0, name, {}};
        VARIANT value{};
        HRESULT error = S_OK;
        if (bag->Read(1, &property, nullptr, &value, &error) < 0 || error < 0) {
            VariantClear(&value);
            continue;
        }
        double number = 0;
        const HRESULT hr = CoerceOption(option, value, number);
        VariantClear(&value);
        if (hr < 0) return hr;
        values.set(i, number);
    }
    return S_OK;
}

}  // namespace imaging::encoders
