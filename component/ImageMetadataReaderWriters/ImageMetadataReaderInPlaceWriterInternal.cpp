/*
 * Collects metadata edits in WIC fast encoders and commits them into the image's own stream. A
 * write or remove call takes m_writerLock, gets the query writer from frameWriter or
 * containerWriter, which create the encoder on first use, and applies the names or values to it.
 * FlushFrame commits, and GoToNextFrame commits before it advances m_currentFrameIndex.
 * m_writerLock is taken before the reader's m_mutex, an order to keep, since the reverse could
 * deadlock. It must also be recursive, because GoToNextFrame holds it while calling methods that
 * lock it again.
 */
#include "component/ImageMetadataReaderWriters/ImageMetadataReaderInPlaceWriterInternal.h"

namespace OrvinellComponent::ImageMetadataReaderWriters::implementation {

using ImageInfoReadWriteCore::RemoveMetadata;
using ImageInfoReadWriteCore::WriteMetadata;

ImageMetadataReaderInPlaceWriterInternal::~ImageMetadataReaderInPlaceWriterInternal() {
    m_container.reset();
    m_frame.reset();
}

void ImageMetadataReaderInPlaceWriterInternal::InitializeWriter() {
    std::lock_guard lock(m_writerLock);
    InitializeReader();
}

// The caller holds m_writerLock, and the pointer is borrowed from m_frame, so it is good only
// until the encoder is reset. Only a failure to get the frame gives null; a failure to make the
// encoder throws.
IWICMetadataQueryWriter* ImageMetadataReaderInPlaceWriterInternal::frameWriter() {
    InitializeReader();
    if (m_frame.encoder && m_frame.queryWriter) return m_frame.queryWriter.get();
    m_frame.reset();
    rt::com_ptr<IWICBitmapFrameDecode> frame;
    try {
        frame = GetFrame(m_currentFrameIndex);
    } catch (const rt::hresult_error&) {
        return nullptr;
    }
    // Built in a local so that m_frame receives a complete pair or nothing; if the query writer
    // fails, the next call starts afresh.
    Encoder made;
    rt::check_hresult(WicFactory()->CreateFastMetadataEncoderFromFrameDecode(frame.get(), made.encoder.put()));
    rt::check_hresult(made.encoder->GetMetadataQueryWriter(made.queryWriter.put()));
    m_frame = std::move(made);
    return m_frame.queryWriter.get();
}

IWICMetadataQueryWriter* ImageMetadataReaderInPlaceWriterInternal::containerWriter() {
    InitializeReader();
    rt::com_ptr<IWICBitmapDecoder> decoder;
    {
        std::lock_guard lock(m_mutex);
        decoder = m_decoder;
    }
    if (!decoder) rt::throw_hresult(E_NOTIMPL);
    if (m_container.encoder && m_container.queryWriter) return m_container.queryWriter.get();
    m_container.reset();
    Encoder made;
    rt::check_hresult(WicFactory()->CreateFastMetadataEncoderFromDecoder(decoder.get(), made.encoder.put()));
    rt::check_hresult(made.encoder->GetMetadataQueryWriter(made.queryWriter.put()));
    m_container = std::move(made);
    return m_container.queryWriter.get();
}

void ImageMetadataReaderInPlaceWriterInternal::WriteFrameMetadata(const ValueMap& values, const NameList& written) {
    // Tested before anything is opened, so an empty call does no I/O.
    if (IsEmptyInput(values)) return;
    std::lock_guard lock(m_writerLock);
    if (IWICMetadataQueryWriter* writer = frameWriter()) WriteMetadata(WicFactory().get(), writer, values, written);
}

void ImageMetadataReaderInPlaceWriterInternal::RemoveFrameMetadata(const Names& names, const NameList& removed) {
    if (IsEmptyInput(names)) return;
    std::lock_guard lock(m_writerLock);
    if (IWICMetadataQueryWriter* writer = frameWriter()) RemoveMetadata(writer, names, removed);
}

void ImageMetadataReaderInPlaceWriterInternal::WriteContainerMetadata(const ValueMap& values, const NameList& written) {
    std::lock_guard lock(m_writerLock);
    // Comes before the empty test, so the frame rule applies to an empty map too.
    RequireFirstFrame();
    if (IsEmptyInput(values)) return;
    WriteMetadata(WicFactory().get(), containerWriter(), values, written);
}

void ImageMetadataReaderInPlaceWriterInternal::RemoveContainerMetadata(const Names& names, const NameList& removed) {
    std::lock_guard lock(m_writerLock);
    RequireFirstFrame();
    if (IsEmptyInput(names)) return;
    RemoveMetadata(containerWriter(), names, removed);
}

void ImageMetadataReaderInPlaceWriterInternal::commit(Encoder& encoder) {
    if (!encoder.encoder) return;
    // A throw here skips the reset, which is how the pending edits survive for another try.
    rt::check_hresult(encoder.encoder->Commit());
    encoder.reset();
    ForgetFrameMetadata();
}

void ImageMetadataReaderInPlaceWriterInternal::FlushFrame() {
    std::lock_guard lock(m_writerLock);
    if (m_currentFrameIndex == 0) commit(m_container);
    commit(m_frame);
}

bool ImageMetadataReaderInPlaceWriterInternal::GoToNextFrame() {
    std::lock_guard lock(m_writerLock);
    InitializeWriter();
    FlushFrame();
    m_frame.reset();
    // With 3 frames, index 1 gives 2 >= 3, false, and moves to 2; index 2 gives 3 >= 3 and returns
    // false, staying on the last frame with its edits already committed. A failed commit throws
    // before the index moves.
    if (m_currentFrameIndex + 1 >= GetFrameCount()) return false;
    ++m_currentFrameIndex;
    return true;
}

}  // namespace OrvinellComponent::ImageMetadataReaderWriters::implementation
