/*
 * Carries failures between C++ exceptions and HRESULTs, keeping their details in a per-thread
 * slot. On the way out, to_hresult maps the exception being handled to a code, and originate_error
 * stores an error_info with its message and origin. On the way in, throw_failed takes that object
 * and throws an hresult_error, using the recorded message if the codes agree. Reading the slot
 * empties it, so the details reach only the first reader.
 */
#include "platform/runtime/error.h"

#include <cstdlib>
#include <new>
#include <stdexcept>

#include "platform/runtime/implements.h"

namespace rt {
namespace {

// Nothing changes after construction, and the origin's C strings are converted up front, so the
// noexcept getters only have to duplicate strings.
class error_info : public implements<error_info, abi::IErrorInfo, abi::IRestrictedErrorInfo, abi::IErrorOrigin> {
public:
    error_info(HRESULT code, hstring message, const error_origin& origin)
        : m_code(code),
          m_message(std::move(message)),
          m_file(to_hstring(origin.file)),
          m_line(origin.line),
          m_function(to_hstring(origin.function)) {}

    HRESULT GetGUID(guid* id) noexcept override {
        if (!id) return E_POINTER;
        *id = guid{};
        return S_OK;
    }
    HRESULT GetSource(HSTRING* source) noexcept override { return copy(m_function, source); }
    HRESULT GetDescription(HSTRING* description) noexcept override { return copy(m_message, description); }
    HRESULT GetHelpFile(HSTRING* helpFile) noexcept override { return copy({}, helpFile); }
    HRESULT GetHelpContext(std::uint32_t* helpContext) noexcept override {
        if (!helpContext) return E_POINTER;
        *helpContext = 0;
        return S_OK;
    }
    HRESULT GetErrorDetails(HSTRING* description, HRESULT* error, HSTRING* restrictedDescription,
                            HSTRING* capabilitySid) noexcept override {
        // The code is the one required output, checked before anything is written.
        if (!error) return E_POINTER;
        *error = m_code;
        // Each string is optional: a null out parameter is skipped, and duplicating cannot fail.
        (void)copy(m_message, description);
        (void)copy(m_message, restrictedDescription);
        (void)copy({}, capabilitySid);
        return S_OK;
    }
    HRESULT GetReference(HSTRING* reference) noexcept override { return copy({}, reference); }
    HRESULT GetOrigin(HSTRING* file, std::uint32_t* line, HSTRING* function) noexcept override {
        if (line) *line = m_line;
        (void)copy(m_file, file);  // optional, as in GetErrorDetails
        return copy(m_function, function);
    }

private:
    // The caller owns the duplicated string and must delete it.
    [[nodiscard]] static HRESULT copy(const hstring& value, HSTRING* out) noexcept {
        if (!out) return E_POINTER;
        return WindowsDuplicateString(value.handle(), out);
    }

    HRESULT m_code;
    hstring m_message;
    hstring m_file;
    std::uint32_t m_line;
    hstring m_function;
};

thread_local com_ptr<abi::IErrorInfo> t_error_info;

// Conversion can throw, and an exception escaping the noexcept to_hresult would end the process,
// so the text is given up instead.
hstring text_of(const std::exception& e) noexcept {
    try {
        return to_hstring(e.what());
    } catch (...) {
        return {};
    }
}

}  // namespace

hresult_error::hresult_error(HRESULT code, error_origin origin) : hresult_error(code, hstring(), origin) {}

hresult_error::hresult_error(HRESULT code, hstring message, error_origin origin)
    : m_code(code), m_message(std::move(message)), m_origin(origin) {
    // Ten characters and the terminator fit. E_FAIL with the message "disk" gives a what() of
    // "0x80004005 disk".
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "0x%08X", static_cast<unsigned>(code));
    m_what = buffer;
    if (!m_message.empty()) m_what += " " + to_string(m_message);
}

