/*
 * Keeps each non-empty string in one heap block that holds a reference count, a length and the
 * characters, and converts text between UTF-8 and UTF-16. Creating a string starts the count at
 * one, duplicating adds one, and deleting frees the block when the last reference goes.
 * Zero-length text never allocates, and the functions that take a handle accept null. The hstring
 * members manage their single reference through these same functions.
 */
#include "platform/runtime/hstring.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

struct HSTRING__ {
    std::atomic<std::uint32_t> references;
    std::uint32_t length;
    char16_t text[1];  // length + 1 units, null-terminated
};

namespace {

// Gives null handles a terminated buffer, so readers never receive a null pointer.
const char16_t empty_text[1] = {0};

}  // namespace

extern "C" {

HRESULT WindowsCreateString(const char16_t* source, std::uint32_t length, HSTRING* string) noexcept {
    if (!string) return E_INVALIDARG;
    *string = nullptr;
    if (length == 0) return S_OK;
    if (!source) return E_POINTER;
    // The characters run past the declared one-element array into the same block. With 4-byte
    // count and length fields, 5 units need 8 + (5 + 1) * 2 = 20 bytes.
    const std::size_t bytes = offsetof(HSTRING__, text) + (static_cast<std::size_t>(length) + 1) * sizeof(char16_t);
    void* memory = std::malloc(bytes);
    if (!memory) return E_OUTOFMEMORY;
    auto* header = new (memory) HSTRING__{{1}, length, {0}};
    std::memcpy(header->text, source, length * sizeof(char16_t));
    header->text[length] = 0;
    *string = header;
    return S_OK;
}

HRESULT WindowsDeleteString(HSTRING string) noexcept {
    // Acquire-release ordering makes other threads' use of the block finish before the last owner
    // frees it.
    if (string && string->references.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        // The header was built by placement new in malloc memory, so it is destroyed by hand and
        // then freed.
        string->~HSTRING__();
        std::free(string);
    }
    return S_OK;
}

HRESULT WindowsDuplicateString(HSTRING string, HSTRING* newString) noexcept {
    if (!newString) return E_INVALIDARG;
    // Relaxed is enough: the caller already holds a reference, so the count cannot reach zero
    // meanwhile.
    if (string) string->references.fetch_add(1, std::memory_order_relaxed);
    *newString = string;
    return S_OK;
}

std::uint32_t WindowsGetStringLen(HSTRING string) noexcept { return string ? string->length : 0; }

const char16_t* WindowsGetStringRawBuffer(HSTRING string, std::uint32_t* length) noexcept {
    if (length) *length = string ? string->length : 0;
    return string ? string->text : empty_text;
}

}  // extern "C"

namespace rt {

hstring::hstring(std::u16string_view text) {
    // Checked before the cast, which would otherwise cut a length of 0x100000005 down to 5.
    if (text.size() > UINT32_MAX) throw std::bad_alloc();
    if (WindowsCreateString(text.data(), static_cast<std::uint32_t>(text.size()), &m_handle) == E_OUTOFMEMORY)
        throw std::bad_alloc();
}

hstring::hstring(const hstring& other) noexcept { WindowsDuplicateString(other.m_handle, &m_handle); }

hstring& hstring::operator=(const hstring& other) noexcept {
    if (this != &other) {
        HSTRING copy{};
        WindowsDuplicateString(other.m_handle, &copy);
        WindowsDeleteString(m_handle);
        m_handle = copy;
    }
    return *this;
}

hstring& hstring::operator=(hstring&& other) noexcept {
    // Without this check, moving a string onto itself would release its text and end with a null
    // handle.
    if (this != &other) {
        WindowsDeleteString(m_handle);
        m_handle = other.m_handle;
        other.m_handle = nullptr;
    }
    return *this;
}

std::u16string utf8_to_utf16(std::string_view text) {
    std::u16string out;
    // One unit per byte is an upper bound, since even four bytes yield only two units.
    out.reserve(text.size());
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        const unsigned char c = s[i];
        if (c < 0x80) {
            out.push_back(c);
            ++i;
            continue;
        }
        // Length and bounds of a well-formed sequence starting with c (Unicode table 3-7).
        int extra = 0;
        char32_t cp = 0;
        // Only the first continuation byte has narrower bounds. They shut out overlong forms
        // (after E0 and F0), surrogates (after ED) and values above 0x10FFFF (after F4).
        unsigned char lo = 0x80, hi = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) { extra = 1; cp = c & 0x1F; }
        else if (c >= 0xE0 && c <= 0xEF) { extra = 2; cp = c & 0x0F; if (c == 0xE0) lo = 0xA0; if (c == 0xED) hi = 0x9F; }
        else if (c >= 0xF0 && c <= 0xF4) { extra = 3; cp = c & 0x07; if (c == 0xF0) lo = 0x90; if (c == 0xF4) hi = 0x8F; }
        else { out.push_back(0xFFFD); ++i; continue; }
        std::size_t j = i + 1;
        bool ok = true;
        for (int k = 0; k < extra; ++k, ++j) {
            const unsigned char b = j < n ? s[j] : 0;
            const unsigned char min = k == 0 ? lo : 0x80, max = k == 0 ? hi : 0xBF;
            if (j >= n || b < min || b > max) { ok = false; break; }
            cp = (cp << 6) | (b & 0x3F);
        }
        if (!ok) {
            // A maximal invalid prefix becomes one replacement character.
            out.push_back(0xFFFD);
            // The offending byte is not consumed, so it is decoded afresh: E2 82 41 gives U+FFFD
            // and then 'A'.
            i = j;
            continue;
        }
        if (cp >= 0x10000) {
            // U+1F600 leaves 0xF600, whose upper bits 0x3D give D83D and whose low ten bits 0x200
            // give DE00.
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
        i = j;
    }
    return out;
}

std::string utf16_to_utf8(std::u16string_view text) {
    std::string out;
    // A lower bound: a unit can take up to three bytes, so the string may still grow.
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t cp = text[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            // Only this one unit is replaced; the unit after it is examined on its own in the next
            // pass.
            cp = 0xFFFD;
        }
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            // U+20AC splits into 2, 2 and 0x2C, giving E2 82 AC.
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

}  // namespace rt
