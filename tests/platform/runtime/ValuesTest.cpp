/*
 * Checks how values boxed behind IInspectable are read back, by type, by conversion and by
 * interface. A table of Kind rows passes through ExpectRoundTrip, which boxes a sample as a scalar
 * and as an array and reads both back along several routes. A second table goes through Read,
 * which calls ReadInto and folds a number, a guid or a failure code into one comparable Reading.
 * The remaining tests cover null and empty values, the unboxing helpers with their fallbacks, and
 * the identifiers computed for generic interfaces.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <tuple>
#include <variant>
#include <vector>

#include "platform/runtime/Windows.Foundation.Collections.g.h"
#include "platform/runtime/box.h"
#include "tests/support/HresultOf.h"

namespace {

using namespace Windows::Foundation;

// ---- Boxing round trips -----------------------------------------------------------------

template <typename T>
struct Kind {
    // Serves as the scalar sample and as the first and third element of the array sample.
    T value;
    T other;  // a second element for the arrays
    PropertyType type;
    // The factories are plain function pointers and the getters below are member pointers, so one
    // template can drive differently named functions for each type.
    rt::IInspectable (*create)(const T&);
    rt::IInspectable (*create_array)(rt::array_view<T>);
    T (IPropertyValue::*get)() const;
    void (IPropertyValue::*get_array)(rt::com_array<T>&) const;
};

// Boxes the sample and reads it through the typed getter, through IReference and through the box
// and unbox helpers, then repeats the exercise with a three-element array and an empty one. It
// also checks that the scalar and array forms refuse each other's getters and reference
// interfaces.
template <typename T>
void ExpectRoundTrip(const Kind<T>& kind) {
    // One helper serves all rows, so a failure needs the numeric type in its message to show which
    // row broke.
    SCOPED_TRACE(static_cast<int>(kind.type));
    const auto boxed = kind.create(kind.value);
    const auto value = boxed.template as<IPropertyValue>();
    EXPECT_EQ(value.Type(), kind.type);
    // The range test relies on the numeric types being contiguous in the enum, from UInt8 to
    // Double. Char16, Boolean and String lie beyond Double and must answer false.
    EXPECT_EQ(value.IsNumericScalar(), kind.type >= PropertyType::UInt8 && kind.type <= PropertyType::Double);
    // The inner parentheses are required because a call binds tighter than the .* operator.
    EXPECT_EQ((value.*kind.get)(), kind.value);
    EXPECT_EQ(boxed.template as<IReference<T>>().Value(), kind.value);
    EXPECT_EQ(rt::unbox_value<T>(rt::box_value(kind.value)), kind.value);
    EXPECT_FALSE(boxed.template try_as<IReferenceArray<T>>());

    // std::array gives a real T* for bool too, which std::vector<bool> cannot, and array_view
    // needs that pointer. The differing middle element exposes a copy that repeats one element.
    const std::array<T, 3> elements{kind.value, kind.other, kind.value};
    const auto boxed_array = kind.create_array(rt::array_view<T>(elements.data(), elements.size()));
    const auto array_value = boxed_array.template as<IPropertyValue>();
    // An array type's number is the scalar's plus 1024, so Int32, which is 4, becomes Int32Array,
    // 1028. The casts are there because a scoped enum has no arithmetic.
    EXPECT_EQ(static_cast<int>(array_value.Type()), static_cast<int>(kind.type) + 1024);
    EXPECT_FALSE(array_value.IsNumericScalar());
    rt::com_array<T> got;
    (array_value.*kind.get_array)(got);
    // Both sides are copied into vectors so that one comparison covers length and elements; for
    // bool the two become vector<bool> alike.
    EXPECT_EQ(std::vector<T>(got.begin(), got.end()), std::vector<T>(std::begin(elements), std::end(elements)));
    const auto reference = boxed_array.template as<IReferenceArray<T>>().Value();
    EXPECT_EQ(std::vector<T>(reference.begin(), reference.end()),
              std::vector<T>(std::begin(elements), std::end(elements)));
    EXPECT_FALSE(boxed_array.template try_as<IReference<T>>());
    // A scalar getter on an array, and an array getter on a scalar, must fail with a type
    // mismatch. Neither takes the first element nor wraps the value in a one-element array.
    EXPECT_EQ(CodeOf([&] { (void)(array_value.*kind.get)(); }), TYPE_E_TYPEMISMATCH);
    EXPECT_EQ(CodeOf([&] {
                  rt::com_array<T> none;
                  (value.*kind.get_array)(none);
              }),
              TYPE_E_TYPEMISMATCH);

    // An empty view still yields a boxed array, and its getter succeeds with no elements instead
    // of failing.
    const auto empty = kind.create_array({});
    rt::com_array<T> nothing;
    (empty.template as<IPropertyValue>().*kind.get_array)(nothing);
    EXPECT_TRUE(nothing.empty());
}

// Each row pairs a type with its factories and getters, so supporting a further type means adding
// a row. The integer samples are picked to expose a wrong width or sign: 60000 does not fit Int16,
// 4000000000 does not fit Int32, and -(1 << 40) needs more than 32 bits.
TEST(PropertyValue, EveryTypeRoundTripsAsScalarAndArray) {
    using P = PropertyValue;
    using V = IPropertyValue;
    const rt::guid id{"C5E372E9-1DF9-4453-86B9-E0BCC6F38EE5"};
    // The rows are different instantiations of Kind, so they need a tuple; an array could not hold
    // them.
    const auto kinds = std::make_tuple(
        Kind<std::uint8_t>{200, 1, PropertyType::UInt8, P::CreateUInt8, P::CreateUInt8Array, &V::GetUInt8,
                           &V::GetUInt8Array},
        Kind<std::int16_t>{-300, 2, PropertyType::Int16, P::CreateInt16, P::CreateInt16Array, &V::GetInt16,
                           &V::GetInt16Array},
        Kind<std::uint16_t>{60000, 3, PropertyType::UInt16, P::CreateUInt16, P::CreateUInt16Array, &V::GetUInt16,
                            &V::GetUInt16Array},
        Kind<std::int32_t>{-70000, 4, PropertyType::Int32, P::CreateInt32, P::CreateInt32Array, &V::GetInt32,
                           &V::GetInt32Array},
        Kind<std::uint32_t>{4000000000u, 5, PropertyType::UInt32, P::CreateUInt32, P::CreateUInt32Array, &V::GetUInt32,
                            &V::GetUInt32Array},
        Kind<std::int64_t>{-(std::int64_t{1} << 40), 6, PropertyType::Int64, P::CreateInt64, P::CreateInt64Array,
                           &V::GetInt64, &V::GetInt64Array},
        Kind<std::uint64_t>{std::numeric_limits<std::uint64_t>::max(), 7, PropertyType::UInt64, P::CreateUInt64,
                            P::CreateUInt64Array, &V::GetUInt64, &V::GetUInt64Array},
        Kind<float>{1.5f, -0.25f, PropertyType::Single, P::CreateSingle, P::CreateSingleArray, &V::GetSingle,
                    &V::GetSingleArray},
        Kind<double>{3.14159265, 1e300, PropertyType::Double, P::CreateDouble, P::CreateDoubleArray, &V::GetDouble,
                     &V::GetDoubleArray},
        Kind<char16_t>{u'\u00e9', u'a', PropertyType::Char16, P::CreateChar16, P::CreateChar16Array, &V::GetChar16,
                       &V::GetChar16Array},
        Kind<bool>{true, false, PropertyType::Boolean, P::CreateBoolean, P::CreateBooleanArray, &V::GetBoolean,
                   &V::GetBooleanArray},
        Kind<rt::hstring>{u"caf\u00e9", u"", PropertyType::String, P::CreateString, P::CreateStringArray, &V::GetString,
                          &V::GetStringArray},
        Kind<DateTime>{{132000000000000000},
                       {1},
                       PropertyType::DateTime,
                       P::CreateDateTime,
                       P::CreateDateTimeArray,
                       &V::GetDateTime,
                       &V::GetDateTimeArray},
        Kind<TimeSpan>{{-10000000},
                       {2},
                       PropertyType::TimeSpan,
                       P::CreateTimeSpan,
                       P::CreateTimeSpanArray,
                       &V::GetTimeSpan,
                       &V::GetTimeSpanArray},
        Kind<rt::guid>{id, rt::guid{}, PropertyType::Guid, P::CreateGuid, P::CreateGuidArray, &V::GetGuid,
                       &V::GetGuidArray},
        Kind<Point>{{1.5f, -2},
                    {0, 0},
                    PropertyType::Point,
                    P::CreatePoint,
                    P::CreatePointArray,
                    &V::GetPoint,
                    &V::GetPointArray},
        Kind<Size>{
            {640, 480}, {1, 1}, PropertyType::Size, P::CreateSize, P::CreateSizeArray, &V::GetSize, &V::GetSizeArray},
        Kind<Rect>{{1, 2, 3, 4},
                   {0, 0, 0, 0},
                   PropertyType::Rect,
                   P::CreateRect,
                   P::CreateRectArray,
                   &V::GetRect,
                   &V::GetRectArray});
    // The fold over the comma operator runs the helper once per row, in tuple order.
    std::apply([](const auto&... kind) { (ExpectRoundTrip(kind), ...); }, kinds);
}

// Covers the two cases with no scalar type of their own: objects, which are passed through as they
// are, and the empty value.
TEST(PropertyValue, InspectablesAndEmpty) {
    const auto object = PropertyValue::CreateInt32(7);
    EXPECT_EQ(PropertyValue::CreateInspectable(object), object);  // not boxed again
    // Null stays null, unlike CreateEmpty below, which returns a real object whose type is Empty.
    EXPECT_EQ(PropertyValue::CreateInspectable(nullptr), nullptr);

    // The null element checks that an array keeps its holes: two elements go in and two must come
    // out, in the same order.
    const rt::IInspectable objects[] = {object, nullptr};
    const auto array = PropertyValue::CreateInspectableArray(objects).as<IPropertyValue>();
    EXPECT_EQ(array.Type(), PropertyType::InspectableArray);
    rt::com_array<rt::IInspectable> got;
    array.GetInspectableArray(got);
    // ASSERT ends the test on a wrong size, so the indexing below cannot run past the array.
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], object);
    EXPECT_EQ(got[1], nullptr);

    const auto empty = PropertyValue::CreateEmpty().as<IPropertyValue>();
    EXPECT_EQ(empty.Type(), PropertyType::Empty);
    EXPECT_FALSE(empty.IsNumericScalar());
    // The empty value has a type but no content, so a numeric getter and the string getter both
    // report a mismatch; there is no zero or empty default.
    EXPECT_EQ(CodeOf([&] { (void)empty.GetInt32(); }), TYPE_E_TYPEMISMATCH);
    EXPECT_EQ(CodeOf([&] { (void)empty.GetString(); }), TYPE_E_TYPEMISMATCH);
    EXPECT_FALSE(empty.try_as<IReference<std::int32_t>>());
}

// ---- Conversions of the getters ---------------------------------------------------------

using Reading = std::variant<long double, rt::guid, HRESULT>;

// Reads a value through the getter of the target type. The alternatives are assigned in place:
// GCC 12 copies a whole variant of long double and guid as a long double, ten bytes of sixteen.
void ReadInto(Reading& reading, const IPropertyValue& value, PropertyType target) {
    // The cast selects the long double alternative of the variant. Where long double has a 64-bit
    // significand, it holds each 64-bit integer exactly, so UInt64 results are compared without
    // rounding.
    switch (target) {
        case PropertyType::UInt8: reading = static_cast<long double>(value.GetUInt8()); break;
        case PropertyType::Int16: reading = static_cast<long double>(value.GetInt16()); break;
        case PropertyType::UInt16: reading = static_cast<long double>(value.GetUInt16()); break;
        case PropertyType::Int32: reading = static_cast<long double>(value.GetInt32()); break;
        case PropertyType::UInt32: reading = static_cast<long double>(value.GetUInt32()); break;
        case PropertyType::Int64: reading = static_cast<long double>(value.GetInt64()); break;
        case PropertyType::UInt64: reading = static_cast<long double>(value.GetUInt64()); break;
        case PropertyType::Single: reading = static_cast<long double>(value.GetSingle()); break;
        case PropertyType::Double: reading = static_cast<long double>(value.GetDouble()); break;
        case PropertyType::Char16: reading = static_cast<long double>(value.GetChar16()); break;
        case PropertyType::Boolean: reading = static_cast<long double>(value.GetBoolean()); break;
        case PropertyType::Guid: reading = value.GetGuid(); break;
        // Only the length is kept, because Reading has no string alternative. The string rows of
        // the table expect failures, so the text itself is not compared.
        case PropertyType::String: reading = static_cast<long double>(value.GetString().size()); break;
        // A target without a case fails the test and also leaves an error code, so the result
        // cannot pass for a number.
        default: ADD_FAILURE() << "no reader"; reading = E_FAIL;
    }
}

// The value read, or the HRESULT the getter failed with.
Reading Read(const rt::IInspectable& boxed, PropertyType target) {
    const auto value = boxed.as<IPropertyValue>();
    // Starts as the first alternative, a long double of zero, until a getter or the error code
    // replaces it.
    Reading reading;
    // A getter that throws leaves the variant untouched, and the code then replaces it. An error
    // is thus a different alternative from a number and can never compare equal to one.
    if (const HRESULT code = CodeOf([&] { ReadInto(reading, value, target); }); code != S_OK) reading = code;
    return reading;
}

// States the conversion rules as a table. Between numeric types a value converts if the target can
// represent it and otherwise gives DISP_E_OVERFLOW; an unsupported pair of types gives
// TYPE_E_TYPEMISMATCH whatever the value.
TEST(PropertyValue, GettersConvertNumbersThatFitAndNothingElse) {
    using P = PropertyValue;
    using T = PropertyType;
    const rt::guid id{"C5E372E9-1DF9-4453-86B9-E0BCC6F38EE5"};
    // A power of two is exact in binary floating point, so the rows using it can be compared for
    // equality.
    const long double two63 = 9223372036854775808.0L;
    struct Case {
        // Printed when the row fails, since the loop gives no other hint of which case it was.
        const char* name;
        rt::IInspectable value;
        T target;
        // The type of the literal picks the alternative: 300.0L means a number, an HRESULT
        // constant means a failure.
        Reading expected;
    };
    // Fractions count as not fitting: 2.0 reads as Int32 2, but 2.5 overflows. 2^63 is one more
    // than the Int64 maximum, so it overflows there yet fits UInt64. Boolean and Char16 are not
    // numbers here, even for 1 or 65. A string converts to a Guid, with or without braces and in
    // either case, but "42" does not become a number.
    const Case cases[] = {
        {"Int32 300 as UInt8", P::CreateInt32(300), T::UInt8, DISP_E_OVERFLOW},
        {"Int32 300 as Int16", P::CreateInt32(300), T::Int16, 300.0L},
        {"Int32 -1 as UInt32", P::CreateInt32(-1), T::UInt32, DISP_E_OVERFLOW},
        {"Int32 -1 as Int64", P::CreateInt32(-1), T::Int64, -1.0L},
        {"Int32 as Double", P::CreateInt32(-70000), T::Double, -70000.0L},
        {"UInt8 255 as Int16", P::CreateUInt8(255), T::Int16, 255.0L},
        {"Int16 -32768 as UInt16", P::CreateInt16(-32768), T::UInt16, DISP_E_OVERFLOW},
        {"UInt32 max as Int32", P::CreateUInt32(4294967295u), T::Int32, DISP_E_OVERFLOW},
        {"UInt64 max as Int64", P::CreateUInt64(std::numeric_limits<std::uint64_t>::max()), T::Int64, DISP_E_OVERFLOW},
        {"Int64 min as UInt64", P::CreateInt64(std::numeric_limits<std::int64_t>::min()), T::UInt64, DISP_E_OVERFLOW},
        {"Int64 min as Single", P::CreateInt64(std::numeric_limits<std::int64_t>::min()), T::Single, -two63},
        {"Double 2 as Int32", P::CreateDouble(2.0), T::Int32, 2.0L},
        {"Double 2.5 as Int32", P::CreateDouble(2.5), T::Int32, DISP_E_OVERFLOW},
        {"Double -129 as Int16", P::CreateDouble(-129.0), T::Int16, -129.0L},
        {"Double -1 as UInt8", P::CreateDouble(-1.0), T::UInt8, DISP_E_OVERFLOW},
        {"Double NaN as Int32", P::CreateDouble(std::nan("")), T::Int32, DISP_E_OVERFLOW},
        {"Double 2^63 as Int64", P::CreateDouble(9223372036854775808.0), T::Int64, DISP_E_OVERFLOW},
        {"Double 2^63 as UInt64", P::CreateDouble(9223372036854775808.0), T::UInt64, two63},
        {"Double 1e40 as Single", P::CreateDouble(1e40), T::Single, DISP_E_OVERFLOW},
        {"Double 0.5 as Single", P::CreateDouble(0.5), T::Single, 0.5L},
        {"Single 1.5 as Double", P::CreateSingle(1.5f), T::Double, 1.5L},
        {"Single 300 as UInt8", P::CreateSingle(300.0f), T::UInt8, DISP_E_OVERFLOW},
        {"Boolean as Int32", P::CreateBoolean(true), T::Int32, TYPE_E_TYPEMISMATCH},
        {"Int32 1 as Boolean", P::CreateInt32(1), T::Boolean, TYPE_E_TYPEMISMATCH},
        {"Char16 as UInt16", P::CreateChar16(u'A'), T::UInt16, TYPE_E_TYPEMISMATCH},
        {"UInt16 as Char16", P::CreateUInt16(65), T::Char16, TYPE_E_TYPEMISMATCH},
        {"String 42 as Int32", P::CreateString(u"42"), T::Int32, TYPE_E_TYPEMISMATCH},
        {"Int32 as String", P::CreateInt32(42), T::String, TYPE_E_TYPEMISMATCH},
        {"String braced as Guid", P::CreateString(u"{C5E372E9-1DF9-4453-86B9-E0BCC6F38EE5}"), T::Guid, id},
        {"String bare as Guid", P::CreateString(u"c5e372e9-1df9-4453-86b9-e0bcc6f38ee5"), T::Guid, id},
        {"String not a Guid", P::CreateString(u"{C5E372E9-1DF9-4453-86B9-E0BCC6F38EE}"), T::Guid, TYPE_E_TYPEMISMATCH},
        {"String non-ASCII as Guid", P::CreateString(u"\u00e9"), T::Guid, TYPE_E_TYPEMISMATCH},
        {"Guid as String", P::CreateGuid(id), T::String, TYPE_E_TYPEMISMATCH},
        {"Point as Guid", P::CreatePoint({1, 2}), T::Guid, TYPE_E_TYPEMISMATCH},
        {"Int32Array as Int32", P::CreateInt32Array(std::vector<std::int32_t>{1}), T::Int32, TYPE_E_TYPEMISMATCH},
    };
    // Variants compare the active alternative first and then its value, so one check covers both
    // success and failure rows.
    for (const auto& c : cases) EXPECT_EQ(Read(c.value, c.target), c.expected) << c.name;
}

// ---- IReference and the helpers ---------------------------------------------------------

TEST(PropertyValue, AnswersOnlyTheReferenceOfItsOwnType) {
    // Unboxing is stricter than the getters: an Int32 can be read through GetInt64, but the box
    // does not offer IReference of Int64.
    const auto boxed = PropertyValue::CreateInt32(5);
    // Queries with a literal identifier through the raw interface, so this check does not depend
    // on the identifier computed by guid_of.
    rt::com_ptr<rt::abi::IUnknown> reference;
    ASSERT_EQ(boxed.abi()->QueryInterface(rt::guid{"548CEFBD-BC8A-5FA0-8DF2-957440FC8BF4"}, reference.put_void()),
              S_OK);
    EXPECT_FALSE(boxed.try_as<IReference<std::int64_t>>());
    EXPECT_FALSE(boxed.try_as<IReference<rt::hstring>>());

    // The fallback is returned both for a box of another type and for null, so the caller cannot
    // tell the two apart.
    EXPECT_EQ(rt::unbox_value_or<std::int32_t>(boxed, -1), 5);
    EXPECT_EQ(rt::unbox_value_or<std::int64_t>(boxed, -1), -1);
    EXPECT_EQ(rt::unbox_value_or<std::int32_t>(nullptr, -1), -1);
    EXPECT_EQ(rt::unbox_value<rt::hstring>(rt::box_value(u"text")), u"text");
    // Without a fallback the two failures stay distinct: a wrong type gives E_NOINTERFACE and null
    // gives E_POINTER.
    EXPECT_EQ(CodeOf([&] { (void)rt::unbox_value<std::int64_t>(boxed); }), E_NOINTERFACE);
    EXPECT_EQ(CodeOf([&] { (void)rt::unbox_value<std::int32_t>(nullptr); }), E_POINTER);
    // Boxing something already boxed returns the same object, as CreateInspectable does, so boxes
    // do not nest.
    EXPECT_EQ(rt::box_value(boxed), boxed);
}

// Instance identifiers come from the signatures; these are the platform's published values.
TEST(GenericInstances, IdentifiersMatchThePlatform) {
    using namespace Windows::Foundation::Collections;
    // The container and its element type both enter the identifier: the three string collections
    // differ from one another although they share an element type.
    EXPECT_EQ(rt::guid_of<IVector<rt::hstring>>(), rt::guid{"98B9ACC1-4B56-532E-AC73-03D5291CCA90"});
    EXPECT_EQ(rt::guid_of<IVectorView<rt::hstring>>(), rt::guid{"2F13C006-A03A-5F69-B090-75A43E33423E"});
    EXPECT_EQ(rt::guid_of<IIterable<rt::hstring>>(), rt::guid{"E2FCC7C1-3BFC-5A0B-B2B0-72E769D1CB7E"});
    EXPECT_EQ(rt::guid_of<IReference<std::int32_t>>(), rt::guid{"548CEFBD-BC8A-5FA0-8DF2-957440FC8BF4"});
    // The extra parentheses keep the macro from splitting its arguments at the comma between the
    // template parameters.
    EXPECT_EQ((rt::guid_of<IMap<rt::hstring, rt::IInspectable>>()), rt::guid{"1B0D3570-0877-5EC2-8A2C-3B9539506ACA"});
    EXPECT_EQ((rt::guid_of<IIterable<IKeyValuePair<rt::hstring, rt::IInspectable>>>()),
              rt::guid{"FE2F3D47-5D47-5499-8374-430C7CDA0204"});
}

}  // namespace
