// The sub-block reader over WIC metadata readers of the test's own: formats, item ranges with an
// enumerator that delivers less than asked, nested blocks and arrays, missing readers and
// cancellation.
#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <vector>

#include "AwaitResult.h"
#include "component/ImageMetadataReaderWriters/ImageMetadataItem.h"
#include "component/ImageMetadataReaderWriters/ImageMetadataSubBlockReader.h"
#include "platform/imaging/metadata/MetadataFormats.h"
#include "platform/runtime/box.h"
#include "platform/runtime/implements.h"

namespace {

using namespace OrvinellComponent::ImageMetadataReaderWriters;
using Format = ImageMetadataSubBlockFormat;

// A VT_UI2 variant owns no memory, so it may be copied by plain assignment, unlike the object and
// array variants built further down.
PROPVARIANT UInt16Value(std::uint16_t v) {
    PROPVARIANT p{};
    p.vt = VT_UI2;
    p.uiVal = v;
    return p;
}

// Owns its variants (the id and value it is made with too); hands out copies.
struct Item {
    PROPVARIANT schema{}, id{}, value{};
    // The bits are taken over without a deep copy, so a caller must neither clear the same variant
    // afterwards nor put it into a second item; either would release its content twice.
    Item(PROPVARIANT i, PROPVARIANT v) : id(i), value(v) {}
    // The vector uses this copy when it grows, since declaring it leaves Item without an implicit
    // move. A bitwise copy would leave two destructors clearing the same memory.
    Item(const Item& other) { copy(other); }
    Item& operator=(const Item&) = delete;
    ~Item() {
        for (PROPVARIANT* p : {&schema, &id, &value}) PropVariantClear(p);
    }
    void copy(const Item& other) {
        (void)PropVariantCopy(&schema, &other.schema);
        (void)PropVariantCopy(&id, &other.id);
        (void)PropVariantCopy(&value, &other.value);
    }
};

// Answers from what a test writes straight into its fields, and notes the indexes asked of
// GetValueByIndex, so that a test can tell which items did not come through the enumerator. Apart
// from held, the fields are used without regard to the lock, so set them before a call is started.
class Block : public rt::implements<Block, IWICMetadataReader> {
public:
    std::vector<Item> items;
    GUID format = GUID_MetadataFormatIPTC;
    int formatFailures = 0;  // the first ones fail
    // Passed to each enumerator when it is made. The default is far above the item counts used
    // here, so a range then arrives in one Next call.
    ULONG perNext = 100;
    std::vector<UINT> readByIndex;
    // When set, GetCount waits until released.
    std::mutex gate;
    std::condition_variable opened;
    bool held = false;

