#pragma once
// An owned PROPVARIANT: metadata item ids and values as the platform types them.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/runtime/propvariant.h"

namespace imaging::metadata {

class PropValue {
public:
    PropValue() noexcept : m_value{} {}
    // Takes over what value owns.
    explicit PropValue(const PROPVARIANT& value) noexcept : m_value(value) {}
    PropValue(const PropValue& other);
    PropValue(PropValue&& other) noexcept : m_value(other.m_value) { other.m_value = PROPVARIANT{}; }
    PropValue& operator=(PropValue other) noexcept {
        std::swap(m_value, other.m_value);
        return *this;
    }
    ~PropValue() { PropVariantClear(&m_value); }

    static PropValue ui1(std::uint8_t v);
    static PropValue ui2(std::uint16_t v);
    static PropValue ui4(std::uint32_t v);
    static PropValue ui8(std::uint64_t v);
    static PropValue i1(std::int8_t v);
    static PropValue i2(std::int16_t v);
    static PropValue i4(std::int32_t v);
    static PropValue i8(std::int64_t v);
    static PropValue r4(float v);
    static PropValue r8(double v);
    static PropValue boolean(bool v);
    static PropValue ansi(std::string_view text);     // VT_LPSTR
    static PropValue wide(std::u16string_view text);  // VT_LPWSTR
    static PropValue blob(std::span<const std::uint8_t> bytes);
    static PropValue ansiVector(std::span<const std::string> texts);     // VT_VECTOR | VT_LPSTR
    static PropValue wideVector(std::span<const std::u16string> texts);  // VT_VECTOR | VT_LPWSTR
    static PropValue guid(const rt::guid& value);                        // VT_CLSID
    static PropValue unknown(rt::abi::IUnknown* object);                 // adds a reference
    // VT_VECTOR | elementType over elements of a plain numeric type.
    static PropValue vector(VARTYPE elementType, const void* elements, std::uint32_t count, std::size_t elementSize);
    static PropValue bytes(std::span<const std::uint8_t> bytes) {
        return vector(VT_UI1, bytes.data(), std::uint32_t(bytes.size()), 1);
    }

    VARTYPE type() const noexcept { return m_value.vt; }
    bool empty() const noexcept { return m_value.vt == VT_EMPTY; }
    const PROPVARIANT& get() const noexcept { return m_value; }
    // A copy the caller owns (E_OUTOFMEMORY on failure).
    [[nodiscard]] HRESULT copyTo(PROPVARIANT* out) const noexcept { return PropVariantCopy(out, &m_value); }

    // Same type and value; names (VT_LPWSTR) compare ignoring ASCII case, as queries do.
    bool matches(const PropValue& other) const noexcept;

private:
    PROPVARIANT m_value;
};

}  // namespace imaging::metadata
