#pragma once
// The usual shape of a getter at the ABI: E_INVALIDARG for a null out-parameter, else the value.
#include "platform/runtime/hresult.h"

namespace imaging::wic {

template <typename T, typename V>
[[nodiscard]] HRESULT give(T* out, const V& value) noexcept {
    if (!out) return E_INVALIDARG;
    *out = static_cast<T>(value);
    return S_OK;
}

template <typename T, typename V>
[[nodiscard]] HRESULT give(T* first, T* second, const V& a, const V& b) noexcept {
    if (!first || !second) return E_INVALIDARG;
    *first = static_cast<T>(a);
    *second = static_cast<T>(b);
    return S_OK;
}

}  // namespace imaging::wic
