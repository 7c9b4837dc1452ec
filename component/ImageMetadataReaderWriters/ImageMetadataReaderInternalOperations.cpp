// The asynchronous operations of the metadata reader core: quick answers from the caches on the
// caller's thread, everything else on the thread pool through the synchronous operations.
#include <optional>
#include <vector>

#include "component/ImageInfoReadWriteCore/WicValues.h"
#include "component/ImageMetadataReaderWriters/ImageMetadataReaderInternal.h"
#include "platform/runtime/ValueSet.h"
#include "platform/runtime/async.h"
#include "platform/runtime/collections/vector.h"
#include "platform/threading/resume_background.h"

namespace OrvinellComponent::ImageMetadataReaderWriters::implementation {

using ImageInfoReadWriteCore::GetImageContainerFormat;
using ImageInfoReadWriteCore::OptionalRead;
using Windows::Foundation::IAsyncAction;
using Windows::Foundation::IAsyncOperation;
using Windows::Foundation::Collections::ValueSet;

namespace {

// A null iterable counts as empty. First() hands out a new iterator on each call, so this peek
// does not shorten the later loops.
bool isEmpty(const Names& names) { return !names || !names.First().HasCurrent(); }

// A read whose HRESULT failure is dropped; what it inserted before failing stays.
template <typename F>
void ignoringFailures(F&& read) {
    (void)OptionalRead(
        [&] {
            // The true and false here only give OptionalRead a value to return; the result is
            // discarded.
            read();
            return true;
        },
        false);
}

}  // namespace

// Never waits: a busy lock sends the operation to the pool instead.
template <typename T, typename Known>
std::optional<T> ImageMetadataReaderInternal::quickAnswer(Known known) const {
    std::unique_lock lock(m_mutex, std::try_to_lock);
    // A busy lock and an unknown answer both come back as nullopt, so the caller needs just one
    // fallback: the pool, where waiting for the lock does not hold up the calling thread.
    if (!lock.owns_lock()) return std::nullopt;
    // Runs under the lock, so known should only look at fields. The answer is copied into the
    // optional before the lock is released.
    return known();
}

IAsyncAction ImageMetadataReaderInternal::InitializeAsync() {
    // Only a decoder already in place counts as opened. After a failed opening m_decoder is still
    // null, so the call goes on to InitializeReader, which raises the error inside the operation
    // instead of reporting success.
    const bool opened = quickAnswer<bool>([&] { return std::optional(static_cast<bool>(m_decoder)); }).value_or(false);
    if (opened) co_return;
    co_await rt::resume_background();
    InitializeReader();
}

IAsyncOperation<ImageInfoReadWriteCore::ImageContainerFormat> ImageMetadataReaderInternal::GetContainerFormatAsync() {
    const auto cached = quickAnswer<GUID>([&]() -> std::optional<GUID> {
        // The zero GUID the field starts with means that the format has not been read yet.
        return m_containerFormat != GUID{} ? std::optional(m_containerFormat) : std::nullopt;
    });
    if (cached) co_return GetImageContainerFormat(*cached);
    co_await rt::resume_background();
    co_return GetImageContainerFormat(GetContainerFormat());
}

IAsyncOperation<std::uint32_t> ImageMetadataReaderInternal::GetFrameCountAsync() {
    const auto cached = quickAnswer<std::uint32_t>([&]() -> std::optional<std::uint32_t> {
        // 0 doubles as "not read yet", so a count of 0 is never answered from here and goes to
        // GetFrameCount each time.
        return m_frameCount != 0 ? std::optional(m_frameCount) : std::nullopt;
    });
    if (cached) co_return *cached;
    co_await rt::resume_background();
    co_return GetFrameCount();
}

IAsyncOperation<ValueMap> ImageMetadataReaderInternal::ReadFrameOrContainerMetadataAsync(Names names,
                                                                                         std::uint32_t frameIndex) {
    const ValueSet values;
    if (isEmpty(names)) co_return values;
    co_await rt::resume_background();
    // Duplicates are counted, while the map holds a key once. Names A, B with both found give 2 ==
    // 2 and the container is skipped; names A, A give at most 1 against 2, so the code goes on,
    // with an empty missing list if A was found.
    std::uint32_t asked = 0;
    for (auto it = names.First(); it.HasCurrent(); it.MoveNext()) ++asked;
    // A failure partway keeps the values already inserted, and the names still without one are
    // then asked of the container.
    ignoringFailures([&] { ReadFrameMetadata(names, frameIndex, values); });
    if (values.Size() == asked) co_return values;
    std::vector<rt::hstring> missing;
    // The container is asked only for names the frame did not supply, so a frame's value takes
    // precedence over the container's.
    for (auto it = names.First(); it.HasCurrent(); it.MoveNext())
        if (!values.HasKey(it.Current())) missing.push_back(it.Current());
    ignoringFailures([&] { ReadContainerMetadata(rt::single_threaded_vector(std::move(missing)), values); });
    co_return values;
}

IAsyncOperation<ValueMap> ImageMetadataReaderInternal::ReadFrameMetadataAsync(Names names, std::uint32_t frameIndex) {
    const ValueSet values;
    if (isEmpty(names)) co_return values;
    co_await rt::resume_background();
    // Unlike in ReadFrameOrContainerMetadataAsync, a failure here ends the operation with that
    // error, and values read before it are lost to the caller.
    ReadFrameMetadata(names, frameIndex, values);
    co_return values;
}

IAsyncOperation<ValueMap> ImageMetadataReaderInternal::ReadContainerMetadataAsync(Names names) {
    const ValueSet values;
    if (isEmpty(names)) co_return values;
    co_await rt::resume_background();
    ReadContainerMetadata(names, values);
    co_return values;
}

IAsyncOperation<std::uint32_t> ImageMetadataReaderInternal::GetFrameMetadataBlockCountAsync(std::uint32_t frameIndex) {
    const auto cached = quickAnswer<std::uint32_t>([&]() -> std::optional<std::uint32_t> {
        // The cache covers one frame at a time: a count kept for frame 0 does not answer for frame
        // 1. m_frameIndex starts at 0, so the index alone cannot tell frame 0 from no frame
        // loaded; m_frame settles that.
        return m_isFrameBlockCountKnown && m_frame && m_frameIndex == frameIndex ? std::optional(m_frameBlockCount)
                                                                                 : std::nullopt;
    });
    if (cached) co_return *cached;
    co_await rt::resume_background();
    co_return GetFrameMetadataBlockCount(frameIndex);
}

IAsyncOperation<SubBlockReaders> ImageMetadataReaderInternal::GetFrameMetadataSubBlockReadersAsync(
    std::uint32_t start, std::uint32_t count, std::uint32_t frameIndex) {
    // Returns before start and frameIndex are looked at, so an empty request succeeds even when
    // they are out of range or the image cannot be opened.
    if (count == 0) co_return rt::single_threaded_vector<SubBlockReader>();
    co_await rt::resume_background();
    co_return GetFrameMetadataSubBlockReaders(start, count, frameIndex);
}

IAsyncOperation<SubBlockReader> ImageMetadataReaderInternal::GetFrameMetadataSubBlockReaderAtIndexAsync(
    std::uint32_t index, std::uint32_t frameIndex) {
    co_await rt::resume_background();
    co_return GetFrameMetadataSubBlockReaderAtIndex(index, frameIndex);
}

IAsyncOperation<std::uint32_t> ImageMetadataReaderInternal::GetContainerMetadataBlockCountAsync() {
    const auto cached = quickAnswer<std::uint32_t>([&]() -> std::optional<std::uint32_t> {
        // A separate flag is needed because 0 is a real answer here, for a container without a
        // block reader.
        return m_isContainerBlockCountKnown ? std::optional(m_containerBlockCount) : std::nullopt;
    });
    if (cached) co_return *cached;
    co_await rt::resume_background();
    co_return GetContainerMetadataBlockCount();
}

IAsyncOperation<SubBlockReaders> ImageMetadataReaderInternal::GetContainerMetadataSubBlockReadersAsync(
    std::uint32_t start, std::uint32_t count) {
    if (count == 0) co_return rt::single_threaded_vector<SubBlockReader>();
    co_await rt::resume_background();
    co_return GetContainerMetadataSubBlockReaders(start, count);
}

IAsyncOperation<SubBlockReader> ImageMetadataReaderInternal::GetContainerMetadataSubBlockReaderAtIndexAsync(
    std::uint32_t index) {
    co_await rt::resume_background();
    co_return GetContainerMetadataSubBlockReaderAtIndex(index);
}

IAsyncOperation<Windows::Graphics::Imaging::BitmapSize> ImageMetadataReaderInternal::GetContainerDimensionsAsync() {
    co_await rt::resume_background();
    // Decoder() comes first because it opens the image and raises if that fails. The reference
    // held here keeps the decoder alive while the dimensions are read outside the lock.
    const auto decoder = Decoder();
    const GUID format = GetContainerFormat();
    const auto size = ImageInfoReadWriteCore::GetContainerDimensions(decoder.get(), format);
    co_return Windows::Graphics::Imaging::BitmapSize{size.width, size.height};
}

IAsyncOperation<Windows::Graphics::Imaging::BitmapSize> ImageMetadataReaderInternal::GetFrameDimensionsAsync(
    std::uint32_t frameIndex) {
    co_await rt::resume_background();
    const auto frame = GetFrame(frameIndex);
    UINT width = 0, height = 0;
    rt::check_hresult(frame->GetSize(&width, &height), {__FILE__, __LINE__, "GetFrameDimensions"});
    co_return Windows::Graphics::Imaging::BitmapSize{width, height};
}

IAsyncOperation<Windows::Foundation::Point> ImageMetadataReaderInternal::GetFrameDpiAsync(std::uint32_t frameIndex) {
    co_await rt::resume_background();
    const auto frame = GetFrame(frameIndex);
    double dpiX = 0, dpiY = 0;
    rt::check_hresult(frame->GetResolution(&dpiX, &dpiY), {__FILE__, __LINE__, "GetFrameDpi"});
    // WIC reports doubles but Point holds floats, so the resolution is narrowed; X is horizontal
    // and Y vertical.
    co_return Windows::Foundation::Point{static_cast<float>(dpiX), static_cast<float>(dpiY)};
}

IAsyncOperation<Windows::Storage::FileProperties::PhotoOrientation>
ImageMetadataReaderInternal::GetFrameOrientationAsync(std::uint32_t frameIndex) {
    co_await rt::resume_background();
    // The cast works because PhotoOrientation uses the same numbers: 1 to 8 for the orientations
    // and 0 for Unspecified.
    co_return static_cast<Windows::Storage::FileProperties::PhotoOrientation>(GetFrameOrientation(frameIndex));
}

}  // namespace OrvinellComponent::ImageMetadataReaderWriters::implementation
