#pragma once
// Outcome of a codec call: an HRESULT and the message of the place that failed first.
#include <string>
#include <utility>

#include "platform/runtime/hresult.h"

namespace imaging::codecs {

class [[nodiscard]] Status {
public:
    Status() = default;
    Status(HRESULT code, std::string message) : m_code(code), m_message(std::move(message)) {}

    static Status ok() { return {}; }

    bool isOk() const { return rt::succeeded(m_code); }
    [[nodiscard]] HRESULT code() const { return m_code; }
    const std::string& message() const { return m_message; }

private:
    HRESULT m_code = S_OK;
    std::string m_message;
};

}  // namespace imaging::codecs

// Propagates a failed Status unchanged, so the innermost message survives.
#define CODEC_RETURN_IF_FAILED(expr)                     \
    do {                                                 \
        ::imaging::codecs::Status codecStatus_ = (expr); \
        if (!codecStatus_.isOk()) return codecStatus_;   \
    } while (0)
