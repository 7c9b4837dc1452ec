#pragma once
// Failures as exceptions inside, HRESULTs plus per-thread error information at the ABI.
#include <cstdint>
#include <exception>
#include <source_location>
#include <string>

#include "platform/runtime/api.h"
#include "platform/runtime/com_ptr.h"
#include "platform/runtime/hstring.h"
#include "platform/runtime/system_message.h"

namespace rt {

// Where a failure was raised.
struct error_origin {
    const char* file = "";
    std::uint32_t line = 0;
    const char* function = "";

    static constexpr error_origin here(std::source_location at = std::source_location::current()) noexcept {
        return {at.file_name(), at.line(), at.function_name()};
    }
};

class RT_API hresult_error : public std::exception {
public:
    explicit hresult_error(HRESULT code, error_origin origin = error_origin::here());
    hresult_error(HRESULT code, hstring message, error_origin origin = error_origin::here());

    [[nodiscard]] HRESULT code() const noexcept { return m_code; }
    // The message left with the failure, else the system's text for the code.
    hstring message() const { return m_message.empty() ? to_hstring(system_message(m_code)) : m_message; }
    const error_origin& origin() const noexcept { return m_origin; }
    const char* what() const noexcept override { return m_what.c_str(); }

private:
    friend HRESULT to_hresult() noexcept;  // hands on the message as left, not the system's text

    HRESULT m_code;
    hstring m_message;
    error_origin m_origin;
    std::string m_what;
};

[[noreturn]] RT_API void throw_hresult(HRESULT code, hstring message = {}, error_origin origin = error_origin::here());

// Raises a failed ABI result, taking its message from the thread's error information when that
// information belongs to this failure.
[[noreturn]] RT_API void throw_failed(HRESULT code, error_origin origin);

inline void check_hresult(HRESULT code, error_origin origin = error_origin::here()) {
    if (code < 0) throw_failed(code, origin);
}

template <typename T>
void check_pointer(const T* p, error_origin origin = error_origin::here()) {
    if (!p) throw_hresult(E_POINTER, {}, origin);
}

// Translates the exception being handled into an HRESULT and records its message and origin as
// the thread's error information. Call only from inside a catch block.
[[nodiscard]] RT_API HRESULT to_hresult() noexcept;

// Records a failure as the thread's error information without raising it.
RT_API void originate_error(HRESULT code, const hstring& message, const error_origin& origin) noexcept;

namespace abi {

// Error information, with strings as runtime strings.
struct IErrorInfo : IUnknown {
    static constexpr guid iid{"1CF2B120-547D-101B-8E65-08002B2BA53B"};
    virtual HRESULT GetGUID(guid* id) noexcept = 0;
    virtual HRESULT GetSource(HSTRING* source) noexcept = 0;
    virtual HRESULT GetDescription(HSTRING* description) noexcept = 0;
    virtual HRESULT GetHelpFile(HSTRING* helpFile) noexcept = 0;
    virtual HRESULT GetHelpContext(std::uint32_t* helpContext) noexcept = 0;
};

struct IRestrictedErrorInfo : IUnknown {
    static constexpr guid iid{"82BA7092-4C88-427D-A7BC-16DD93FEB67E"};
    virtual HRESULT GetErrorDetails(HSTRING* description, HRESULT* error, HSTRING* restrictedDescription,
                                    HSTRING* capabilitySid) noexcept = 0;
    virtual HRESULT GetReference(HSTRING* reference) noexcept = 0;
};

// Where the failure was raised: source file, line and function.
struct IErrorOrigin : IUnknown {
    static constexpr guid iid{"6C1B4E0A-3D52-4B7E-9F2A-0E1D5C7A9B31"};
    virtual HRESULT GetOrigin(HSTRING* file, std::uint32_t* line, HSTRING* function) noexcept = 0;
};

}  // namespace abi
}  // namespace rt

extern "C" {
// The thread's error information: set replaces it, get hands it over and clears it.
RT_API HRESULT SetErrorInfo(std::uint32_t reserved, rt::abi::IErrorInfo* info) noexcept;
RT_API HRESULT GetErrorInfo(std::uint32_t reserved, rt::abi::IErrorInfo** info) noexcept;
RT_API HRESULT GetRestrictedErrorInfo(rt::abi::IRestrictedErrorInfo** info) noexcept;
RT_API void* CoTaskMemAlloc(std::size_t size) noexcept;
RT_API void CoTaskMemFree(void* memory) noexcept;
}
