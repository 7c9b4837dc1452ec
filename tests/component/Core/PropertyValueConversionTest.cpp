/*
 * Checks how a boxed value is turned into another property type, and how text is split and joined.
 * A request without a conversion hands back the very object passed in, so the tests look either at
 * the converted type and value or at object identity. Many numeric results are read back through a
 * second conversion, to Int64 or Double, so those widening paths have to work for the tables to
 * hold.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "component/Core/WinrtHelpers.h"

using namespace OrvinellComponent::Core::implementation::WinrtHelpersImpl;
using Windows::Foundation::IPropertyValue;
using Windows::Foundation::PropertyType;
using Windows::Foundation::PropertyValue;

namespace {

IPropertyValue convert(const rt::IInspectable& value, PropertyType requested) {
    return ConvertPropertyValue(value, requested).as<IPropertyValue>();
}

rt::IInspectable strings(std::initializer_list<rt::hstring> values) {
    return PropertyValue::CreateStringArray(std::vector<rt::hstring>(values));
}

std::vector<rt::hstring> elements(const IPropertyValue& value) {
    // The array owns what it receives through the out parameter and frees it on return, so the
    // elements are copied into a vector.
    rt::com_array<rt::hstring> out;
    value.GetStringArray(out);
    return {out.begin(), out.end()};
}

}  // namespace

TEST(ConvertPropertyValue, IntegersConvertAsMachineIntegers) {
    // Narrowing keeps the low bits: 70000 - 65536 = 4464. Widening follows the source type's sign,
    // so Int16 -2 stays -2 and UInt16 65535 stays 65535.
    struct Case {
        rt::IInspectable value;
        PropertyType requested;
        std::int64_t expected;  // read back as Int64 of the requested type's value
    } const cases[] = {
        {PropertyValue::CreateInt32(70000), PropertyType::Int16, 4464},
        {PropertyValue::CreateInt16(-1), PropertyType::UInt8, 255},
        {PropertyValue::CreateUInt32(4294967295u), PropertyType::Int32, -1},
        {PropertyValue::CreateInt16(-2), PropertyType::Int64, -2},
        {PropertyValue::CreateUInt16(65535), PropertyType::Int64, 65535},
        {PropertyValue::CreateInt64(-1), PropertyType::UInt32, 4294967295},
    };
    for (const auto& c : cases) {
        const auto converted = convert(c.value, c.requested);
        // The type is checked first because an unconverted value could still read back as the
        // right number: Int16 -2 left as it was would also widen to -2.
        ASSERT_EQ(converted.Type(), c.requested);
        EXPECT_EQ(convert(converted, PropertyType::Int64).GetInt64(), c.expected);
    }
}

TEST(ConvertPropertyValue, NumbersAsText) {
    const double inf = std::numeric_limits<double>::infinity();
    // Floating-point values are written with six decimals, rounded, and integers in full. The
    // smallest Int64 is spelled as a subtraction because 9223372036854775808 does not fit a signed
    // 64-bit literal.
    struct Case {
        rt::IInspectable value;
        std::u16string_view text;
    } const cases[] = {
        {PropertyValue::CreateUInt32(4294967295u), u"4294967295"},
        {PropertyValue::CreateInt64(-9223372036854775807 - 1), u"-9223372036854775808"},
        {PropertyValue::CreateUInt8(0), u"0"},
        {PropertyValue::CreateDouble(3.14159265), u"3.141593"},
        {PropertyValue::CreateDouble(1.5), u"1.500000"},
        {PropertyValue::CreateSingle(0.1f), u"0.100000"},
        {PropertyValue::CreateDouble(-2), u"-2.000000"},
        {PropertyValue::CreateDouble(inf), u"inf"},
        {PropertyValue::CreateDouble(-inf), u"-inf"},
        {strings({u"a", u"b"}), u"a;b"},
        {strings({}), u""},
    };
    for (const auto& c : cases) EXPECT_EQ(convert(c.value, PropertyType::String).GetString(), c.text);
}

TEST(ConvertPropertyValue, TextParsedAsNumbers) {
    // Leading spaces are skipped and parsing stops at the first character that does not belong.
    // Small integer types are parsed wider and then cut: 300 - 256 = 44 and -40000 + 65536 =
    // 25536. Text beyond the parser's range, or negative text for UInt8, is not converted.
    struct Case {
        std::u16string_view text;
        PropertyType requested;
        double expected;  // NAN: the same object comes back
    } const cases[] = {
        {u"  42xyz", PropertyType::Int32, 42},
        {u"xyz", PropertyType::Int32, NAN},
        {u"-1", PropertyType::UInt8, NAN},
        {u"256", PropertyType::UInt8, 0},
        {u"300", PropertyType::UInt8, 44},
        {u"2147483647", PropertyType::Int32, 2147483647},
        {u"2147483648", PropertyType::Int32, NAN},
        {u"2147483648", PropertyType::UInt32, NAN},  // parsed as 32-bit signed
        {u"-40000", PropertyType::Int16, 25536},
        {u"9223372036854775807", PropertyType::UInt64, 9223372036854775807.0},
        {u"9223372036854775808", PropertyType::Int64, NAN},
        {u"1e40", PropertyType::Single, NAN},
        {u"1e40", PropertyType::Double, 1e40},
        {u" -2.5", PropertyType::Single, -2.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(rt::to_string(c.text));
        const auto value = PropertyValue::CreateString(rt::hstring(c.text));
        const auto converted = ConvertPropertyValue(value, c.requested);
        // NaN equals nothing, itself included, so the marker has to be found with isnan before any
        // comparison.
        if (std::isnan(c.expected)) {
            EXPECT_EQ(converted.abi(), value.abi());
            continue;
        }
        ASSERT_EQ(converted.as<IPropertyValue>().Type(), c.requested);
        EXPECT_EQ(convert(converted, PropertyType::Double).GetDouble(), c.expected);
    }
}

TEST(ConvertPropertyValue, ValuesWithoutAConversionComeBackUnchanged) {
    const auto u32 = PropertyValue::CreateUInt32(5);
    const auto flag = PropertyValue::CreateBoolean(true);
    const auto text = PropertyValue::CreateString(u"5");
    struct Case {
        rt::IInspectable value;
        PropertyType requested;
    } const cases[] = {
        {u32, PropertyType::Double},      {u32, PropertyType::Empty},     {u32, PropertyType::UInt32},
        {u32, PropertyType::Boolean},     {flag, PropertyType::Int32},    {flag, PropertyType::String},
        {text, PropertyType::Char16},     {PropertyValue::CreateDouble(1), PropertyType::Int32},
        {nullptr, PropertyType::String},
    };
    for (const auto& c : cases) EXPECT_EQ(ConvertPropertyValue(c.value, c.requested).abi(), c.value.abi());
    // Widening keeps the float's exact value, which is not the double 0.1, so the expected value
    // is cast from 0.1f.
    EXPECT_EQ(convert(PropertyValue::CreateSingle(0.1f), PropertyType::Double).GetDouble(), static_cast<double>(0.1f));
    EXPECT_EQ(convert(PropertyValue::CreateDouble(0.1), PropertyType::Single).GetSingle(), 0.1f);
}

TEST(ConvertPropertyValue, ListsSplitAndJoinOnSemicolons) {
    EXPECT_EQ(elements(convert(PropertyValue::CreateString(u"a;b"), PropertyType::StringArray)), (std::vector<rt::hstring>{u"a", u"b"}));
    // Empty text gives one empty element, not an empty list, so an empty array joined to text and
    // split again does not come back empty.
    EXPECT_EQ(elements(convert(PropertyValue::CreateString(u""), PropertyType::StringArray)), (std::vector<rt::hstring>{u""}));
}

TEST(SplitString, KeepsEmptyPieces) {
    struct Case {
        std::u16string_view delimiter, text;
        std::vector<rt::hstring> pieces;
    } const cases[] = {
        {u";", u"", {u""}},
        {u";", u"a;;b", {u"a", u"", u"b"}},
        {u";", u"a;", {u"a", u""}},
        {u"", u"a;b", {u"a;b"}},
        {u"::", u"x::y::", {u"x", u"y", u""}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SplitString(rt::hstring(c.delimiter), rt::hstring(c.text)), c.pieces);
        if (!c.delimiter.empty()) {
            // Joining undoes the split because empty pieces are kept: x, y and an empty piece
            // joined by :: give x::y:: again.
            EXPECT_EQ(JoinStrings(rt::hstring(c.delimiter), c.pieces), c.text);
        }
    }
    EXPECT_EQ(JoinStrings(u";", {}), u"");
}
