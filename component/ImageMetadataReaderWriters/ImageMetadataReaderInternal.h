#pragma once
// The object behind every metadata reader: one WIC decoder over one stream, opened on first use,
// and every WIC object asked of it kept for the next question. A failed opening is final: every
// later call fails with E_NOTIMPL.
#include <cstdint>
#include <mutex>

#include "platform/imaging/wicapi/IWICImagingFactory.h"
#include "platform/imaging/wicapi/IWICMetadataReader.h"
#include "platform/runtime/Windows.Foundation.Collections.g.h"
#include "platform/runtime/com_ptr.h"
#include "platform/storage/Windows.Storage.Streams.g.h"

namespace OrvinellComponent::ImageMetadataReaderWriters::implementation {

using Names = Windows::Foundation::Collections::IIterable<rt::hstring>;
using ValueMap = Windows::Foundation::Collections::IMap<rt::hstring, rt::IInspectable>;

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

    // 1-8, else 0.
    std::uint16_t GetFrameOrientation(std::uint32_t frameIndex);

private:
    void requireDecoder() const;

protected:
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
