#pragma once
// The HRESULT an action fails with, or S_OK.
#include <functional>

#include "platform/runtime/error.h"

inline HRESULT HResultOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const rt::hresult_error& e) {
        return e.code();
    }
    return S_OK;
}
