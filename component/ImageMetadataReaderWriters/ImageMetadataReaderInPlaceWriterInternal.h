#pragma once
// The object behind the in-place writer: WIC fast metadata encoders over the reader's own stream,
// one for the frame being edited and one for the container while frame 0 is. Edits gather in the
// encoders until FlushFrame commits them; dropping the object commits nothing.
#include "component/ImageMetadataReaderWriters/MetadataWriterInternal.h"
#include "platform/imaging/wicapi/IWICFastMetadataEncoder.h"

namespace OrvinellComponent::ImageMetadataReaderWriters::implementation {

class ImageMetadataReaderInPlaceWriterInternal final
    : public MetadataWriterInternal<ImageMetadataReaderInPlaceWriterInternal> {
public:
    using MetadataWriterInternal::MetadataWriterInternal;
    ~ImageMetadataReaderInPlaceWriterInternal() override;

    // The reader's opening, under the writer lock.
    void InitializeWriter();

    // A frame that cannot be opened takes nothing and raises nothing.
    void WriteFrameMetadata(const ValueMap& values, const NameList& written);
    void RemoveFrameMetadata(const Names& names, const NameList& removed);
    void WriteContainerMetadata(const ValueMap& values, const NameList& written);
    void RemoveContainerMetadata(const Names& names, const NameList& removed);

    // Commits the container (while on frame 0), then the frame; a failed commit keeps its encoder
    // for the next try.
    void FlushFrame();
    void Flush() { FlushFrame(); }
    // Commits, then moves to the next frame when there is one.
    bool GoToNextFrame();

private:
    struct Encoder {
        rt::com_ptr<IWICFastMetadataEncoder> encoder;
        rt::com_ptr<IWICMetadataQueryWriter> queryWriter;
        void reset() {
            queryWriter = nullptr;
            encoder = nullptr;
        }
    };

    // The frame's encoder, made on first use; null when the frame cannot be opened.
    IWICMetadataQueryWriter* frameWriter();
    IWICMetadataQueryWriter* containerWriter();
    // Later reads see what it wrote.
    void commit(Encoder& encoder);

    Encoder m_frame;
    Encoder m_container;
};

}  // namespace OrvinellComponent::ImageMetadataReaderWriters::implementation
