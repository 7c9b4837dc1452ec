#pragma once
// Result codes of the runtime, with the platform's numeric values (listed in hresult_list.h).
#include <cstdint>

#include "platform/runtime/hresult_list.h"

using HRESULT = std::int32_t;

namespace rt {

[[nodiscard]] constexpr HRESULT make_hresult(std::uint32_t value) noexcept { return static_cast<HRESULT>(value); }

constexpr bool succeeded(HRESULT hr) noexcept { return hr >= 0; }
constexpr bool failed(HRESULT hr) noexcept { return hr < 0; }

}  // namespace rt

#define ORV_HRESULT_CONSTANT(name, value, text) inline constexpr HRESULT name = rt::make_hresult(value);
ORV_HRESULT_LIST(ORV_HRESULT_CONSTANT)
#undef ORV_HRESULT_CONSTANT

// Imaging component names for the general codes.
inline constexpr HRESULT WINCODEC_ERR_GENERIC_ERROR = E_FAIL;
inline constexpr HRESULT WINCODEC_ERR_INVALIDPARAMETER = E_INVALIDARG;
inline constexpr HRESULT WINCODEC_ERR_OUTOFMEMORY = E_OUTOFMEMORY;
inline constexpr HRESULT WINCODEC_ERR_NOTIMPLEMENTED = E_NOTIMPL;
inline constexpr HRESULT WINCODEC_ERR_ABORTED = E_ABORT;
inline constexpr HRESULT WINCODEC_ERR_ACCESSDENIED = E_ACCESSDENIED;
