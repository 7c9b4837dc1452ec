#pragma once
// The object behind the re-encoding writer: a WIC encoder of the input's container over a second
// stream, fed one frame at a time. Each output frame starts as a copy of the input frame of the
// same index (metadata blocks, palette, colour contexts) and takes its pixels when it is
// committed; Flush writes the rest of the frames and commits the encoder.
#include "component/ImageMetadataReaderWriters/MetadataWriterInternal.h"
#include "platform/imaging/wicapi/IWICBitmapEncoder.h"
#include "platform/imaging/wicapi/IWICBitmapFrameEncode.h"

namespace OrvinellComponent::ImageMetadataReaderWriters::implementation {

class ImageMetadataReaderWriterInternal final : public MetadataWriterInternal<ImageMetadataReaderWriterInternal> {
public:
    ImageMetadataReaderWriterInternal(Windows::Storage::Streams::IRandomAccessStream input,
                                      Windows::Storage::Streams::IRandomAccessStream output);
    ~ImageMetadataReaderWriterInternal() override;

    // Opens the reader, makes the encoder over the output and prepares frame 0. A null output is
    // refused each time; any other failure is final.
    void InitializeReaderWriter();
    void InitializeWriter() { InitializeReaderWriter(); }
    // True when the encoder exists and the writer lock was free to tell.
    bool TryIsInitialized();

    void WriteFrameMetadata(const ValueMap& values, const NameList& written);
    void RemoveFrameMetadata(const Names& names, const NameList& removed);
    void WriteContainerMetadata(const ValueMap& values, const NameList& written);
    void RemoveContainerMetadata(const Names& names, const NameList& removed);

    // Writes the current frame's pixels, commits it and prepares the next frame, if any.
    bool GoToNextFrame();
    // Commits every frame left and then the encoder, once.
    void Flush();

    // The last context that holds profile bytes.
    static rt::com_ptr<IWICColorContext> GetLastEmbeddedBytesColorContext(
        const std::vector<rt::com_ptr<IWICColorContext>>& contexts);

private:
    void InitializeFrame();
    void copyContainer();
    IWICMetadataQueryWriter* frameWriter();
    IWICMetadataQueryWriter* containerWriter();

    bool m_isWriterInitialized = false;
    bool m_isCommitted = false;
    Windows::Storage::Streams::IRandomAccessStream m_outputStream;
    rt::com_ptr<IWICBitmapEncoder> m_encoder;
    rt::com_ptr<IWICBitmapFrameEncode> m_frameEncode;
    rt::com_ptr<IWICMetadataQueryWriter> m_frameQueryWriter;
    rt::com_ptr<IWICMetadataQueryWriter> m_containerQueryWriter;
    rt::com_ptr<IWICMetadataBlockWriter> m_frameBlockWriter;
    rt::com_ptr<IWICMetadataBlockWriter> m_containerBlockWriter;
};

}  // namespace OrvinellComponent::ImageMetadataReaderWriters::implementation