    // While failures remain, each call uses one up and leaves out untouched. With formatFailures
    // at 1, the first call fails and the second delivers the format.
    HRESULT GetMetadataFormat(GUID* out) noexcept override {
        if (formatFailures > 0) {
            --formatFailures;
            return WINCODEC_ERR_BADMETADATAHEADER;
        }
        *out = format;
        return S_OK;
    }
    HRESULT GetMetadataHandlerInfo(IWICMetadataHandlerInfo**) noexcept override { return E_NOTIMPL; }
    HRESULT GetCount(UINT* count) noexcept override {
        std::unique_lock lock(gate);
        // The condition is tested before waiting and after each wakeup, so a caller that arrives
        // after the release goes straight on and does not miss the notification.
        opened.wait(lock, [&] { return !held; });
        *count = static_cast<UINT>(items.size());
        return S_OK;
    }
    HRESULT GetValueByIndex(UINT index, PROPVARIANT* schema, PROPVARIANT* id, PROPVARIANT* value) noexcept override {
        // Noted before the range check, so an index that fails is listed too.
        readByIndex.push_back(index);
        if (index >= items.size()) return E_INVALIDARG;
        if (schema) (void)PropVariantCopy(schema, &items[index].schema);
        if (id) (void)PropVariantCopy(id, &items[index].id);
        if (value) (void)PropVariantCopy(value, &items[index].value);
        return S_OK;
    }
    // The schema is ignored and only 16-bit ids are compared; the first match wins. An id of
    // another type is reported as not found.
    HRESULT GetValue(const PROPVARIANT*, const PROPVARIANT* id, PROPVARIANT* value) noexcept override {
        for (const Item& item : items)
            if (item.id.vt == VT_UI2 && id->vt == VT_UI2 && item.id.uiVal == id->uiVal)
                return PropVariantCopy(value, &item.value);
        return WINCODEC_ERR_PROPERTYNOTFOUND;
    }
    // Defined below Items, because it creates one, while Items::Next in turn needs the fields of
    // Block.
    HRESULT GetEnumerator(IWICEnumMetadataItem** out) noexcept override;
};

// Hands out at most perNext items a call.
class Items : public rt::implements<Items, IWICEnumMetadataItem> {
public:
    Items(rt::com_ptr<Block> block, ULONG perNext) : m_block(std::move(block)), m_perNext(perNext) {}
    HRESULT Next(ULONG count, PROPVARIANT* schemas, PROPVARIANT* ids, PROPVARIANT* values,
                 ULONG* fetched) noexcept override;
    // May go past the end without an error; the next call to Next then delivers nothing and
    // returns S_FALSE.
    HRESULT Skip(ULONG count) noexcept override {
        m_next += count;
        return S_OK;
    }
    HRESULT Reset() noexcept override { return E_NOTIMPL; }
    HRESULT Clone(IWICEnumMetadataItem**) noexcept override { return E_NOTIMPL; }

private:
    // Keeps the block alive for as long as the enumerator reads its items.
    rt::com_ptr<Block> m_block;
    ULONG m_perNext;
    ULONG m_next = 0;
};

HRESULT Block::GetEnumerator(IWICEnumMetadataItem** out) noexcept {
    *out = rt::make_self<Items>(rt::com_ptr<Block>(this), perNext).detach();
    return S_OK;
}

HRESULT Items::Next(ULONG count, PROPVARIANT* schemas, PROPVARIANT* ids, PROPVARIANT* values, ULONG* fetched) noexcept {
    ULONG n = 0;
    // Stops at the count asked for, at the limit per call or at the end of the items. With five
    // items, a limit of 1 and m_next at 3, a request for two delivers item 3 alone.
    for (; n < count && n < m_perNext && m_next < m_block->items.size(); ++n, ++m_next) {
        (void)PropVariantCopy(&schemas[n], &m_block->items[m_next].schema);
        (void)PropVariantCopy(&ids[n], &m_block->items[m_next].id);
        (void)PropVariantCopy(&values[n], &m_block->items[m_next].value);
    }
    *fetched = n;
    // S_FALSE means fewer than asked, not necessarily the end: items may be left when the limit
    // per call cut the answer short.
    return n == count ? S_OK : S_FALSE;
}

ImageMetadataSubBlockReader Over(const rt::com_ptr<Block>& block) {
    return rt::make<implementation::ImageMetadataSubBlockReader>(rt::com_ptr<IWICMetadataReader>(block.get()));
}

std::uint16_t U16(const rt::IInspectable& value) { return rt::unbox_value<std::uint16_t>(value); }

}  // namespace