void throw_hresult(HRESULT code, hstring message, error_origin origin) {
    // The origin is dropped here; to_hresult later turns bad_alloc back into E_OUTOFMEMORY. With a
    // message, the failure stays an hresult_error so that the text survives.
    if (code == E_OUTOFMEMORY && message.empty()) throw std::bad_alloc();
    throw hresult_error(code, std::move(message), origin);
}

void throw_failed(HRESULT code, error_origin origin) {
    hstring message;
    com_ptr<abi::IErrorInfo> info;
    // This empties the slot even when the record turns out to belong to another failure.
    if (GetErrorInfo(0, info.put()) == S_OK && info) {
        if (auto restricted = info.try_as<abi::IRestrictedErrorInfo>()) {
            HRESULT recorded = S_OK;
            hstring description, restrictedDescription, sid;
            restricted->GetErrorDetails(description.put(), &recorded, restrictedDescription.put(), sid.put());
            // An E_BOUNDS record left on the thread must not describe an E_FAIL result. The
            // message then stays empty and message() falls back to the system's text.
            if (recorded == code) message = restrictedDescription;
        }
    }
    throw hresult_error(code, std::move(message), origin);
}

void originate_error(HRESULT code, const hstring& message, const error_origin& origin) noexcept {
    try {
        auto info = make_self<error_info>(code, message, origin);
        SetErrorInfo(0, info.get());
    } catch (...) {
        // With no new record to store, clear the slot so that an older failure is not taken for
        // this one.
        SetErrorInfo(0, nullptr);
    }
}

HRESULT to_hresult() noexcept {
    try {
        // Rethrows to sort the exception by type. The handlers for derived types must stay ahead
        // of std::exception, which would otherwise catch them. With no exception being handled,
        // this statement terminates the process.
        throw;
    } catch (const hresult_error& e) {
        originate_error(e.code(), e.m_message, e.origin());
        return e.code();
    } catch (const std::bad_alloc&) {
        originate_error(E_OUTOFMEMORY, {}, {});
        return E_OUTOFMEMORY;
    } catch (const std::out_of_range& e) {
        originate_error(E_BOUNDS, text_of(e), {});
        return E_BOUNDS;
    } catch (const std::invalid_argument& e) {
        originate_error(E_INVALIDARG, text_of(e), {});
        return E_INVALIDARG;
    } catch (const std::exception& e) {
        originate_error(E_FAIL, text_of(e), {});
        return E_FAIL;
    } catch (...) {
        originate_error(E_FAIL, {}, {});
        return E_FAIL;
    }
}

}  // namespace rt

extern "C" {

HRESULT SetErrorInfo(std::uint32_t, rt::abi::IErrorInfo* info) noexcept {
    rt::t_error_info = rt::com_ptr<rt::abi::IErrorInfo>(info);
    return S_OK;
}

HRESULT GetErrorInfo(std::uint32_t, rt::abi::IErrorInfo** info) noexcept {
    if (!info) return E_POINTER;
    *info = rt::t_error_info.detach();
    return *info ? S_OK : S_FALSE;
}

HRESULT GetRestrictedErrorInfo(rt::abi::IRestrictedErrorInfo** info) noexcept {
    if (!info) return E_POINTER;
    *info = nullptr;
    // Going through GetErrorInfo empties the slot here too, even if the object lacks the
    // restricted interface and the result is S_FALSE.
    rt::com_ptr<rt::abi::IErrorInfo> current;
    GetErrorInfo(0, current.put());
    if (!current) return S_FALSE;
    *info = current.try_as<rt::abi::IRestrictedErrorInfo>().detach();
    return *info ? S_OK : S_FALSE;
}

// malloc(0) may return null, so at least one byte is requested and null means only that memory ran
// out.
void* CoTaskMemAlloc(std::size_t size) noexcept { return std::malloc(size ? size : 1); }

void CoTaskMemFree(void* memory) noexcept { std::free(memory); }

}  // extern "C"
