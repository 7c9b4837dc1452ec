/*
 * Opens an image through WIC on first need and answers questions about its frames, metadata
 * blocks, thumbnails and orientation, remembering what it has learned. InitializeReader leads the
 * way to the decoder and does its work once. The cached frame, its query reader, block reader and
 * block count all belong to m_frameIndex, and GetFrame replaces or clears them together. m_mutex
 * guards this state and has to be recursive, since locked methods call one another. Longer reads
 * copy the COM pointers they need under the lock and then work without it, so a frame switch on
 * another thread cannot release them midway.
 */
#include "component/ImageMetadataReaderWriters/ImageMetadataReaderInternal.h"

#include <vector>

#include "component/ImageInfoReadWriteCore/ImageMetadataReaderHelper.h"
#include "component/ImageInfoReadWriteCore/WicValues.h"
#include "component/ImageMetadataReaderWriters/ImageMetadataSubBlockReader.h"
#include "platform/runtime/ValueSet.h"
#include "platform/runtime/collections/vector.h"
#include "platform/storage/StreamInterop.h"

namespace OrvinellComponent::ImageMetadataReaderWriters::implementation {

using ImageInfoReadWriteCore::GetQueryReader;
using ImageInfoReadWriteCore::OptionalRead;
using ImageInfoReadWriteCore::ReadMetadata;

namespace {

// A null collection counts as empty. Looking at the first element avoids needing a size, which a
// plain iterable does not offer.
bool isEmpty(const Names& names) { return !names || !names.First().HasCurrent(); }

template <typename T>
rt::com_ptr<IWICMetadataBlockReader> blockReaderOf(T* object) {
    // A null object or one without the block reader interface throws; only the container's block
    // count turns that into an answer, 0.
    rt::check_pointer(object);
    rt::com_ptr<IWICMetadataBlockReader> reader;
    rt::check_hresult(object->QueryInterface(IWICMetadataBlockReader::iid, reader.put_void()));
    return reader;
}

[[noreturn]] void throwOutOfRange() { rt::throw_hresult(E_INVALIDARG, u"Argument out of range."); }

SubBlockReader subBlockReaderOver(rt::com_ptr<IWICMetadataReader> reader) {
    return rt::make<ImageMetadataSubBlockReader>(std::move(reader));
}

// What an enumerator hands out, released however the caller leaves.
class Elements {
public:
    explicit Elements(std::size_t count) : m_elements(count, nullptr) {}
    Elements(const Elements&) = delete;
    Elements& operator=(const Elements&) = delete;
    ~Elements() {
        for (rt::abi::IUnknown* element : m_elements)
            if (element) element->Release();
    }
    rt::abi::IUnknown** data() noexcept { return m_elements.data(); }
    rt::com_ptr<rt::abi::IUnknown> take(std::size_t i) noexcept {
        // Emptying the slot hands its reference to the caller, so the destructor does not release
        // it a second time.
        return rt::com_ptr<rt::abi::IUnknown>(std::exchange(m_elements[i], nullptr), rt::take_ownership);
    }

private:
    std::vector<rt::abi::IUnknown*> m_elements;
};

// One enumerator pass (skip, then one Next for the range), then reads by index for the blocks it
// did not deliver.
SubBlockReaders readersOf(IWICMetadataBlockReader* blocks, std::uint32_t start, std::uint32_t count) {
    SubBlockReaders result = rt::single_threaded_vector<SubBlockReader>();
    // The slots are allocated for the full count, so callers check the range against the real
    // block count before they come here.
    Elements elements(count);
    ULONG fetched = 0;
    (void)OptionalRead(
        [&] {
            rt::com_ptr<IEnumUnknown> enumerator;
            rt::check_hresult(blocks->GetEnumerator(enumerator.put()));
            rt::check_pointer(enumerator.get());
            if (start != 0) rt::check_hresult(enumerator->Skip(start));
            // Next may succeed with fewer elements than asked for; fetched then says how many
            // slots were filled. A failure anywhere in this pass is tolerated, because the loop by
            // index below covers the rest.
            rt::check_hresult(enumerator->Next(count, elements.data(), &fetched));
            return true;
        },
        false);
    fetched = std::min<ULONG>(fetched, count);
    for (ULONG i = 0; i < fetched; ++i) {
        const auto element = elements.take(i);
        rt::com_ptr<IWICMetadataReader> reader;
        if (element && element->QueryInterface(IWICMetadataReader::iid, reader.put_void()) >= 0 && reader)
            result.Append(subBlockReaderOver(std::move(reader)));
    }
    // Carries on where the enumerator stopped: with start 2, count 4 and 1 fetched, it asks for
    // blocks 3, 4 and 5. A block that yields no reader is left out, so the result can be shorter
    // than count. The 64-bit counter keeps start + count from wrapping.
    for (std::uint64_t k = std::uint64_t(start) + fetched; k < std::uint64_t(start) + count; ++k) {
        rt::com_ptr<IWICMetadataReader> reader;
        if (blocks->GetReaderByIndex(static_cast<UINT>(k), reader.put()) >= 0 && reader)
            result.Append(subBlockReaderOver(std::move(reader)));
    }
    return result;
}

void checkRange(std::uint32_t start, std::uint32_t count, std::uint32_t blockCount) {
    // Added in 64 bits, because start 4294967295 with count 2 would wrap to 1 in 32 bits and pass.
    // With 5 blocks, start 3 and count 2 give 5, which is allowed; count 3 gives 6 and throws.
    if (std::uint64_t(start) + count > blockCount) throwOutOfRange();
}

SubBlockReader readerAt(IWICMetadataBlockReader* blocks, std::uint32_t index) {
    rt::com_ptr<IWICMetadataReader> reader;
    // Unlike readersOf, a single block that cannot be read is an error and not an omission.
    rt::check_hresult(blocks->GetReaderByIndex(index, reader.put()));
    rt::check_pointer(reader.get());
    return subBlockReaderOver(std::move(reader));
}

// Null when WIC has none to give.
template <typename Get>
rt::com_ptr<IWICBitmapSource> optionalSource(Get get) {
    rt::com_ptr<IWICBitmapSource> source;
    if (get(source.put()) < 0) return nullptr;
    return source;
}

}  // namespace

ImageMetadataReaderInternal::ImageMetadataReaderInternal(Windows::Storage::Streams::IRandomAccessStream stream)
    : m_stream(std::move(stream)) {}

// With both objects supplied, InitializeReader has nothing to create and the null m_stream is
// never looked at.
ImageMetadataReaderInternal::ImageMetadataReaderInternal(rt::com_ptr<IWICImagingFactory> factory,
                                                         rt::com_ptr<IWICBitmapDecoder> decoder)
    : m_wicFactory(std::move(factory)), m_decoder(std::move(decoder)) {}

ImageMetadataReaderInternal::~ImageMetadataReaderInternal() = default;

void ImageMetadataReaderInternal::InitializeReader() {
    std::lock_guard lock(m_mutex);
    // Makes repeated calls cheap, so methods call this freely. With a null stream the first call
    // throws E_ILLEGAL_METHOD_CALL and each later one E_NOTIMPL, as the decoder is still missing.
    if (m_isInitialized) {
        if (m_wicFactory && m_decoder) return;
        rt::throw_hresult(E_NOTIMPL);  // an earlier opening failed
    }
    m_isInitialized = true;  // before the work, so that a failure below is final
    if (!m_wicFactory)
        rt::check_hresult(CoCreateInstance(CLSID_WICImagingFactory2, nullptr, CLSCTX_INPROC_SERVER,
                                           IWICImagingFactory::iid, m_wicFactory.put_void()));
    if (m_decoder) return;
    if (!m_stream) rt::throw_hresult(E_ILLEGAL_METHOD_CALL, u"The stream must be non-null.");
    rt::com_ptr<IStream> stream;
    rt::check_hresult(CreateStreamOverRandomAccessStream(m_stream.abi(), IStream::iid, stream.put_void()));
    // Metadata is cached on demand, so WIC goes back to the stream when values are asked for, long
    // after this call.
    rt::check_hresult(
        m_wicFactory->CreateDecoderFromStream(stream.get(), nullptr, WICDecodeMetadataCacheOnDemand, m_decoder.put()));
}

// Opens nothing itself: it runs after InitializeReader, with m_mutex held by the caller.
void ImageMetadataReaderInternal::requireDecoder() const {
    if (!m_decoder) rt::throw_hresult(E_NOTIMPL);
}

// Does not open the reader, so a caller has to go through InitializeReader, or a method that calls
// it, beforehand. The returned pointer carries its own reference and can be used after the lock is
// gone.
rt::com_ptr<IWICImagingFactory> ImageMetadataReaderInternal::WicFactory() const {
    std::lock_guard lock(m_mutex);
    if (!m_wicFactory) rt::throw_hresult(E_ILLEGAL_METHOD_CALL, u"The object must be initialized first.");
    return m_wicFactory;
}

rt::com_ptr<IWICBitmapDecoder> ImageMetadataReaderInternal::Decoder() {
    std::lock_guard lock(m_mutex);
    InitializeReader();
    requireDecoder();
    return m_decoder;
}

std::uint32_t ImageMetadataReaderInternal::GetFrameCount() {
    std::lock_guard lock(m_mutex);
    // 0 doubles as "not asked yet", so an image that reports no frames is asked again on each
    // call.
    if (m_frameCount == 0) {
        InitializeReader();
        requireDecoder();
        UINT count = 0;
        rt::check_hresult(m_decoder->GetFrameCount(&count));
        m_frameCount = count;
    }
    return m_frameCount;
}

GUID ImageMetadataReaderInternal::GetContainerFormat() {
    std::lock_guard lock(m_mutex);
    // The all-zero GUID marks a format not read yet.
    if (m_containerFormat == GUID{}) {
        InitializeReader();
        requireDecoder();
        rt::check_hresult(m_decoder->GetContainerFormat(&m_containerFormat));
    }
    return m_containerFormat;
}

rt::com_ptr<IWICBitmapFrameDecode> ImageMetadataReaderInternal::GetFrame(std::uint32_t frameIndex) {
    std::lock_guard lock(m_mutex);
    InitializeReader();
    requireDecoder();
    // One frame is kept at a time. Going from frame 0 to 1 and back makes WIC supply frame 0
    // again, and its readers and block count are rebuilt when next needed. Holders of the earlier
    // frame keep it through their own reference.
    if (!m_frame || frameIndex != m_frameIndex) {
        rt::com_ptr<IWICBitmapFrameDecode> frame;
        rt::check_hresult(m_decoder->GetFrame(frameIndex, frame.put()));  // the old cache stays on failure
        rt::check_pointer(frame.get());
        m_frame = std::move(frame);
        m_frameQueryReader = nullptr;
        m_frameBlockReader = nullptr;
        m_isFrameBlockCountKnown = false;
        m_frameBlockCount = 0;
        m_frameIndex = frameIndex;
    }
    return m_frame;
}

rt::com_ptr<IWICMetadataBlockReader> ImageMetadataReaderInternal::GetFrameBlockReader(std::uint32_t frameIndex) {
    std::lock_guard lock(m_mutex);
    // GetFrame runs before the assignment and clears the old block reader if it switches frames,
    // so a throw after a switch leaves null here and not a reader of another frame.
    if (!m_frame || !m_frameBlockReader || frameIndex != m_frameIndex)
        m_frameBlockReader = blockReaderOf(GetFrame(frameIndex).get());
    return m_frameBlockReader;
}

rt::com_ptr<IWICMetadataBlockReader> ImageMetadataReaderInternal::GetContainerBlockReader() {
    std::lock_guard lock(m_mutex);
    if (!m_containerBlockReader) {
        InitializeReader();
        requireDecoder();
        m_containerBlockReader = blockReaderOf(m_decoder.get());
    }
    return m_containerBlockReader;
}

void ImageMetadataReaderInternal::ReadFrameMetadata(const Names& names, std::uint32_t frameIndex,
                                                    const ValueMap& result) {
    if (isEmpty(names)) return;
    InitializeReader();
    rt::com_ptr<IWICBitmapFrameDecode> frame;
    rt::com_ptr<IWICMetadataQueryReader> reader;
    // A frame that is absent or has no query reader leaves result untouched without an error.
    // Opening the image happens above, outside this guard, so that failure still reaches the
    // caller.
    const bool found = OptionalRead(
        [&] {
            frame = GetFrame(frameIndex);
            std::lock_guard lock(m_mutex);
            // Another thread may have switched frames between the GetFrame above and this lock, so
            // the cache is checked again and the frame fetched anew if it no longer matches.
            if (!m_frame || !m_frameQueryReader || frameIndex != m_frameIndex) {
                frame = GetFrame(frameIndex);
                m_frameQueryReader = nullptr;
                m_frameQueryReader = GetQueryReader(frame.get());
            }
            reader = m_frameQueryReader;
            return true;
        },
        false);
    if (!found) return;  // no such frame, or none with metadata
    ReadMetadata(reader.get(), WicFactory().get(), frame.get(), names, result);
}

// Called after a commit: the frame itself stays cached, but the next read makes a fresh query
// reader and the next count asks WIC again.
void ImageMetadataReaderInternal::ForgetFrameMetadata() {
    std::lock_guard lock(m_mutex);
    m_frameQueryReader = nullptr;
    m_isFrameBlockCountKnown = false;
}

void ImageMetadataReaderInternal::ReadContainerMetadata(const Names& names, const ValueMap& result) {
    if (isEmpty(names)) return;
    InitializeReader();
    rt::com_ptr<IWICMetadataQueryReader> reader;
    {
        std::lock_guard lock(m_mutex);
        requireDecoder();
        // Not wrapped in OptionalRead as the frame's is, so an exception from GetQueryReader goes
        // to the caller.
        if (!m_containerQueryReader) m_containerQueryReader = GetQueryReader(m_decoder.get());
        reader = m_containerQueryReader;
    }
    ReadMetadata(reader.get(), WicFactory().get(), nullptr, names, result);
}

std::uint32_t ImageMetadataReaderInternal::GetFrameMetadataBlockCount(std::uint32_t frameIndex) {
    std::lock_guard lock(m_mutex);
    if (!m_isFrameBlockCountKnown || frameIndex != m_frameIndex) {
        // Has to precede setting the flag, because GetFrame inside it clears the flag when it
        // changes frames.
        const auto reader = GetFrameBlockReader(frameIndex);
        m_isFrameBlockCountKnown = true;  // a failing count answers 0 from now on
        UINT count = 0;
        rt::check_hresult(reader->GetCount(&count));
        m_frameBlockCount = count;
    }
    return m_frameBlockCount;
}

std::uint32_t ImageMetadataReaderInternal::GetContainerMetadataBlockCount() {
    std::lock_guard lock(m_mutex);
    if (m_isContainerBlockCountKnown) return m_containerBlockCount;
    InitializeReader();
    m_isContainerBlockCountKnown = true;
    // A decoder that offers no block reader counts as having 0 blocks, which makes even index 0
    // out of range for the methods below.
    const auto reader = OptionalRead([&] { return GetContainerBlockReader(); }, rt::com_ptr<IWICMetadataBlockReader>());
    if (!reader) {
        m_containerBlockCount = 0;
        return 0;
    }
    UINT count = 0;
    rt::check_hresult(reader->GetCount(&count));
    m_containerBlockCount = count;
    return m_containerBlockCount;
}

SubBlockReaders ImageMetadataReaderInternal::GetFrameMetadataSubBlockReaders(std::uint32_t start, std::uint32_t count,
                                                                             std::uint32_t frameIndex) {
    // An empty request succeeds at once, whatever start or frameIndex is, and does not open the
    // image.
    if (count == 0) return rt::single_threaded_vector<SubBlockReader>();
    InitializeReader();
    rt::com_ptr<IWICMetadataBlockReader> blocks;
    {
        std::lock_guard lock(m_mutex);  // the count and the reader of one frame
        checkRange(start, count, GetFrameMetadataBlockCount(frameIndex));
        blocks = GetFrameBlockReader(frameIndex);
    }
    return readersOf(blocks.get(), start, count);
}

SubBlockReader ImageMetadataReaderInternal::GetFrameMetadataSubBlockReaderAtIndex(std::uint32_t index,
                                                                                  std::uint32_t frameIndex) {
    InitializeReader();
    rt::com_ptr<IWICMetadataBlockReader> blocks;
    {
        std::lock_guard lock(m_mutex);
        if (index >= GetFrameMetadataBlockCount(frameIndex)) throwOutOfRange();
        blocks = GetFrameBlockReader(frameIndex);
    }
    return readerAt(blocks.get(), index);
}

SubBlockReaders ImageMetadataReaderInternal::GetContainerMetadataSubBlockReaders(std::uint32_t start,
                                                                                 std::uint32_t count) {
    if (count == 0) return rt::single_threaded_vector<SubBlockReader>();
    InitializeReader();
    // No shared lock is needed around the two calls as it is for a frame: the container's block
    // reader, once made, is not replaced.
    checkRange(start, count, GetContainerMetadataBlockCount());
    return readersOf(GetContainerBlockReader().get(), start, count);
}

SubBlockReader ImageMetadataReaderInternal::GetContainerMetadataSubBlockReaderAtIndex(std::uint32_t index) {
    InitializeReader();
    if (index >= GetContainerMetadataBlockCount()) throwOutOfRange();
    return readerAt(GetContainerBlockReader().get(), index);
}

ImageInfoReadWriteCore::ColorContextList ImageMetadataReaderInternal::GetContainerColorProfiles() {
    // Opens the reader, which WicFactory() on the next line depends on.
    const auto decoder = Decoder();
    return ImageInfoReadWriteCore::GetContainerColorContexts(WicFactory().get(), decoder.get());
}

rt::com_ptr<IWICBitmapSource> ImageMetadataReaderInternal::GetContainerPreviewImage() {
    InitializeReader();
    std::lock_guard lock(m_mutex);
    requireDecoder();
    return optionalSource([&](IWICBitmapSource** source) { return m_decoder->GetPreview(source); });
}

rt::com_ptr<IWICBitmapSource> ImageMetadataReaderInternal::GetContainerThumbnailImage() {
    InitializeReader();
    std::lock_guard lock(m_mutex);
    requireDecoder();
    return optionalSource([&](IWICBitmapSource** source) { return m_decoder->GetThumbnail(source); });
}

rt::com_ptr<IWICBitmapSource> ImageMetadataReaderInternal::GetFrameThumbnailImage(std::uint32_t frameIndex) {
    // Outside optionalSource, so a bad frame index throws, while a frame without a thumbnail gives
    // null.
    const auto frame = GetFrame(frameIndex);
    return optionalSource([&](IWICBitmapSource** source) { return frame->GetThumbnail(source); });
}

// 0 stands for no usable orientation: the frame or the value is missing, the value is not a
// UInt16, or it lies above 8. A stored 6 comes back as 6, a stored 9 as 0.
std::uint16_t ImageMetadataReaderInternal::GetFrameOrientation(std::uint32_t frameIndex) {
    const Windows::Foundation::Collections::ValueSet values;
    static const rt::hstring kOrientation = u"System.Photo.Orientation";
    ReadFrameMetadata(rt::single_threaded_vector<rt::hstring>({kOrientation}), frameIndex, values);
    if (!values.HasKey(kOrientation)) return 0;
    const auto value = values.Lookup(kOrientation).try_as<Windows::Foundation::IPropertyValue>();
    if (!value || value.Type() != Windows::Foundation::PropertyType::UInt16) return 0;
    const std::uint16_t orientation = value.GetUInt16();
    return orientation < 9 ? orientation : 0;
}

}  // namespace OrvinellComponent::ImageMetadataReaderWriters::implementation
