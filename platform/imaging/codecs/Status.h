#pragma once
// Outcome of a codec call: an HRESULT and the message of the place that failed first.
#include <string>
#include <utility>

#include "platform/runtime/hresult.h"

namespace imaging::codecs {

class Status {
public:
    Status() = default;
    Status(HRESULT code, std::string message) : code_(code), message_(std::move(message)) {}

    static Status ok() { return {}; }

    bool isOk() const { return rt::succeeded(code_); }
    HRESULT code() const { return code_; }
    const std::string& message() const { return message_; }

private:
    HRESULT code_ = S_OK;
    std::string message_;
};

}  // namespace imaging::codecs

// Propagates a failed Status unchanged, so the innermost message survives.
#define CODEC_RETURN_IF_FAILED(expr)                \
    do {                                            \
        ::imaging::codecs::Status codecStatus_ = (expr); \
        if (!codecStatus_.isOk()) return codecStatus_;   \
    } while (0)
