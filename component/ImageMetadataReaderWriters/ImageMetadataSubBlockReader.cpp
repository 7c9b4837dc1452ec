/*
 * Turns the raw schema, id and value variants of one WIC metadata reader into projected items, and
 * answers count, format and lookup questions about that reader. The async methods take a strong
 * reference, answer at once where nothing has to be read, and otherwise move to a background
 * thread and call the synchronous worker of the same name. Item reads check their range against
 * the cached count, collect variants in self-clearing buffers and convert them through
 * PropVariantsToMetadataItem, which calls itself for arrays and wraps nested blocks in further
 * sub-block readers.
 */
#include "component/ImageMetadataReaderWriters/ImageMetadataSubBlockReader.h"

#include <optional>
#include <vector>

#include "component/ImageInfoReadWriteCore/ImageMetadataReaderHelper.h"
#include "component/ImageInfoReadWriteCore/WicValues.h"
#include "component/ImageMetadataReaderWriters/ImageMetadataItem.h"
#include "platform/imaging/metadata/MetadataFormats.h"
#include "platform/runtime/async.h"
#include "platform/runtime/collections/vector.h"
#include "platform/runtime/propsys.h"
#include "platform/threading/resume_background.h"

namespace OrvinellComponent::ImageMetadataReaderWriters {
namespace {

using ImageInfoReadWriteCore::PropVariantToIPropertyValueCorrected;
using ImageInfoReadWriteCore::SucceedsOrFailsWithHresult;

// In the enumeration's order: a format's value is its index.
constexpr const rt::guid* kFormats[] = {
    &GUID_MetadataFormatUnknown,
    &GUID_MetadataFormatIfd,
    &GUID_MetadataFormatSubIfd,
    &GUID_MetadataFormatExif,
    &GUID_MetadataFormatGps,
    &GUID_MetadataFormatInterop,
    &GUID_MetadataFormatApp0,
    &GUID_MetadataFormatApp1,
    &GUID_MetadataFormatApp13,
    &GUID_MetadataFormatIPTC,
    &GUID_MetadataFormatIRB,
    &GUID_MetadataFormat8BIMIPTC,
    &GUID_MetadataFormat8BIMResolutionInfo,
    &GUID_MetadataFormat8BIMIPTCDigest,
    &GUID_MetadataFormatXMP,
    &GUID_MetadataFormatThumbnail,
    &GUID_MetadataFormatChunktEXt,
    &GUID_MetadataFormatXMPStruct,
    &GUID_MetadataFormatXMPBag,
    &GUID_MetadataFormatXMPSeq,
    &GUID_MetadataFormatXMPAlt,
    &GUID_MetadataFormatLSD,
    &GUID_MetadataFormatIMD,
    &GUID_MetadataFormatGCE,
    &GUID_MetadataFormatAPE,
    &GUID_MetadataFormatJpegChrominance,
    &GUID_MetadataFormatJpegLuminance,
    &GUID_MetadataFormatJpegComment,
    &GUID_MetadataFormatGifComment,
    &GUID_MetadataFormatChunkgAMA,
    &GUID_MetadataFormatChunkbKGD,
    &GUID_MetadataFormatChunkiTXt,
    &GUID_MetadataFormatChunkcHRM,
    &GUID_MetadataFormatChunkhIST,
    &GUID_MetadataFormatChunkiCCP,
    &GUID_MetadataFormatChunksRGB,
    &GUID_MetadataFormatChunktIME,
    &GUID_MetadataFormatDds,
    &GUID_MetadataFormatHeif,
    &GUID_MetadataFormatHeifHDR,
    &GUID_MetadataFormatWebpANIM,
    &GUID_MetadataFormatWebpANMF,
};
// Position is value here (Exif sits at index 3 and converts to 3), so an entry lost or added would
// shift every format after it. This catches a changed length, not two entries swapped.
static_assert(std::size(kFormats) == 42);

// Depth counts from 0 at the item itself: arrays at depths 0 to 20 are expanded, one at depth 21
// is refused.
constexpr std::uint32_t kMaxArrayDepth = 20;

// Variants filled by WIC, cleared however the caller leaves.
class Variants {
public:
    // Value-initialised variants are VT_EMPTY, so clearing a slot that was never filled does
    // nothing.
    explicit Variants(std::size_t count) : m_values(count) {}
    // A copy would hold the same pointers, and both destructors would release them.
    Variants(const Variants&) = delete;
    Variants& operator=(const Variants&) = delete;
    ~Variants() {
        for (PROPVARIANT& v : m_values) PropVariantClear(&v);
    }
    PROPVARIANT* data() noexcept { return m_values.data(); }
    PROPVARIANT& operator[](std::size_t i) noexcept { return m_values[i]; }

private:
    std::vector<PROPVARIANT> m_values;
};

[[noreturn]] void throwOutOfRange() { rt::throw_hresult(E_INVALIDARG, u"Argument out of range."); }

rt::IInspectable valueOf(const PROPVARIANT& value) { return PropVariantToIPropertyValueCorrected(value); }

}  // namespace

ImageMetadataSubBlockFormat SubBlockFormatOf(const GUID& metadataFormat) noexcept {
    for (std::size_t i = 0; i < std::size(kFormats); ++i)
        if (*kFormats[i] == metadataFormat) return static_cast<ImageMetadataSubBlockFormat>(i);
    return ImageMetadataSubBlockFormat::Unknown;
}

// The variants are only borrowed: the caller still owns their contents and clears them afterwards.
ImageMetadataItem PropVariantsToMetadataItem(const PROPVARIANT& schema, const PROPVARIANT& id, const PROPVARIANT& value,
                                             std::uint32_t depth) {
    rt::IInspectable schemaObject = valueOf(schema);
    rt::IInspectable idObject = valueOf(id);
    rt::IInspectable valueObject;
    if (value.vt == VT_UNKNOWN) {
        rt::com_ptr<IWICMetadataReader> nested;
        // QueryInterface takes a reference of its own, so the nested reader outlives the clearing
        // of the variant. Its result is ignored because the null test below covers both a null
        // pointer and an object that is no metadata reader.
        if (value.punkVal) (void)value.punkVal->QueryInterface(IWICMetadataReader::iid, nested.put_void());
        if (!nested) rt::throw_hresult(E_NOINTERFACE, u"Failed to process the metadata value");
        valueObject = rt::make<implementation::ImageMetadataSubBlockReader>(std::move(nested));
    } else if (value.vt == (VT_VECTOR | VT_VARIANT)) {
        // For a nested array this throws inside the guarded call of the array one level up, which
        // then goes on without that element.
        if (depth > kMaxArrayDepth) rt::throw_hresult(E_INVALIDARG, u"Too many recursions");
        std::vector<rt::IInspectable> items;
        const PROPVARIANT empty{};
        for (ULONG i = 0; value.capropvar.pElems && i < value.capropvar.cElems; ++i)
            (void)SucceedsOrFailsWithHresult([&] {
                // Elements carry no schema or id of their own, hence the empty variants. One that
                // fails to convert is left out and later ones move up: if the second of three
                // fails, the array holds the first and the third.
                items.push_back(PropVariantsToMetadataItem(empty, empty, value.capropvar.pElems[i], depth + 1));
            });
        valueObject = Windows::Foundation::PropertyValue::CreateInspectableArray(items);
    } else {
        valueObject = valueOf(value);
    }
    return rt::make<implementation::ImageMetadataItem>(std::move(schemaObject), std::move(idObject),
                                                       std::move(valueObject));
}

}  // namespace OrvinellComponent::ImageMetadataReaderWriters

