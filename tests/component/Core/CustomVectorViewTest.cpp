/*
 * Tests the views that MakeCustomVectorView builds, over float2 values and over object references.
 * The tests cover access and iteration past the end, how IndexOf compares elements, and how
 * GetMany fills a caller's array. A view keeps the elements it was made with, whatever happens to
 * the source vector later, and an IndexOf that finds nothing reports the view's size as the index.
 */
#include <gtest/gtest.h>

#include <array>
#include <limits>

#include "component/Core/CustomCancellationTokenSource.h"
#include "component/Core/WinrtHelpers.h"
#include "component/module/Module.h"
#include "tests/support/HresultOf.h"

using namespace OrvinellComponent::Core;
using namespace OrvinellComponent::Core::implementation::WinrtHelpersImpl;
using Windows::Foundation::Collections::IVectorView;

namespace {
ICustomCancellationTokenSource make_source() { return rt::make<implementation::CustomCancellationTokenSource>(); }
}  // namespace

TEST(CustomVectorView, EmptyView) {
    const auto view = MakeCustomVectorView<float2>({});
    EXPECT_EQ(view.Size(), 0u);
    EXPECT_EQ(CodeOf([&] { view.GetAt(0); }), E_BOUNDS);
    const auto it = view.First();
    EXPECT_FALSE(it.HasCurrent());
    EXPECT_EQ(CodeOf([&] { it.Current(); }), E_BOUNDS);
    std::array<float2, 2> items{};
    // Starting at the size is allowed and copies nothing, whereas GetAt with the same index fails.
    EXPECT_EQ(view.GetMany(0, items), 0u);
}

TEST(CustomVectorView, FloatElementsCompareAsFloats) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const auto view = MakeCustomVectorView<float2>({{1, 2}, {0.0f, 3}, {1, 2}, {nan, 1}});
    struct Case {
        float2 value;
        bool found;
        std::uint32_t index;
    } const cases[] = {
        {{1, 2}, true, 0},      // present twice: the first
        {{-0.0f, 3}, true, 1},  // -0 equals 0
        {{nan, 1}, false, 4},   // a NaN never matches
        {{9, 9}, false, 4},
    };
    for (const auto& c : cases) {
        // 77 is not an expected result, so an IndexOf that left the index unwritten would be
        // noticed, on a miss as well.
        std::uint32_t index = 77;
        EXPECT_EQ(view.IndexOf(c.value, index), c.found);
        EXPECT_EQ(index, c.index);
    }
}

TEST(CustomVectorView, ObjectElementsAreSnapshotsComparedByIdentity) {
    const std::int32_t before = OrvinellComponent::module::ModuleObjectCount();
    std::vector<ICustomCancellationTokenSource> record{make_source(), nullptr, make_source()};
    const auto view = MakeCustomVectorView(record);
    record[1] = make_source();  // the record changes after the view was read

    std::uint32_t index = 0;
    EXPECT_TRUE(view.IndexOf(nullptr, index));
    EXPECT_EQ(index, 1u);
    // The view still has null in this place and has never held the new object, so the search
    // misses and sets the index to 3.
    EXPECT_FALSE(view.IndexOf(record[1], index));
    EXPECT_EQ(index, 3u);
    // The reference goes through another interface and back, and must still count as the same
    // object.
    EXPECT_TRUE(view.IndexOf(record[2].as<rt::IInspectable>().as<ICustomCancellationTokenSource>(), index));
    EXPECT_EQ(index, 2u);

    // Filled with live references, so that an entry that was cleared can be told from one left
    // untouched.
    std::array<ICustomCancellationTokenSource, 4> items{record[1], record[1], record[1], record[1]};
    // There is room for 4, but from index 1 of 3 elements only 2 are left to copy.
    EXPECT_EQ(view.GetMany(1, items), 2u);
    EXPECT_EQ(items[0], nullptr);
    EXPECT_EQ(items[1], record[2]);
    EXPECT_EQ(items[2], nullptr);  // entries not filled are cleared
    EXPECT_EQ(view.GetMany(3, items), 0u);

    auto it = view.First();
    EXPECT_EQ(it.Current(), record[0]);
    // Of three elements, two moves reach the last; the third steps past the end, and a fourth
    // returns false again without failing.
    EXPECT_TRUE(it.MoveNext());
    EXPECT_TRUE(it.MoveNext());
    EXPECT_FALSE(it.MoveNext());
    EXPECT_FALSE(it.MoveNext());
    EXPECT_EQ(CodeOf([&] { it.Current(); }), E_BOUNDS);
    EXPECT_GT(OrvinellComponent::module::ModuleObjectCount(), before);
}