TEST(ImageMetadataSubBlockReader, FormatsAndAFailedFormatQueryAskedAgain) {
    const auto block = rt::make_self<Block>();
    block->formatFailures = 1;
    const auto reader = Over(block);
    EXPECT_EQ(CodeOf([&] { (void)AwaitResult(reader.GetFormatAsync()); }), WINCODEC_ERR_BADMETADATAHEADER);
    // Not answered as Unknown: the format was never read.
    EXPECT_EQ(AwaitResult(reader.GetFormatAsync()), Format::IPTC);
    const auto unknown = rt::make_self<Block>();
    // This query succeeds with a GUID that matches no known format, so Unknown is an answer here
    // and not an error.
    unknown->format = GUID{0x12345678, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
    EXPECT_EQ(AwaitResult(Over(unknown).GetFormatAsync()), Format::Unknown);

    const std::pair<const rt::guid*, Format> table[] = {
        {&GUID_MetadataFormatUnknown, Format::Unknown},
        {&GUID_MetadataFormatSubIfd, Format::SubIfd},
        {&GUID_MetadataFormat8BIMResolutionInfo, Format::EightBIMResolutionInfo},
        {&GUID_MetadataFormatJpegLuminance, Format::JpegLuminance},
        {&GUID_MetadataFormatChunkhIST, Format::ChunkhIST},
        {&GUID_MetadataFormatHeifHDR, Format::HeifHDR},
        {&GUID_MetadataFormatWebpANMF, Format::WebpANMF},
    };
    for (const auto& [guid, format] : table) EXPECT_EQ(SubBlockFormatOf(*guid), format) << int(format);
}

TEST(ImageMetadataSubBlockReader, RangesReadByIndexWhatTheEnumeratorLeaves) {
    const auto block = rt::make_self<Block>();
    // Item i has id i and value 100 + i, so either number tells which item was delivered.
    for (std::uint16_t i = 0; i < 5; ++i) block->items.emplace_back(UInt16Value(i), UInt16Value(100 + i));
    block->perNext = 1;
    const auto reader = Over(block);
    const auto items = AwaitResult(reader.GetItemsAsync(3, 2));
    ASSERT_EQ(items.Size(), 2u);
    EXPECT_EQ(U16(items.GetAt(0).Id()), 3);
    EXPECT_EQ(U16(items.GetAt(1).Value()), 104);
    // Item 3 came from the enumerator, which gave one where two were asked, so item 4 alone had to
    // be fetched by index. The check stands before the single reads below, which may add to the
    // list.
    EXPECT_EQ(block->readByIndex, std::vector<UINT>{4});
    EXPECT_EQ(U16(AwaitResult(reader.GetItemAtIndexAsync(4)).Value()), 104);
    // The boxed 16-bit id must reach the block as VT_UI2, or its GetValue would not match it.
    EXPECT_EQ(U16(AwaitResult(reader.GetValueAsync(nullptr, rt::box_value(std::uint16_t{2})))), 102);
    // The block's WINCODEC_ERR_PROPERTYNOTFOUND becomes a null value, not a failure.
    EXPECT_FALSE(AwaitResult(reader.GetValueAsync(nullptr, rt::box_value(std::uint16_t{9}))));
    const Failure past = FailureOf([&] { (void)AwaitResult(reader.GetItemAtIndexAsync(5)); });
    EXPECT_EQ(past.code, E_INVALIDARG);
    EXPECT_EQ(past.message, u"Argument out of range.");
    // In 32 bits 0xFFFFFFFF + 2 is 1, which would pass as an end within the five items.
    EXPECT_EQ(CodeOf([&] { (void)AwaitResult(reader.GetItemsAsync(0xFFFFFFFFu, 2)); }), E_INVALIDARG);  // no wrap
}

TEST(ImageMetadataSubBlockReader, WithoutAReaderOnlyAnEmptyRangeAnswers) {
    const auto reader = rt::make<implementation::ImageMetadataSubBlockReader>(nullptr);
    // A count of 0 is answered whatever the start, before a metadata reader is needed.
    EXPECT_EQ(AwaitResult(reader.GetItemsAsync(5, 0)).Size(), 0u);
    // The second round shows that the failure keeps its code and message, whereas
    // ImageMetadataReaderInternal gives its cause only once.
    for (int round = 0; round < 2; ++round)
        for (const Failure& f : {FailureOf([&] { (void)AwaitResult(reader.GetItemCountAsync()); }),
                                 FailureOf([&] { (void)AwaitResult(reader.GetFormatAsync()); }),
                                 FailureOf([&] { (void)AwaitResult(reader.GetItemsAsync(0, 1)); }),
                                 FailureOf([&] { (void)AwaitResult(reader.GetItemAtIndexAsync(0)); }),
                                 FailureOf([&] { (void)AwaitResult(reader.GetValueAsync(nullptr, nullptr)); })}) {
            EXPECT_EQ(f.code, E_NOINTERFACE);
            EXPECT_EQ(f.message, u"Metadata reader not provided.");
        }
}

TEST(ImageMetadataSubBlockReader, NestedBlocksAndArraysTwentyOneLevelsDeep) {
    const auto nested = rt::make_self<Block>();
    nested->format = GUID_MetadataFormatGps;
    PROPVARIANT unknown{};
    unknown.vt = VT_UNKNOWN;
    // The reference added below is given back by PropVariantClear when the item that takes this
    // variant is destroyed.
    unknown.punkVal = static_cast<rt::abi::IUnknown*>(static_cast<IWICMetadataReader*>(nested.get()));
    nested->AddRef();  // owned by the variant
    // Twenty-two arrays inside one another, each also holding the number of its level.
    PROPVARIANT arrays{};
    // Built from the inside out: level 21 holds only its number, and each level around it takes
    // the array made so far as its second element. The outermost, level 0, thus owns the whole
    // chain, and clearing it frees every level.
    for (int level = 21; level >= 0; --level) {
        PROPVARIANT outer{};
        outer.vt = VT_VECTOR | VT_VARIANT;
        outer.capropvar.cElems = level == 21 ? 1 : 2;
        // PropVariantClear frees the elements with CoTaskMemFree, so they must come from this
        // allocator. Level 21 also gets room for two, but its count of 1 keeps the unset second
        // one from being read.
        outer.capropvar.pElems = static_cast<PROPVARIANT*>(CoTaskMemAlloc(sizeof(PROPVARIANT) * 2));
        outer.capropvar.pElems[0] = UInt16Value(static_cast<std::uint16_t>(level));
        if (level != 21) outer.capropvar.pElems[1] = arrays;
        arrays = outer;
    }
    PROPVARIANT empty{};
    empty.vt = VT_UNKNOWN;  // holds no object
    const auto block = rt::make_self<Block>();
    block->items.emplace_back(UInt16Value(1), unknown);
    block->items.emplace_back(UInt16Value(2), arrays);
    block->items.emplace_back(UInt16Value(3), empty);
    const auto reader = Over(block);

    const auto items = AwaitResult(reader.GetItemsAsync(0, 3));
    ASSERT_EQ(items.Size(), 2u);  // the empty object is left out
    // A nested metadata reader comes out as a sub-block reader of its own, which answers for the
    // nested block.
    EXPECT_EQ(AwaitResult(items.GetAt(0).Value().as<ImageMetadataSubBlockReader>().GetFormatAsync()), Format::Gps);
    auto level = items.GetAt(1).Value().as<Windows::Foundation::IPropertyValue>();
    // Depth equals the number stored at that level. The array at depth 20 holds two elements in
    // the variant but gives back one, because its second would be the array at depth 21.
    for (int depth = 0; depth <= 20; ++depth) {
        rt::com_array<rt::IInspectable> elements;
        level.GetInspectableArray(elements);
        ASSERT_EQ(elements.size(), depth == 20 ? 1u : 2u) << depth;  // the 22nd array is left out
        EXPECT_EQ(U16(elements[0].as<ImageMetadataItem>().Value()), depth);
        if (depth < 20) level = elements[1].as<ImageMetadataItem>().Value().as<Windows::Foundation::IPropertyValue>();
    }
    // The same item that the range read dropped silently is an error when it is asked for alone.
    const Failure broken = FailureOf([&] { (void)AwaitResult(reader.GetItemAtIndexAsync(2)); });
    EXPECT_EQ(broken.code, E_NOINTERFACE);
    EXPECT_EQ(broken.message, u"Failed to read the item at the given index.");
    const PROPVARIANT none{};
    // Starting at depth 21, where the 22nd array stood, the conversion itself raises; in the range
    // read above the limit showed only as a missing element.
    EXPECT_EQ(FailureOf([&] { (void)PropVariantsToMetadataItem(none, none, block->items[1].value, 21); }).message,
              u"Too many recursions");
}

TEST(ImageMetadataSubBlockReader, ACancelledOperationFailsCancelled) {
    const auto block = rt::make_self<Block>();
    block->held = true;
    const auto reader = Over(block);
    const auto count = reader.GetItemCountAsync();  // waits inside the block's count on the pool
    // The block is still holding back its count, so the operation cannot have completed before it
    // is cancelled.
    count.Cancel();
    {
        // Changing held under the waiter's own mutex keeps the change from falling between its
        // test and its wait, where the notification would be lost.
        std::lock_guard lock(block->gate);
        block->held = false;
    }
    block->opened.notify_all();
    EXPECT_EQ(CodeOf([&] { (void)AwaitResult(count); }), HRESULT_ERROR_CANCELLED);
    EXPECT_EQ(count.Status(), Windows::Foundation::AsyncStatus::Canceled);
    EXPECT_EQ(AwaitResult(reader.GetItemCountAsync()), 0u);  // the work itself ran to its end
}
