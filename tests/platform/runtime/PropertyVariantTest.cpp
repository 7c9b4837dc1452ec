// Property variants to Windows property values and back: dates as the FILETIME ticks they share,
// 64-bit vectors, and what no variant or no value can hold.
#include <gtest/gtest.h>

#include <vector>

#include "platform/runtime/box.h"
#include "platform/runtime/propsys.h"

namespace {

using Windows::Foundation::DateTime;
using Windows::Foundation::IPropertyValue;
using Windows::Foundation::PropertyType;
using Windows::Foundation::PropertyValue;

// Uses EXPECT because ASSERT returns without a value and so works only in void functions.
IPropertyValue ValueOf(const PROPVARIANT& v) {
    rt::IInspectable out;
    EXPECT_EQ(rt::PropVariantToWinRTPropertyValue(v, out), S_OK);
    return out.as<IPropertyValue>();
}

// Back to a variant and forth again.
IPropertyValue RoundTrip(const rt::IInspectable& value, VARTYPE expected) {
    PROPVARIANT v{};
    EXPECT_EQ(rt::WinRTPropertyValueToPropVariant(value, &v), S_OK);
    EXPECT_EQ(v.vt, expected);
    const auto back = ValueOf(v);
    // Cleared before the result is returned, so the value must own its strings and arrays and not
    // point into the variant.
    PropVariantClear(&v);
    return back;
}

}  // namespace

TEST(PropertyVariants, FileTimesAreDatesOfTheSameTicks) {
    PROPVARIANT v{};
    v.vt = VT_FILETIME;
    v.filetime = {0x89ABCDEFu, 0x01D70000u};  // 2021
    const auto date = ValueOf(v);
    EXPECT_EQ(date.Type(), PropertyType::DateTime);
    // The high half is shifted up by 32 bits and joined with the low half: 0x01D70000 and
    // 0x89ABCDEF give 0x01D7000089ABCDEF. The ticks pass through without any change of epoch.
    EXPECT_EQ(date.GetDateTime().UniversalTime, 0x01D7000089ABCDEFll);
    PROPVARIANT back{};
    ASSERT_EQ(rt::WinRTPropertyValueToPropVariant(date, &back), S_OK);
    EXPECT_EQ(back.vt, VT_FILETIME);
    EXPECT_EQ(back.filetime.dwLowDateTime, 0x89ABCDEFu);
    EXPECT_EQ(back.filetime.dwHighDateTime, 0x01D70000u);

    // One negative element and one above 32 bits show that sign and full width survive.
    std::vector<LARGE_INTEGER> wide{{-5}, {1ll << 40}};
    v.vt = VT_VECTOR | VT_I8;
    // The variant only borrows the vector's memory, so it must not be passed to PropVariantClear,
    // which would free it.
    v.cah = {2, wide.data()};
    rt::com_array<std::int64_t> numbers;
    ValueOf(v).GetInt64Array(numbers);
    EXPECT_EQ(std::vector<std::int64_t>(numbers.begin(), numbers.end()), (std::vector<std::int64_t>{-5, 1ll << 40}));
}

TEST(PropertyVariants, ValuesToVariantsAndBack) {
    EXPECT_EQ(RoundTrip(rt::box_value(std::uint16_t{7}), VT_UI2).GetUInt16(), 7);
    EXPECT_EQ(RoundTrip(rt::box_value(std::int64_t{-9}), VT_I8).GetInt64(), -9);
    EXPECT_EQ(RoundTrip(rt::box_value(2.5), VT_R8).GetDouble(), 2.5);
    EXPECT_TRUE(RoundTrip(rt::box_value(true), VT_BOOL).GetBoolean());
    // Variants have no type for a UTF-16 character. It travels as VT_UI2 and comes back as a
    // UInt16, so the number survives but the type does not.
    EXPECT_EQ(RoundTrip(rt::box_value(u'x'), VT_UI2).GetUInt16(), u'x');
    EXPECT_EQ(RoundTrip(rt::box_value(rt::hstring(u"caf\u00e9")), VT_LPWSTR).GetString(), u"caf\u00e9");
    const rt::guid id{"E300A344-6F9E-413B-992D-70F8A57FAB00"};
    EXPECT_EQ(RoundTrip(rt::box_value(id), VT_CLSID).GetGuid(), id);
    // The empty string in the middle checks that it keeps its place and does not end the list.
    const std::vector<rt::hstring> words{u"sea", u"", u"sand"};
    rt::com_array<rt::hstring> texts;
    RoundTrip(PropertyValue::CreateStringArray(words), VT_VECTOR | VT_LPWSTR).GetStringArray(texts);
    EXPECT_EQ(std::vector<rt::hstring>(texts.begin(), texts.end()), words);
    const std::vector<std::uint32_t> counts{1, 2, 3};
    rt::com_array<std::uint32_t> numbers;
    RoundTrip(PropertyValue::CreateUInt32Array(counts), VT_VECTOR | VT_UI4).GetUInt32Array(numbers);
    EXPECT_EQ(std::vector<std::uint32_t>(numbers.begin(), numbers.end()), counts);

    PROPVARIANT v{};
    // Starts with another type, so that VT_EMPTY below shows that a null value was written and not
    // skipped.
    v.vt = VT_UI4;
    EXPECT_EQ(rt::WinRTPropertyValueToPropVariant(nullptr, &v), S_OK);
    EXPECT_EQ(v.vt, VT_EMPTY);
    // A Point has no variant type to go to. The conversion fails with a type mismatch and the
    // variant stays empty, so it holds nothing to clear.
    EXPECT_EQ(rt::WinRTPropertyValueToPropVariant(rt::box_value(Windows::Foundation::Point{1, 2}), &v),
              TYPE_E_TYPEMISMATCH);
    EXPECT_EQ(v.vt, VT_EMPTY);
    EXPECT_EQ(rt::WinRTPropertyValueToPropVariant(PropertyValue::CreateInspectableArray({}), &v), TYPE_E_TYPEMISMATCH);
    // The value itself could be converted; only the missing output makes this call fail.
    EXPECT_EQ(rt::WinRTPropertyValueToPropVariant(rt::box_value(1.0), nullptr), E_POINTER);
}
