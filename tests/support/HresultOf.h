#pragma once
// What a call raised through the projection: its HRESULT, or its HRESULT with the message.
// A call that returns counts as S_OK, so one expectation checks both that it failed and how.
#include "platform/runtime/error.h"

template <typename F>
[[nodiscard]] HRESULT CodeOf(F&& call) {
    try {
        call();
    } catch (const rt::hresult_error& e) {
        return e.code();
    }
    return S_OK;
}

struct Failure {
    HRESULT code = S_OK;
    rt::hstring message;
};

template <typename F>
Failure FailureOf(F&& call) {
    try {
        call();
    } catch (const rt::hresult_error& e) {
        return {e.code(), e.message()};
    }
    return {};
}
