/*
 * A set of static factories that turn a C++ value into an IInspectable. Apart from CreateEmpty and
 * CreateInspectable, they pass through one of two private templates, box for single values and
 * box_array for arrays, which pick the boxed class from the static type of the argument. The
 * parameter type in a signature therefore decides what the resulting object reports itself to be.
 * No state is kept between calls.
 */
#pragma once
// Windows.Foundation.PropertyValue: boxes values as objects that answer IPropertyValue, and
// IReference or IReferenceArray of their type.
#include "platform/runtime/Windows.Foundation.Values.g.h"
#include "platform/runtime/values/boxed_values.h"

namespace Windows::Foundation::implementation {

class PropertyValue {
public:
    // Returns a real object that stands for "no value", not a null pointer, so callers that test
    // the reference for null see it as present.
    static rt::IInspectable CreateEmpty() { return rt::make<rt::values::boxed_empty>(); }
    static rt::IInspectable CreateUInt8(const std::uint8_t& value) { return box(value); }
    static rt::IInspectable CreateInt16(const std::int16_t& value) { return box(value); }
    static rt::IInspectable CreateUInt16(const std::uint16_t& value) { return box(value); }
    static rt::IInspectable CreateInt32(const std::int32_t& value) { return box(value); }
    static rt::IInspectable CreateUInt32(const std::uint32_t& value) { return box(value); }
    static rt::IInspectable CreateInt64(const std::int64_t& value) { return box(value); }
    static rt::IInspectable CreateUInt64(const std::uint64_t& value) { return box(value); }
    static rt::IInspectable CreateSingle(const float& value) { return box(value); }
    static rt::IInspectable CreateDouble(const double& value) { return box(value); }
    // char16_t is a type of its own in C++, distinct from std::uint16_t, so u'A' is boxed as a
    // character and not as the number 65.
    static rt::IInspectable CreateChar16(const char16_t& value) { return box(value); }
    // bool likewise selects its own boxed class instead of being widened to an integer.
    static rt::IInspectable CreateBoolean(const bool& value) { return box(value); }
    static rt::IInspectable CreateString(const rt::hstring& value) { return box(value); }
    // An object is already an object: the platform hands it back unboxed.
    static rt::IInspectable CreateInspectable(const rt::IInspectable& value) { return value; }
    static rt::IInspectable CreateDateTime(const DateTime& value) { return box(value); }
    // Boxed under its own type rather than as an Int64, so a duration does not come back as a bare
    // tick count.
    static rt::IInspectable CreateTimeSpan(const TimeSpan& value) { return box(value); }
    static rt::IInspectable CreateGuid(const rt::guid& value) { return box(value); }
    static rt::IInspectable CreatePoint(const Point& value) { return box(value); }
    static rt::IInspectable CreateSize(const Size& value) { return box(value); }
    static rt::IInspectable CreateRect(const Rect& value) { return box(value); }
    // The array factories take views, which own nothing: the caller's elements must stay alive at
    // least until the call returns.
    static rt::IInspectable CreateUInt8Array(rt::array_view<std::uint8_t> value) { return box_array(value); }
    static rt::IInspectable CreateInt16Array(rt::array_view<std::int16_t> value) { return box_array(value); }
    static rt::IInspectable CreateUInt16Array(rt::array_view<std::uint16_t> value) { return box_array(value); }
    static rt::IInspectable CreateInt32Array(rt::array_view<std::int32_t> value) { return box_array(value); }
    static rt::IInspectable CreateUInt32Array(rt::array_view<std::uint32_t> value) { return box_array(value); }
    static rt::IInspectable CreateInt64Array(rt::array_view<std::int64_t> value) { return box_array(value); }
    static rt::IInspectable CreateUInt64Array(rt::array_view<std::uint64_t> value) { return box_array(value); }
    static rt::IInspectable CreateSingleArray(rt::array_view<float> value) { return box_array(value); }
    static rt::IInspectable CreateDoubleArray(rt::array_view<double> value) { return box_array(value); }
    static rt::IInspectable CreateChar16Array(rt::array_view<char16_t> value) { return box_array(value); }
    static rt::IInspectable CreateBooleanArray(rt::array_view<bool> value) { return box_array(value); }
    static rt::IInspectable CreateStringArray(rt::array_view<rt::hstring> value) { return box_array(value); }
    // Unlike CreateInspectable, this does make a new object, because the array itself is not one.
    // The result is the one kind of property value that ValueSet::check_value refuses.
    static rt::IInspectable CreateInspectableArray(rt::array_view<rt::IInspectable> value) { return box_array(value); }
    static rt::IInspectable CreateDateTimeArray(rt::array_view<DateTime> value) { return box_array(value); }
    static rt::IInspectable CreateTimeSpanArray(rt::array_view<TimeSpan> value) { return box_array(value); }
    static rt::IInspectable CreateGuidArray(rt::array_view<rt::guid> value) { return box_array(value); }
    static rt::IInspectable CreatePointArray(rt::array_view<Point> value) { return box_array(value); }
    static rt::IInspectable CreateSizeArray(rt::array_view<Size> value) { return box_array(value); }
    static rt::IInspectable CreateRectArray(rt::array_view<Rect> value) { return box_array(value); }

private:
    // T is deduced from the caller's parameter, so changing a factory's parameter type silently
    // changes the boxed class: a float parameter yields boxed_scalar<float>, a double one
    // boxed_scalar<double>.
    template <typename T>
    static rt::IInspectable box(const T& value) {
        return rt::make<rt::values::boxed_scalar<T>>(value);
    }
    // Kept apart from box by name: passing a view to box would deduce T as the view itself and ask
    // for a boxed_scalar of it instead of a boxed_array of its elements.
    template <typename T>
    static rt::IInspectable box_array(rt::array_view<T> value) {
        return rt::make<rt::values::boxed_array<T>>(value);
    }
};

}  // namespace Windows::Foundation::implementation
