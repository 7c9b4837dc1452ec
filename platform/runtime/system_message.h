#pragma once
// The system's text for a result code, as its message lookup (FormatMessage) gives it.
#include <string_view>

#include "platform/runtime/api.h"
#include "platform/runtime/hresult.h"

namespace rt {

// Empty for a code the system has no text for.
RT_API std::string_view system_message(HRESULT code) noexcept;

}  // namespace rt
