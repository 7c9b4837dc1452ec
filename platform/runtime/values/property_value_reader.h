/*
 * Implements the property getters once for all boxed types, choosing the conversion at compile
 * time from the requested type and the type that stored() returns. Scalar getters go through
 * convert_scalar, which allows some conversions; array getters demand the exact element type. A
 * getter that does not apply still compiles and fails when it is called.
 */
#pragma once
// The IPropertyValue getters of a boxed value D, which provides its PropertyType as D::type and
// its contents as stored(): a scalar, a com_array, or std::monostate when empty.
#include "platform/runtime/values/value_conversion.h"

namespace rt::values {

template <typename D>
class property_value_reader {
public:
    PropertyType Type() const noexcept { return D::type; }
    // Array types lie 1024 above their scalar types, outside the range UInt8 to Double, so a boxed
    // array of numbers answers false.
    bool IsNumericScalar() const noexcept { return is_numeric_type(D::type); }

    // Numeric getters check the range: a boxed Int32 of 300 fails here with DISP_E_OVERFLOW, but
    // GetInt16 returns 300.
    std::uint8_t GetUInt8() const { return scalar<std::uint8_t>(); }
    std::int16_t GetInt16() const { return scalar<std::int16_t>(); }
    std::uint16_t GetUInt16() const { return scalar<std::uint16_t>(); }
    std::int32_t GetInt32() const { return scalar<std::int32_t>(); }
    std::uint32_t GetUInt32() const { return scalar<std::uint32_t>(); }
    std::int64_t GetInt64() const { return scalar<std::int64_t>(); }
    std::uint64_t GetUInt64() const { return scalar<std::uint64_t>(); }
    float GetSingle() const { return scalar<float>(); }
    double GetDouble() const { return scalar<double>(); }
    char16_t GetChar16() const { return scalar<char16_t>(); }
    // Boolean does not count as a number, so a boxed Int32 of 1 is a type mismatch here, not true.
    bool GetBoolean() const { return scalar<bool>(); }
    hstring GetString() const { return scalar<hstring>(); }
    Windows::Foundation::DateTime GetDateTime() const { return scalar<Windows::Foundation::DateTime>(); }
    Windows::Foundation::TimeSpan GetTimeSpan() const { return scalar<Windows::Foundation::TimeSpan>(); }
    // Besides a boxed guid, this accepts a boxed string that parses as one.
    guid GetGuid() const { return scalar<guid>(); }
    Windows::Foundation::Point GetPoint() const { return scalar<Windows::Foundation::Point>(); }
    Windows::Foundation::Size GetSize() const { return scalar<Windows::Foundation::Size>(); }
    Windows::Foundation::Rect GetRect() const { return scalar<Windows::Foundation::Rect>(); }

    void GetUInt8Array(com_array<std::uint8_t>& value) const { array(value); }
    void GetInt16Array(com_array<std::int16_t>& value) const { array(value); }
    void GetUInt16Array(com_array<std::uint16_t>& value) const { array(value); }
    void GetInt32Array(com_array<std::int32_t>& value) const { array(value); }
    void GetUInt32Array(com_array<std::uint32_t>& value) const { array(value); }
    void GetInt64Array(com_array<std::int64_t>& value) const { array(value); }
    void GetUInt64Array(com_array<std::uint64_t>& value) const { array(value); }
    void GetSingleArray(com_array<float>& value) const { array(value); }
    void GetDoubleArray(com_array<double>& value) const { array(value); }
    void GetChar16Array(com_array<char16_t>& value) const { array(value); }
    void GetBooleanArray(com_array<bool>& value) const { array(value); }
    void GetStringArray(com_array<hstring>& value) const { array(value); }
    void GetInspectableArray(com_array<IInspectable>& value) const { array(value); }
    void GetDateTimeArray(com_array<Windows::Foundation::DateTime>& value) const { array(value); }
    void GetTimeSpanArray(com_array<Windows::Foundation::TimeSpan>& value) const { array(value); }
    void GetGuidArray(com_array<guid>& value) const { array(value); }
    void GetPointArray(com_array<Windows::Foundation::Point>& value) const { array(value); }
    void GetSizeArray(com_array<Windows::Foundation::Size>& value) const { array(value); }
    void GetRectArray(com_array<Windows::Foundation::Rect>& value) const { array(value); }

private:
    template <typename To>
    To scalar() const {
        // The cast is valid because D derives from property_value_reader<D>; a class that passed
        // another type as D would break it.
        return convert_scalar<To>(static_cast<const D&>(*this).stored());
    }

    template <typename To>
    void array(com_array<To>& out) const {
        // Binding by reference avoids copying the stored array before its type is known to match.
        const auto& stored = static_cast<const D&>(*this).stored();
        // Elements are not converted: an Int32 array fails in GetInt64Array even if it is empty.
        // On a mismatch the exception leaves out untouched; on a match out receives its own copy.
        if constexpr (std::is_same_v<std::remove_cvref_t<decltype(stored)>, com_array<To>>) out = com_array<To>(stored.begin(), stored.end());
        else mismatch();
    }
};

}  // namespace rt::values