namespace OrvinellComponent::ImageMetadataReaderWriters::implementation {

// The constructor accepts a null reader, so the workers call this before they touch m_reader.
void ImageMetadataSubBlockReader::requireReader() const {
    if (!m_reader) rt::throw_hresult(E_NOINTERFACE, u"Metadata reader not provided.");
}

// The lock stays held during the WIC call, so threads that ask at the same time cause one query
// and the later ones get its stored answer.
std::uint32_t ImageMetadataSubBlockReader::GetItemCount() {
    std::lock_guard lock(m_mutex);
    if (!m_isItemCountKnown) {
        // Comes before the flag is set, so a missing reader throws on each call, while a failing
        // GetCount throws only the first time.
        requireReader();
        m_isItemCountKnown = true;  // a failing count answers 0 from now on
        UINT count = 0;
        rt::check_hresult(m_reader->GetCount(&count));
        m_itemCount = count;
    }
    return m_itemCount;
}

// The result may be shorter than count, because items that cannot be read or converted are
// skipped; position i in it need not be item start + i.
ItemVector ImageMetadataSubBlockReader::GetItems(std::uint32_t start, std::uint32_t count) {
    ItemVector result = rt::single_threaded_vector<ImageMetadataReaderWriters::ImageMetadataItem>();
    if (count == 0) return result;
    requireReader();
    // The sum needs 64 bits: start 4294967295 with count 1 gives 4294967296 and is refused, where
    // 32 bits would wrap to 0 and pass. The test also precedes the buffers, so their size is
    // bounded by the item count.
    const std::uint64_t end = std::uint64_t(start) + count;
    if (end > GetItemCount()) throwOutOfRange();

    Variants schemas(count), ids(count), values(count);
    ULONG fetched = 0;
    (void)SucceedsOrFailsWithHresult([&] {
        rt::com_ptr<IWICEnumMetadataItem> items;
        rt::check_hresult(m_reader->GetEnumerator(items.put()));
        rt::check_pointer(items.get());
        if (start != 0) rt::check_hresult(items->Skip(start));
        // If this or an earlier step fails without delivering anything, fetched is still 0 and the
        // loop below reads the whole range by index.
        rt::check_hresult(items->Next(count, schemas.data(), ids.data(), values.data(), &fetched));
    });
    // Keeps the slot numbers below inside the buffers, whatever the enumerator reported.
    fetched = std::min<ULONG>(fetched, count);
    // What the enumerator did not deliver is read by index, into the slots after it.
    for (std::uint64_t k = start + std::uint64_t(fetched); k < end && fetched < count; ++k) {
        // A failed read leaves its slot to be used again, so the slot is emptied first. The index
        // k moves on regardless, fetched only on success: with start 2, count 3 and one item
        // delivered, a failure at index 3 puts item 4 into slot 1.
        for (Variants* slots : {&schemas, &ids, &values}) PropVariantClear(&(*slots)[fetched]);
        if (m_reader->GetValueByIndex(static_cast<UINT>(k), &schemas[fetched], &ids[fetched], &values[fetched]) >= 0)
            ++fetched;
    }
    // Each conversion is guarded by itself, so a bad item costs only its own place.
    for (ULONG i = 0; i < fetched; ++i)
        (void)SucceedsOrFailsWithHresult(
            [&] { result.Append(PropVariantsToMetadataItem(schemas[i], ids[i], values[i], 0)); });
    return result;
}

ImageMetadataReaderWriters::ImageMetadataItem ImageMetadataSubBlockReader::GetItemAtIndex(std::uint32_t index) {
    requireReader();
    if (index >= GetItemCount()) throwOutOfRange();
    Variants item(3);
    // A failed read throws WIC's own error here, unlike in GetItems; a failed conversion leaves
    // converted null and ends in E_NOINTERFACE.
    rt::check_hresult(m_reader->GetValueByIndex(index, &item[0], &item[1], &item[2]));
    ImageMetadataReaderWriters::ImageMetadataItem converted{nullptr};
    (void)SucceedsOrFailsWithHresult([&] { converted = PropVariantsToMetadataItem(item[0], item[1], item[2], 0); });
    if (!converted) rt::throw_hresult(E_NOINTERFACE, u"Failed to read the item at the given index.");
    return converted;
}

rt::IInspectable ImageMetadataSubBlockReader::GetValue(const rt::IInspectable& schema, const rt::IInspectable& id) {
    requireReader();
    Variants keys(2), value(1);
    // Keys that cannot be converted throw to the caller. Only the lookup and the conversion of its
    // value are guarded, and a failure there leaves the result null.
    rt::check_hresult(rt::WinRTPropertyValueToPropVariant(schema, &keys[0]));
    rt::check_hresult(rt::WinRTPropertyValueToPropVariant(id, &keys[1]));
    rt::IInspectable result;
    (void)SucceedsOrFailsWithHresult([&] {
        rt::check_hresult(m_reader->GetValue(&keys[0], &keys[1], &value[0]));
        result = valueOf(value[0]);
    });
    return result;
}

ImageMetadataSubBlockFormat ImageMetadataSubBlockReader::GetFormat() {
    std::lock_guard lock(m_mutex);
    if (!m_isFormatKnown) {
        requireReader();
        GUID format{};
        rt::check_hresult(m_reader->GetMetadataFormat(&format));
        // Known only once read: a failed query is asked again rather than answered as Unknown.
        m_format = SubBlockFormatOf(format);
        m_isFormatKnown = true;
    }
    return m_format;
}

Windows::Foundation::IAsyncOperation<std::uint32_t> ImageMetadataSubBlockReader::GetItemCountAsync() {
    // The coroutine itself holds just a plain this pointer; the strong reference keeps the object
    // alive until the background part is done.
    const auto strong = Strong();
    {
        // The scope ends before the co_await because a mutex must be released by the thread that
        // locked it, and the rest runs on another.
        std::lock_guard lock(m_mutex);
        if (m_isItemCountKnown) co_return m_itemCount;
    }
    co_await rt::resume_background();
    // Another thread may have stored the count since the check above; GetItemCount tests again
    // under the lock.
    co_return GetItemCount();
}

Windows::Foundation::IAsyncOperation<ItemVector> ImageMetadataSubBlockReader::GetItemsAsync(std::uint32_t start,
                                                                                            std::uint32_t count) {
    const auto strong = Strong();
    // As in GetItems, an empty range needs neither a reader nor a valid start, so there is no
    // reason to switch threads.
    if (count == 0) co_return rt::single_threaded_vector<ImageMetadataReaderWriters::ImageMetadataItem>();
    co_await rt::resume_background();
    co_return GetItems(start, count);
}

Windows::Foundation::IAsyncOperation<ImageMetadataReaderWriters::ImageMetadataItem>
ImageMetadataSubBlockReader::GetItemAtIndexAsync(std::uint32_t index) {
    const auto strong = Strong();
    co_await rt::resume_background();
    co_return GetItemAtIndex(index);
}

// The keys are taken by value so that the coroutine still owns them after the caller has returned.
Windows::Foundation::IAsyncOperation<rt::IInspectable> ImageMetadataSubBlockReader::GetValueAsync(
    rt::IInspectable schema, rt::IInspectable id) {
    const auto strong = Strong();
    co_await rt::resume_background();
    co_return GetValue(schema, id);
}

Windows::Foundation::IAsyncOperation<ImageMetadataSubBlockFormat> ImageMetadataSubBlockReader::GetFormatAsync() {
    const auto strong = Strong();
    {
        std::lock_guard lock(m_mutex);
        if (m_isFormatKnown) co_return m_format;
    }
    // Reached with the lock released; GetFormat takes it anew and repeats the check.
    co_await rt::resume_background();
    co_return GetFormat();
}

}  // namespace OrvinellComponent::ImageMetadataReaderWriters::implementation
