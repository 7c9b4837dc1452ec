#include "component/Core/PropertyValueConversion.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>

namespace OrvinellComponent::Core::implementation::WinrtHelpersImpl {
namespace {

using Windows::Foundation::IPropertyValue;
using Windows::Foundation::PropertyType;
using Windows::Foundation::PropertyValue;

const rt::hstring list_separator = u";";

bool is_integer(PropertyType type) noexcept { return type >= PropertyType::UInt8 && type <= PropertyType::UInt64; }
bool is_signed(PropertyType type) noexcept {
    return type == PropertyType::Int16 || type == PropertyType::Int32 || type == PropertyType::Int64;
}

// The value's two's-complement bits: signed types sign-extended, unsigned ones zero-extended.
std::uint64_t integer_bits(const IPropertyValue& value, PropertyType type) {
    switch (type) {
    case PropertyType::UInt8: return value.GetUInt8();
    case PropertyType::Int16: return static_cast<std::uint64_t>(static_cast<std::int64_t>(value.GetInt16()));
    case PropertyType::UInt16: return value.GetUInt16();
    case PropertyType::Int32: return static_cast<std::uint64_t>(static_cast<std::int64_t>(value.GetInt32()));
    case PropertyType::UInt32: return value.GetUInt32();
    case PropertyType::Int64: return static_cast<std::uint64_t>(value.GetInt64());
    default: return value.GetUInt64();
    }
}

// Narrowing keeps the low bits.
rt::IInspectable make_integer(PropertyType type, std::uint64_t bits) {
    switch (type) {
    case PropertyType::UInt8: return PropertyValue::CreateUInt8(static_cast<std::uint8_t>(bits));
    case PropertyType::Int16: return PropertyValue::CreateInt16(static_cast<std::int16_t>(bits));
    case PropertyType::UInt16: return PropertyValue::CreateUInt16(static_cast<std::uint16_t>(bits));
    case PropertyType::Int32: return PropertyValue::CreateInt32(static_cast<std::int32_t>(bits));
    case PropertyType::UInt32: return PropertyValue::CreateUInt32(static_cast<std::uint32_t>(bits));
    case PropertyType::Int64: return PropertyValue::CreateInt64(static_cast<std::int64_t>(bits));
    default: return PropertyValue::CreateUInt64(bits);
    }
}

rt::hstring decimal(std::uint64_t bits, bool is_signed_type) {
    return rt::to_hstring(is_signed_type ? std::to_string(static_cast<std::int64_t>(bits)) : std::to_string(bits));
}

// "%f": six digits after the point; infinities and NaN as the C library writes them.
rt::hstring fixed(double value) {
    char text[400];  // the largest double takes 309 digits before the point
    std::snprintf(text, sizeof text, "%f", value);
    return rt::to_hstring(text);
}

// The C library's base-10 conversions: leading blanks and a sign accepted, reading stops at the
// first character that does not fit; nothing read, or a number outside the type, fails.
template <typename T, typename Parse>
std::optional<T> parse_with(const rt::hstring& text, Parse parse) {
    const std::string utf8 = rt::to_string(text);
    char* end = nullptr;
    errno = 0;
    const auto parsed = parse(utf8.c_str(), &end);
    if (end == utf8.c_str() || errno == ERANGE) return std::nullopt;
    if constexpr (std::is_integral_v<T>) {
        // long is 64-bit here: the 32-bit parse needs its own range check.
        if (parsed < std::numeric_limits<T>::min() || parsed > std::numeric_limits<T>::max()) return std::nullopt;
    }
    return static_cast<T>(parsed);
}

std::optional<std::int32_t> parse_int32(const rt::hstring& text) {
    return parse_with<std::int32_t>(text, [](const char* s, char** end) { return std::strtoll(s, end, 10); });
}
std::optional<std::int64_t> parse_int64(const rt::hstring& text) {
    return parse_with<std::int64_t>(text, [](const char* s, char** end) { return std::strtoll(s, end, 10); });
}

rt::IInspectable parse_integer(const rt::hstring& text, PropertyType requested) {
    const bool wide = requested == PropertyType::Int64 || requested == PropertyType::UInt64;
    std::optional<std::int64_t> parsed = parse_int64(text);
    if (!wide) {
        const auto narrow = parse_int32(text);
        parsed = narrow ? std::optional<std::int64_t>(*narrow) : std::nullopt;
    }
    if (!parsed) return nullptr;
    if (*parsed < 0 && !is_signed(requested)) return nullptr;
    return make_integer(requested, static_cast<std::uint64_t>(*parsed));
}

// The converted string, or null when it stays as it is.
rt::IInspectable convert_string(const IPropertyValue& value, PropertyType requested) {
    if (is_integer(requested)) return parse_integer(value.GetString(), requested);
    if (requested == PropertyType::Single) {
        const auto parsed = parse_with<float>(value.GetString(), [](const char* s, char** end) { return std::strtof(s, end); });
        return parsed ? PropertyValue::CreateSingle(*parsed) : nullptr;
    }
    if (requested == PropertyType::Double) {
        const auto parsed = parse_with<double>(value.GetString(), [](const char* s, char** end) { return std::strtod(s, end); });
        return parsed ? PropertyValue::CreateDouble(*parsed) : nullptr;
    }
    if (requested == PropertyType::StringArray) {
        const auto pieces = SplitString(list_separator, value.GetString());
        return PropertyValue::CreateStringArray(pieces);
    }
    return nullptr;
}

rt::IInspectable convert(const IPropertyValue& value, PropertyType type, PropertyType requested) {
    if (is_integer(type)) {
        if (is_integer(requested)) return make_integer(requested, integer_bits(value, type));
        if (requested == PropertyType::String) return PropertyValue::CreateString(decimal(integer_bits(value, type), is_signed(type)));
        return nullptr;
    }
    if (type == PropertyType::Single || type == PropertyType::Double) {
        const double number = type == PropertyType::Single ? value.GetSingle() : value.GetDouble();
        if (requested == PropertyType::Double) return PropertyValue::CreateDouble(number);
        if (requested == PropertyType::Single) return PropertyValue::CreateSingle(static_cast<float>(number));
        if (requested == PropertyType::String) return PropertyValue::CreateString(fixed(number));
        return nullptr;
    }
    if (type == PropertyType::String) return convert_string(value, requested);
    if (type == PropertyType::StringArray && requested == PropertyType::String) {
        rt::com_array<rt::hstring> elements;
        value.GetStringArray(elements);
        return PropertyValue::CreateString(JoinStrings(list_separator, {elements.begin(), elements.end()}));
    }
    return nullptr;
}

}  // namespace

rt::IInspectable ConvertPropertyValue(const rt::IInspectable& value, PropertyType requested) {
    if (!value || requested == PropertyType::Empty) return value;
    const auto property = value.try_as<IPropertyValue>();
    if (!property) return value;
    const PropertyType type = property.Type();
    if (type == requested) return value;
    rt::IInspectable converted = convert(property, type, requested);
    return converted ? converted : value;
}

std::vector<rt::hstring> SplitString(const rt::hstring& delimiter, const rt::hstring& text) {
    if (delimiter.size() == 0) return {text};
    const std::u16string_view whole = text.view(), separator = delimiter.view();
    std::vector<rt::hstring> pieces;
    std::size_t start = 0;
    for (std::size_t hit; (hit = whole.find(separator, start)) != std::u16string_view::npos; start = hit + separator.size())
        pieces.emplace_back(whole.substr(start, hit - start));
    pieces.emplace_back(whole.substr(start));
    return pieces;
}

rt::hstring JoinStrings(const rt::hstring& separator, const std::vector<rt::hstring>& pieces) {
    std::u16string joined;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i) joined += separator.view();
        joined += pieces[i].view();
    }
    return rt::hstring(joined);
}

}  // namespace OrvinellComponent::Core::implementation::WinrtHelpersImpl
