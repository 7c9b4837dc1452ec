#pragma once
// Boxing for component code: values as objects (through Windows.Foundation.PropertyValue) and
// back. Unboxing asks the object for IReference of exactly the requested type; it does not
// convert between types (use IPropertyValue's getters for that).
#include <string_view>
#include <type_traits>

#include "platform/runtime/Windows.Foundation.Values.g.h"

namespace rt {
namespace impl {

inline IInspectable box(std::uint8_t value) { return Windows::Foundation::PropertyValue::CreateUInt8(value); }
inline IInspectable box(std::int16_t value) { return Windows::Foundation::PropertyValue::CreateInt16(value); }
inline IInspectable box(std::uint16_t value) { return Windows::Foundation::PropertyValue::CreateUInt16(value); }
inline IInspectable box(std::int32_t value) { return Windows::Foundation::PropertyValue::CreateInt32(value); }
inline IInspectable box(std::uint32_t value) { return Windows::Foundation::PropertyValue::CreateUInt32(value); }
inline IInspectable box(std::int64_t value) { return Windows::Foundation::PropertyValue::CreateInt64(value); }
inline IInspectable box(std::uint64_t value) { return Windows::Foundation::PropertyValue::CreateUInt64(value); }
inline IInspectable box(float value) { return Windows::Foundation::PropertyValue::CreateSingle(value); }
inline IInspectable box(double value) { return Windows::Foundation::PropertyValue::CreateDouble(value); }
inline IInspectable box(char16_t value) { return Windows::Foundation::PropertyValue::CreateChar16(value); }
inline IInspectable box(bool value) { return Windows::Foundation::PropertyValue::CreateBoolean(value); }
inline IInspectable box(hstring value) { return Windows::Foundation::PropertyValue::CreateString(value); }
inline IInspectable box(Windows::Foundation::DateTime value) { return Windows::Foundation::PropertyValue::CreateDateTime(value); }
inline IInspectable box(Windows::Foundation::TimeSpan value) { return Windows::Foundation::PropertyValue::CreateTimeSpan(value); }
inline IInspectable box(guid value) { return Windows::Foundation::PropertyValue::CreateGuid(value); }
inline IInspectable box(Windows::Foundation::Point value) { return Windows::Foundation::PropertyValue::CreatePoint(value); }
inline IInspectable box(Windows::Foundation::Size value) { return Windows::Foundation::PropertyValue::CreateSize(value); }
inline IInspectable box(Windows::Foundation::Rect value) { return Windows::Foundation::PropertyValue::CreateRect(value); }

}  // namespace impl

template <typename T>
IInspectable box_value(const T& value) {
    if constexpr (is_object_v<T>) return value;
    else if constexpr (std::is_convertible_v<const T&, std::u16string_view> && !std::is_same_v<T, hstring>) return impl::box(hstring(value));
    else return impl::box(value);
}

// Fails with E_POINTER for null and E_NOINTERFACE for a value of another type.
template <typename T>
T unbox_value(const IInspectable& object) {
    if constexpr (is_object_v<T>) return object.as<T>();
    else return object.as<Windows::Foundation::IReference<T>>().Value();
}

// The value, or fallback when the object is null or holds a value of another type.
template <typename T>
T unbox_value_or(const IInspectable& object, const T& fallback) {
    if constexpr (is_object_v<T>) {
        const auto result = object.try_as<T>();
        return result ? result : fallback;
    } else {
        const auto reference = object.try_as<Windows::Foundation::IReference<T>>();
        return reference ? reference.Value() : fallback;
    }
}

}  // namespace rt
