#pragma once
// The object behind every metadata reader: one WIC decoder over one stream, opened on first use,
// and every WIC object asked of it kept for the next question. A failed opening is final: every
// later call fails with E_NOTIMPL.
#include <cstdint>
#include <mutex>
#include <optional>

#include "component/ImageInfoReadWriteCore/ImageReaderHelper.h"
#include "component/ImageMetadataReaderWriters/ImageMetadataSubBlockReader.g.h"
#include "platform/imaging/Windows.Graphics.Imaging.g.h"
#include "platform/imaging/wicapi/IWICImagingFactory.h"
#include "platform/imaging/wicapi/IWICMetadataReader.h"
#include "platform/runtime/Windows.Foundation.Collections.g.h"
#include "platform/runtime/com_ptr.h"
#include "platform/storage/Windows.Storage.FileProperties.g.h"
#include "platform/storage/Windows.Storage.Streams.g.h"

namespace OrvinellComponent::ImageMetadataReaderWriters::implementation {

using Names = Windows::Foundation::Collections::IIterable<rt::hstring>;
using ValueMap = Windows::Foundation::Collections::IMap<rt::hstring, rt::IInspectable>;
using SubBlockReader = ImageMetadataReaderWriters::ImageMetadataSubBlockReader;
using SubBlockReaders = Windows::Foundation::Collections::IVector<SubBlockReader>;

class ImageMetadataReaderInternal {
public:
    // A null stream is refused by the first operation, not here.
    explicit ImageMetadataReaderInternal(Windows::Storage::Streams::IRandomAccessStream stream);
    // Over a decoder its owner already holds.
    ImageMetadataReaderInternal(rt::com_ptr<IWICImagingFactory> factory, rt::com_ptr<IWICBitmapDecoder> decoder);
    virtual ~ImageMetadataReaderInternal();

    void InitializeReader();
    // Does not initialise.
    rt::com_ptr<IWICImagingFactory> WicFactory() const;
    // Initialises; the decoder with a reference of the caller's own, for work outside the lock.
    rt::com_ptr<IWICBitmapDecoder> Decoder();
    std::uint32_t GetFrameCount();
    GUID GetContainerFormat();
    rt::com_ptr<IWICBitmapFrameDecode> GetFrame(std::uint32_t frameIndex);
    rt::com_ptr<IWICMetadataBlockReader> GetFrameBlockReader(std::uint32_t frameIndex);
    rt::com_ptr<IWICMetadataBlockReader> GetContainerBlockReader();

    // A missing frame or one without metadata reads nothing and raises nothing.
    void ReadFrameMetadata(const Names& names, std::uint32_t frameIndex, const ValueMap& result);
    // Raises when the decoder has no container query reader.
    void ReadContainerMetadata(const Names& names, const ValueMap& result);

    std::uint32_t GetFrameMetadataBlockCount(std::uint32_t frameIndex);
    // 0 for a container without a block reader.
    std::uint32_t GetContainerMetadataBlockCount();

    // Blocks start .. start + count - 1, in block order; "Argument out of range." past the block
    // count. Blocks whose metadata reader cannot be had are left out.
    SubBlockReaders GetFrameMetadataSubBlockReaders(std::uint32_t start, std::uint32_t count, std::uint32_t frameIndex);
    SubBlockReader GetFrameMetadataSubBlockReaderAtIndex(std::uint32_t index, std::uint32_t frameIndex);
    SubBlockReaders GetContainerMetadataSubBlockReaders(std::uint32_t start, std::uint32_t count);
    SubBlockReader GetContainerMetadataSubBlockReaderAtIndex(std::uint32_t index);

    ImageInfoReadWriteCore::ColorContextList GetContainerColorProfiles();
    // Null when there is none.
    rt::com_ptr<IWICBitmapSource> GetContainerPreviewImage();
    rt::com_ptr<IWICBitmapSource> GetContainerThumbnailImage();
    rt::com_ptr<IWICBitmapSource> GetFrameThumbnailImage(std::uint32_t frameIndex);

    // 1-8, else 0.
    std::uint16_t GetFrameOrientation(std::uint32_t frameIndex);

