// The effect asset cache: sizes by pixel format, the two limits, eviction in insertion order, time
// stamps, ordinal paths, and handles that outlive their entries.
#include <gtest/gtest.h>

#include "EffectsTestSupport.h"
#include "component/Effects/EffectAssetCache.h"
#include "component/Effects/EffectAssetCachedBitmap.h"
#include "component/Images/CustomCanvasVirtualBitmap.h"
#include "component/Images/CustomCanvasVirtualBitmapReference.h"

namespace {

using namespace effects_test;
using OrvinellComponent::Images::CustomCanvasVirtualBitmap;
using OrvinellComponent::Images::CustomCanvasVirtualBitmapReference;
using ReferenceImpl = OrvinellComponent::Images::implementation::CustomCanvasVirtualBitmapReference;
using DirectXPixelFormat = ::Windows::Graphics::DirectX::DirectXPixelFormat;

// A bitmap that is only its facts; closing it forgets its device.
CustomCanvasVirtualBitmapReference Bitmap(std::uint32_t width, std::uint32_t height, std::int32_t format = 87) {
    // No pixels are allocated: the cache's decisions rest on dimensions and format, and the device
    // serves only as the mark that Closed looks for.
    OrvinellComponent::Images::implementation::CustomCanvasVirtualBitmapFields fields;
    fields.device = Device();
    fields.dimensions = {width, height};
    fields.pixelFormat = DirectXPixelFormat(format);
    return ReferenceImpl::Create(
        rt::make<OrvinellComponent::Images::implementation::CustomCanvasVirtualBitmap>(std::move(fields)));
}

// True once the last reference to the bitmap is closed, since the bitmap drops its device only
// then. That lets the tests see who still holds one.
bool Closed(const CustomCanvasVirtualBitmapReference& reference) { return !reference.Bitmap().Device(); }

EffectAssetCache Cache(std::int64_t maxSize, std::int32_t maxCount) {
    return rt::make<implementation::EffectAssetCache>(maxSize, maxCount);
}

TEST(EffectAssetCache, SizesAndLimits) {
    // At 1000 by 1000 pixels the sizes read directly as 4, 8 or 16 bytes per pixel.
    const struct {
        std::int32_t format;
        std::int64_t size;
    } formats[] = {{87, 4'000'000}, {24, 4'000'000}, {11, 8'000'000},
                   {10, 8'000'000}, {2, 16'000'000}, {28, 4'000'000}};
    for (const auto& c : formats) {
        auto cache = Cache(1 << 30, 10);
        EXPECT_TRUE(cache.AddBitmapAsset(Bitmap(1000, 1000, c.format), u"a", 0, false, 0)) << c.format;
        EXPECT_EQ(cache.CurrentSize(), c.size) << c.format;
    }

    // Negative limits become 0, and a limit of 0 holds nothing, not even a single 4 byte pixel.
    auto refusing = Cache(-5, -1);
    EXPECT_EQ(refusing.MaxSize(), 0);
    EXPECT_EQ(refusing.MaxCount(), 0);
    EXPECT_FALSE(refusing.AddBitmapAsset(Bitmap(1, 1), u"a", 0, false, 0));

    auto cache = Cache(100, 5);
    EXPECT_FALSE(cache.AddBitmapAsset(Bitmap(5, 6), u"big", 0, false, 0));  // 120 bytes: never fits
    EXPECT_FALSE(cache.AddBitmapAsset(nullptr, u"a", 0, false, 0));
    EXPECT_FALSE(cache.AddBitmapAsset(Bitmap(1, 1), u"", 0, false, 0));
    // Closing the only reference first leaves the cache nothing to take its own reference from, so
    // the add is refused.
    auto closed = Bitmap(1, 1);
    closed.Close();
    EXPECT_FALSE(cache.AddBitmapAsset(closed, u"a", 0, false, 0));  // it gives no new reference
    EXPECT_EQ(cache.CurrentCount(), 0);
}

TEST(EffectAssetCache, EvictsOldestFirstAndHandlesOutliveTheirEntries) {
    auto cache = Cache(1000, 2);
    // At 4 bytes per pixel these are 400, 200 and 100 bytes, so the size limit of 1000 is never
    // reached and the first eviction is due to the count of 2.
    const auto a = Bitmap(10, 10), b = Bitmap(5, 10), c = Bitmap(5, 5);
    ASSERT_TRUE(cache.AddBitmapAsset(a, u"a", 0, false, 0));
    ASSERT_TRUE(cache.AddBitmapAsset(b, u"b", 0, false, 0));
    const auto held = cache.GetBitmapAsset(u"a", 0);  // getting does not protect the entry
    ASSERT_TRUE(held);
    // Gives up the test's own reference; the cache's and the one in held remain.
    a.Close();
    // The third entry exceeds the count, so a goes, being the oldest added, although it was
    // fetched most recently.
    ASSERT_TRUE(cache.AddBitmapAsset(c, u"c", 0, false, 0));
    EXPECT_EQ(cache.CurrentCount(), 2);
    EXPECT_EQ(cache.CurrentSize(), 200 + 100);
    EXPECT_FALSE(cache.GetBitmapAsset(u"a", 0));
    EXPECT_FALSE(Closed(held.BitmapReference())) << "the handle keeps the bitmap";
    held.Close();
    // The entry is evicted and a is closed, so held had the last reference and closing it closes
    // the bitmap.
    EXPECT_TRUE(Closed(held.BitmapReference()));

    // 300 bytes are over 150, so b with its 200 goes and c with 100 stays.
    cache.MaxSize(150);  // lowering a limit trims at once
    EXPECT_EQ(cache.CurrentCount(), 1);
    EXPECT_FALSE(cache.GetBitmapAsset(u"b", 0));
    EXPECT_TRUE(cache.GetBitmapAsset(u"c", 0));

    EXPECT_TRUE(cache.RemoveBitmapAsset(u"c"));
    EXPECT_FALSE(cache.RemoveBitmapAsset(u"c"));
    const auto d = Bitmap(2, 2);
    ASSERT_TRUE(cache.AddBitmapAsset(d, u"d", 0, false, 0));
    // The cache still holds a reference of its own, so closing this one leaves the bitmap open.
    d.Close();
    EXPECT_FALSE(Closed(d));
    cache.Clear();  // closes the cache's own reference
    EXPECT_TRUE(Closed(d));
    EXPECT_EQ(cache.CurrentCount(), 0);
    EXPECT_EQ(cache.CurrentSize(), 0);
}

TEST(EffectAssetCache, StampsAndPaths) {
    auto cache = Cache(1 << 20, 10);
    // 2 * 2 * 4 = 16 bytes. The sizes checked next, 36 and 4, show that a replacement takes the
    // old entry's size out and does not add to it.
    ASSERT_TRUE(cache.AddBitmapAsset(Bitmap(2, 2), u"Tex.png", 5, true, 64));
    EXPECT_FALSE(cache.AddBitmapAsset(Bitmap(3, 3), u"Tex.png", 4, false, 0)) << "an older one is refused";
    EXPECT_EQ(cache.CurrentSize(), 16);
    EXPECT_TRUE(cache.AddBitmapAsset(Bitmap(3, 3), u"Tex.png", 5, false, 32)) << "the same stamp replaces";
    EXPECT_EQ(cache.CurrentSize(), 36);
    EXPECT_TRUE(cache.AddBitmapAsset(Bitmap(1, 1), u"Tex.png", 6, false, 0)) << "a newer one replaces";
    EXPECT_EQ(cache.CurrentSize(), 4);

    // The stamp asked for is a minimum: an entry stamped 6 answers 6 and 2 but not 7.
    EXPECT_FALSE(cache.GetBitmapAsset(u"Tex.png", 7));
    const auto got = cache.GetBitmapAsset(u"Tex.png", 6);
    ASSERT_TRUE(got);
    EXPECT_EQ(got.FilePath(), u"Tex.png");
    EXPECT_EQ(got.FileTimeStamp(), 6);
    EXPECT_TRUE(cache.GetBitmapAsset(u"Tex.png", 2));
    EXPECT_FALSE(cache.GetBitmapAsset(u"tex.png", 0)) << "paths are case-sensitive";
    EXPECT_FALSE(cache.GetBitmapAsset(u"", 0));
    // Differs from the stored path only in case and so becomes a second entry, not a replacement.
    ASSERT_TRUE(cache.AddBitmapAsset(Bitmap(1, 1), u"tex.png", 0, false, 0));
    EXPECT_EQ(cache.CurrentCount(), 2);
}

TEST(EffectAssetCachedBitmap, ClonesAreIndependent) {
    const auto reference = Bitmap(4, 4);
    // The handle takes over the given reference without making a new one, so closing the handle
    // also closes reference.
    const EffectAssetCachedBitmap handle =
        rt::make<implementation::EffectAssetCachedBitmap>(reference, u"p", 3, true, 48);
    EXPECT_EQ(handle.BitmapReference(), reference) << "holds exactly the given reference";
    // The clone gets a new reference to the same bitmap, with path, stamp and pixel format options
    // copied.
    const auto clone = handle.Clone();
    ASSERT_TRUE(clone);
    EXPECT_NE(clone.BitmapReference(), reference);
    EXPECT_EQ(clone.FilePath(), u"p");
    EXPECT_EQ(clone.FileTimeStamp(), 3);
    EXPECT_TRUE(clone.AllowHighPrecisionPixelFormat());
    EXPECT_EQ(clone.PreferredMaxBitsPerPixel(), 48u);
    handle.Close();
    // A second Close must have no effect; in particular it must not take away the clone's
    // reference.
    handle.Close();
    EXPECT_FALSE(Closed(clone.BitmapReference()));
    EXPECT_FALSE(handle.Clone()) << "a closed reference gives no new one";
    clone.Close();
    // Both references are closed now, so the bitmap is too.
    EXPECT_TRUE(Closed(reference));

    // Without a bitmap, cloning still succeeds and gives another empty handle, unlike a closed
    // reference, from which no clone is made. Closing the empty handle must work as well.
    const EffectAssetCachedBitmap empty = rt::make<implementation::EffectAssetCachedBitmap>(nullptr, u"q", 0, false, 0);
    const auto emptyClone = empty.Clone();
    ASSERT_TRUE(emptyClone);
    EXPECT_FALSE(emptyClone.BitmapReference());
    empty.Close();
}

}  // namespace
