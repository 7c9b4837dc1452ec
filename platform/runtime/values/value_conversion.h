#pragma once
// The types a property value can hold, and the conversions its getters make.
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "platform/runtime/Windows.Foundation.Values.g.h"

namespace rt::values {

using Windows::Foundation::PropertyType;

// The property type of a scalar of type T.
template <typename T>
constexpr PropertyType scalar_type() {
    using namespace Windows::Foundation;
    if constexpr (std::is_same_v<T, std::uint8_t>) return PropertyType::UInt8;
    else if constexpr (std::is_same_v<T, std::int16_t>) return PropertyType::Int16;
    else if constexpr (std::is_same_v<T, std::uint16_t>) return PropertyType::UInt16;
    else if constexpr (std::is_same_v<T, std::int32_t>) return PropertyType::Int32;
    else if constexpr (std::is_same_v<T, std::uint32_t>) return PropertyType::UInt32;
    else if constexpr (std::is_same_v<T, std::int64_t>) return PropertyType::Int64;
    else if constexpr (std::is_same_v<T, std::uint64_t>) return PropertyType::UInt64;
    else if constexpr (std::is_same_v<T, float>) return PropertyType::Single;
    else if constexpr (std::is_same_v<T, double>) return PropertyType::Double;
    else if constexpr (std::is_same_v<T, char16_t>) return PropertyType::Char16;
    else if constexpr (std::is_same_v<T, bool>) return PropertyType::Boolean;
    else if constexpr (std::is_same_v<T, hstring>) return PropertyType::String;
    else if constexpr (std::is_same_v<T, IInspectable>) return PropertyType::Inspectable;
    else if constexpr (std::is_same_v<T, DateTime>) return PropertyType::DateTime;
    else if constexpr (std::is_same_v<T, TimeSpan>) return PropertyType::TimeSpan;
    else if constexpr (std::is_same_v<T, guid>) return PropertyType::Guid;
    else if constexpr (std::is_same_v<T, Point>) return PropertyType::Point;
    else if constexpr (std::is_same_v<T, Size>) return PropertyType::Size;
    else if constexpr (std::is_same_v<T, Rect>) return PropertyType::Rect;
    else static_assert(sizeof(T) == 0, "not a property value type");
}

template <typename T>
constexpr PropertyType array_type() {
    return static_cast<PropertyType>(static_cast<std::int32_t>(scalar_type<T>()) + 1024);
}

template <typename T>
inline constexpr bool is_property_scalar_v = requires { scalar_type<T>(); };

// UInt8 to Double; Char16 and Boolean are not numbers.
template <typename T>
inline constexpr bool is_number_v = std::is_arithmetic_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char16_t> &&
                                    !std::is_same_v<T, std::int8_t>;

constexpr bool is_numeric_type(PropertyType type) noexcept {
    return type >= PropertyType::UInt8 && type <= PropertyType::Double;
}

[[noreturn]] inline void overflow() { throw_hresult(DISP_E_OVERFLOW); }
[[noreturn]] inline void mismatch() { throw_hresult(TYPE_E_TYPEMISMATCH); }

// Between numbers, a value converts when the target type holds it. The platform's documentation
// does not say how a fraction converts to an integer type: here it does not fit either, so 2.0
// gives 2 and 2.5 fails with DISP_E_OVERFLOW, as do NaN and the infinities. A Double beyond the
// range of Single overflows; integers to floating point round to nearest.
template <typename To, typename From>
To convert_number(From value) {
    if constexpr (std::is_integral_v<From> && std::is_integral_v<To>) {
        if (!std::in_range<To>(value)) overflow();
        return static_cast<To>(value);
    } else if constexpr (std::is_integral_v<From>) {
        return static_cast<To>(value);
    } else if constexpr (std::is_floating_point_v<To>) {
        if (std::isfinite(value) && (value > std::numeric_limits<To>::max() || value < std::numeric_limits<To>::lowest())) overflow();
        return static_cast<To>(value);
    } else {
        constexpr long double low = static_cast<long double>(std::numeric_limits<To>::min());
        constexpr long double beyond = static_cast<long double>(std::numeric_limits<To>::max()) + 1.0L;
        if (!std::isfinite(value) || std::trunc(value) != value) overflow();
        if (static_cast<long double>(value) < low || static_cast<long double>(value) >= beyond) overflow();
        return static_cast<To>(value);
    }
}

// A string converts to a Guid when it holds one, with or without braces.
inline guid parse_guid(const hstring& text) {
    std::string narrow;
    for (const char16_t c : text.view()) {
        if (c > 0x7F) mismatch();
        narrow.push_back(static_cast<char>(c));
    }
    try {
        return guid(narrow);
    } catch (const char*) {
        mismatch();
    }
}

// The getter of type To applied to a stored value of type From. Any pair not listed fails with
// TYPE_E_TYPEMISMATCH: arrays are not converted, and nothing converts to or from String but the
// string-to-Guid reading.
template <typename To, typename From>
To convert_scalar(const From& value) {
    if constexpr (std::is_same_v<To, From>) return value;
    else if constexpr (is_number_v<To> && is_number_v<From>) return convert_number<To>(value);
    else if constexpr (std::is_same_v<To, guid> && std::is_same_v<From, hstring>) return parse_guid(value);
    else mismatch();
}

}  // namespace rt::values
