/*
 * Offers C functions over a raw handle and a class that owns one reference to such a handle.
 * Copying the class shares the characters by taking another reference, moving hands the handle
 * over and leaves the source empty, and destruction releases it. Comparisons and conversions to a
 * view read the text in place, so a view must not outlive the last reference to its string.
 */
#pragma once
// The runtime's immutable, reference-counted UTF-16 string. A null handle is the empty string.
#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/runtime/api.h"
#include "platform/runtime/hresult.h"

struct HSTRING__;
using HSTRING = HSTRING__*;

extern "C" {
// On success the caller owns one reference, to be given back with WindowsDeleteString. A null
// source is accepted only with length 0.
RT_API HRESULT WindowsCreateString(const char16_t* source, std::uint32_t length, HSTRING* string) noexcept;
RT_API HRESULT WindowsDeleteString(HSTRING string) noexcept;
RT_API HRESULT WindowsDuplicateString(HSTRING string, HSTRING* newString) noexcept;
RT_API std::uint32_t WindowsGetStringLen(HSTRING string) noexcept;
// The pointer is borrowed and lasts only while a reference is held; length may be null.
RT_API const char16_t* WindowsGetStringRawBuffer(HSTRING string, std::uint32_t* length) noexcept;
}

namespace rt {

class RT_API hstring {
public:
    hstring() noexcept = default;
    hstring(std::u16string_view text);
    // Measures up to the first null character, so text must not be null; use the view constructor
    // to keep embedded nulls.
    hstring(const char16_t* text) : hstring(std::u16string_view(text)) {}
    hstring(const std::u16string& text) : hstring(std::u16string_view(text)) {}
    hstring(const hstring& other) noexcept;
    hstring(hstring&& other) noexcept : m_handle(other.m_handle) { other.m_handle = nullptr; }
    hstring& operator=(const hstring& other) noexcept;
    hstring& operator=(hstring&& other) noexcept;
    ~hstring() { WindowsDeleteString(m_handle); }

    const char16_t* c_str() const noexcept { return WindowsGetStringRawBuffer(m_handle, nullptr); }
    const char16_t* data() const noexcept { return c_str(); }
    std::uint32_t size() const noexcept { return WindowsGetStringLen(m_handle); }
    // Testing the handle suffices because WindowsCreateString returns null for length 0.
    bool empty() const noexcept { return m_handle == nullptr; }
    void clear() noexcept { *this = hstring(); }

    std::u16string_view view() const noexcept { return {c_str(), size()}; }
    operator std::u16string_view() const noexcept { return view(); }

    friend bool operator==(const hstring& a, const hstring& b) noexcept { return a.view() == b.view(); }
    friend bool operator==(const hstring& a, std::u16string_view b) noexcept { return a.view() == b; }
    friend bool operator==(const hstring& a, const char16_t* b) noexcept { return a.view() == std::u16string_view(b); }
    friend std::strong_ordering operator<=>(const hstring& a, const hstring& b) noexcept { return a.view() <=> b.view(); }

    // The ABI handle, still owned by this object.
    HSTRING handle() const noexcept { return m_handle; }
    // Gives up ownership of the handle.
    HSTRING detach() noexcept {
        // The caller must now release the returned reference, since the destructor will see only
        // null.
        HSTRING h = m_handle;
        m_handle = nullptr;
        return h;
    }
    // Takes ownership of a handle.
    static hstring attach(HSTRING handle) noexcept {
        hstring s;
        // Adds no reference: the one the caller held now belongs to the result.
        s.m_handle = handle;
        return s;
    }
    // Out-parameter form for ABI calls: releases the current value.
    HSTRING* put() noexcept {
        // The C functions overwrite the slot without releasing what it held, so the old reference
        // has to go first.
        clear();
        return &m_handle;
    }

private:
    HSTRING m_handle{};
};

// Holds only while the handle is the sole data member and the class has no virtual functions.
static_assert(sizeof(hstring) == sizeof(HSTRING), "the projection reinterprets ABI handles as hstring");

// UTF-8 to UTF-16; invalid sequences become U+FFFD.
RT_API std::u16string utf8_to_utf16(std::string_view text);
// UTF-16 to UTF-8; unpaired surrogates become U+FFFD.
RT_API std::string utf16_to_utf8(std::u16string_view text);

inline hstring to_hstring(std::string_view utf8) { return hstring(utf8_to_utf16(utf8)); }
inline std::string to_string(std::u16string_view text) { return utf16_to_utf8(text); }

}  // namespace rt
