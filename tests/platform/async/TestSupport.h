#pragma once
#include "platform/runtime/error.h"

// The HRESULT a call fails with, or S_OK.
template <typename F>
HRESULT code_of(F&& call) {
    try {
        call();
    } catch (const rt::hresult_error& e) {
        return e.code();
    }
    return S_OK;
}
