/*
 * Holds an identifier as four plain fields that can be built from numbers or parsed from text, at
 * compile time too. Parsing checks the length and dashes first, then reads each field at a fixed
 * offset. Equality compares fields and works in constant expressions, while ordering compares raw
 * bytes and runs only at run time.
 */
#pragma once
// The 128-bit identifier of interfaces and classes, in the platform's memory layout.
#include <array>
#include <compare>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/runtime/api.h"

namespace rt {

struct guid {
    std::uint32_t Data1{};
    std::uint16_t Data2{};
    std::uint16_t Data3{};
    std::uint8_t Data4[8]{};

    constexpr guid() noexcept = default;
    constexpr guid(std::uint32_t d1, std::uint16_t d2, std::uint16_t d3, const std::array<std::uint8_t, 8>& d4) noexcept
        : Data1(d1), Data2(d2), Data3(d3), Data4{d4[0], d4[1], d4[2], d4[3], d4[4], d4[5], d4[6], d4[7]} {}

    // Parses "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX", with or without braces; a malformed
    // literal is a compile error when used in a constant expression.
    explicit constexpr guid(std::string_view text) : guid(parse(text)) {}

    friend constexpr bool operator==(const guid& a, const guid& b) noexcept {
        if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
        for (int i = 0; i < 8; ++i)
            if (a.Data4[i] != b.Data4[i]) return false;
        return true;
    }

    // Registries order keys by comparing the 16 bytes in memory order.
    friend bool operator<(const guid& a, const guid& b) noexcept { return std::memcmp(&a, &b, sizeof(guid)) < 0; }

    // Upper-case, braced: "{C5E372E9-1DF9-4453-86B9-E0BCC6F38EE5}".
    RT_API std::string to_string() const;

private:
    // The thrown literal is not a std::exception, so at run time to_hresult reports it as E_FAIL
    // without text.
    static constexpr std::uint32_t hex(char c) {
        if (c >= '0' && c <= '9') return static_cast<std::uint32_t>(c - '0');
        if (c >= 'a' && c <= 'f') return static_cast<std::uint32_t>(c - 'a' + 10);
        if (c >= 'A' && c <= 'F') return static_cast<std::uint32_t>(c - 'A' + 10);
        throw "invalid hexadecimal digit in guid";
    }
    // Each digit shifts the value by four bits: "1CF2" gives 0x1CF2. The caller must ensure that
    // at + digits lies within s.
    static constexpr std::uint32_t field(std::string_view s, std::size_t at, std::size_t digits) {
        std::uint32_t v = 0;
        for (std::size_t i = 0; i < digits; ++i) v = (v << 4) | hex(s[at + i]);
        return v;
    }
    static constexpr guid parse(std::string_view s) {
        if (s.size() == 38 && s.front() == '{' && s.back() == '}') s = s.substr(1, 36);
        // The size test comes first so that the indexing after it stays in range.
        if (s.size() != 36 || s[8] != '-' || s[13] != '-' || s[18] != '-' || s[23] != '-') throw "malformed guid";
        std::array<std::uint8_t, 8> d4{static_cast<std::uint8_t>(field(s, 19, 2)), static_cast<std::uint8_t>(field(s, 21, 2))};
        // The last group supplies six bytes, from offsets 24, 26 and so on to 34.
        for (std::size_t i = 0; i < 6; ++i) d4[2 + i] = static_cast<std::uint8_t>(field(s, 24 + 2 * i, 2));
        return guid(field(s, 0, 8), static_cast<std::uint16_t>(field(s, 9, 4)), static_cast<std::uint16_t>(field(s, 14, 4)), d4);
    }
};

// 4 + 2 + 2 + 8 bytes leave no padding, which the memcmp in operator< would otherwise read.
static_assert(sizeof(guid) == 16);

}  // namespace rt

using GUID = rt::guid;
using IID = rt::guid;
using CLSID = rt::guid;
