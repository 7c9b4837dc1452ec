#pragma once
// The platform's contract for strings copied out into caller buffers: *actual is the length with
// its terminator; a null buffer only asks for it; a buffer too short fails as insufficient.
#include <algorithm>
#include <string_view>

#include "platform/runtime/hresult.h"
#include "platform/runtime/wintypes.h"

namespace imaging::wic {

[[nodiscard]] inline HRESULT copyWideString(std::u16string_view text, UINT count, WCHAR* buffer,
                                            UINT* actual) noexcept {
    if (!actual || (count && !buffer)) return E_INVALIDARG;
    const auto needed = static_cast<UINT>(text.size() + 1);
    *actual = needed;
    if (!buffer) return S_OK;
    if (count < needed) return WINCODEC_ERR_INSUFFICIENTBUFFER;
    std::copy(text.begin(), text.end(), buffer);
    buffer[text.size()] = u'\0';
    return S_OK;
}

}  // namespace imaging::wic