    // The operations behind the readers' shared interface. Each answers at once from the caches
    // when the lock is free and the answer is known (or the input empty), else checks for
    // cancellation once and does the work on the thread pool. The caller keeps this object
    // alive until the operation ends.
    Windows::Foundation::IAsyncAction InitializeAsync();
    Windows::Foundation::IAsyncOperation<ImageInfoReadWriteCore::ImageContainerFormat> GetContainerFormatAsync();
    Windows::Foundation::IAsyncOperation<std::uint32_t> GetFrameCountAsync();
    // Never fails for a read that fails: holds what the frame and then the container gave.
    Windows::Foundation::IAsyncOperation<ValueMap> ReadFrameOrContainerMetadataAsync(Names names,
                                                                                     std::uint32_t frameIndex);
    Windows::Foundation::IAsyncOperation<ValueMap> ReadFrameMetadataAsync(Names names, std::uint32_t frameIndex);
    Windows::Foundation::IAsyncOperation<ValueMap> ReadContainerMetadataAsync(Names names);
    Windows::Foundation::IAsyncOperation<std::uint32_t> GetFrameMetadataBlockCountAsync(std::uint32_t frameIndex);
    Windows::Foundation::IAsyncOperation<SubBlockReaders> GetFrameMetadataSubBlockReadersAsync(
        std::uint32_t start, std::uint32_t count, std::uint32_t frameIndex);
    Windows::Foundation::IAsyncOperation<SubBlockReader> GetFrameMetadataSubBlockReaderAtIndexAsync(
        std::uint32_t index, std::uint32_t frameIndex);
    Windows::Foundation::IAsyncOperation<std::uint32_t> GetContainerMetadataBlockCountAsync();
    Windows::Foundation::IAsyncOperation<SubBlockReaders> GetContainerMetadataSubBlockReadersAsync(std::uint32_t start,
                                                                                                   std::uint32_t count);
    Windows::Foundation::IAsyncOperation<SubBlockReader> GetContainerMetadataSubBlockReaderAtIndexAsync(
        std::uint32_t index);
    Windows::Foundation::IAsyncOperation<Windows::Graphics::Imaging::BitmapSize> GetContainerDimensionsAsync();
    Windows::Foundation::IAsyncOperation<Windows::Graphics::Imaging::BitmapSize> GetFrameDimensionsAsync(
        std::uint32_t frameIndex);
    Windows::Foundation::IAsyncOperation<Windows::Foundation::Point> GetFrameDpiAsync(std::uint32_t frameIndex);
    Windows::Foundation::IAsyncOperation<Windows::Storage::FileProperties::PhotoOrientation> GetFrameOrientationAsync(
        std::uint32_t frameIndex);

private:
    void requireDecoder() const;
    // The cached value when the lock is free and known says it is valid.
    template <typename T, typename Known>
    std::optional<T> quickAnswer(Known known) const;

protected:
    // After an in-place commit: the frame's query reader and block count are read again.
    void ForgetFrameMetadata();

    // Declared in the order of release, last first: caches, decoder, stream, factory, lock.
    mutable std::recursive_mutex m_mutex;

private:
    bool m_isInitialized = false;
    rt::com_ptr<IWICImagingFactory> m_wicFactory;
    Windows::Storage::Streams::IRandomAccessStream m_stream;

protected:
    rt::com_ptr<IWICBitmapDecoder> m_decoder;

private:
    rt::com_ptr<IWICBitmapFrameDecode> m_frame;
    rt::com_ptr<IWICMetadataQueryReader> m_frameQueryReader;
    rt::com_ptr<IWICMetadataQueryReader> m_containerQueryReader;
    rt::com_ptr<IWICMetadataBlockReader> m_frameBlockReader;
    rt::com_ptr<IWICMetadataBlockReader> m_containerBlockReader;
    std::uint32_t m_frameIndex = 0;
    std::uint32_t m_frameCount = 0;
    GUID m_containerFormat{};
    bool m_isFrameBlockCountKnown = false;
    std::uint32_t m_frameBlockCount = 0;
    bool m_isContainerBlockCountKnown = false;
    std::uint32_t m_containerBlockCount = 0;
};

}  // namespace OrvinellComponent::ImageMetadataReaderWriters::implementation
