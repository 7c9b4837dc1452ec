/*
 * Re-encodes an image into a second stream in the same container format, carrying over metadata,
 * palettes and colour contexts so that edits apply to a copy. The first operation that needs the
 * encoder opens both sides and prepares frame 0; edits then go to the current frame's query writer
 * or the container's. GoToNextFrame writes the pixels, commits the frame and prepares the next,
 * with no way back. Flush runs through the remaining frames and commits the encoder, without which
 * the output is not complete. The writer lock guards all of this state.
 */
#include "component/ImageMetadataReaderWriters/ImageMetadataReaderWriterInternal.h"

#include "component/ImageInfoReadWriteCore/ImageReaderHelper.h"
#include "component/ImageInfoReadWriteCore/ImageWriterHelper.h"
#include "component/ImageInfoReadWriteCore/PixelFormatInfoOnDemand.h"
#include "platform/imaging/codecs/ContainerGuids.h"
#include "platform/runtime/box.h"
#include "platform/storage/StreamInterop.h"

namespace OrvinellComponent::ImageMetadataReaderWriters::implementation {

using namespace ImageInfoReadWriteCore;

namespace {

// Serves both the encoder and a frame encoder. Raises when the object has no block writer, so
// metadata that was found but cannot be carried over is an error, not a silent loss.
template <typename T>
rt::com_ptr<IWICMetadataBlockWriter> blockWriterOf(T* object) {
    rt::com_ptr<IWICMetadataBlockWriter> writer;
    rt::check_hresult(object->QueryInterface(IWICMetadataBlockWriter::iid, writer.put_void()));
    return writer;
}

// A BMP frame with alpha keeps it only under the V5 header.
ValueMap frameOptions(IWICImagingFactory* factory, const GUID& container, IWICBitmapFrameDecode* frame) {
    ValueMap options = rt::single_threaded_map<rt::hstring, rt::IInspectable>();
    if (container != GUID_ContainerFormatBmp) return options;
    try {
        // If the pixel format cannot be examined, the options stay empty and the frame is written
        // with the encoder's defaults.
        PixelFormatInfoOnDemand info(rt::com_ptr<IWICImagingFactory>(factory), GetPixelFormat(frame));
        if (info.SupportsTransparency()) options.Insert(u"EnableV5Header32bppBGRA", rt::box_value(true));
    } catch (const rt::hresult_error&) {
    }
    return options;
}

}  // namespace

ImageMetadataReaderWriterInternal::ImageMetadataReaderWriterInternal(
    Windows::Storage::Streams::IRandomAccessStream input, Windows::Storage::Streams::IRandomAccessStream output)
    : MetadataWriterInternal(std::move(input)), m_outputStream(std::move(output)) {}

// Writers go before the frame and encoder they came from, and the stream goes last; the base
// destructor then releases the decoder and factory. Nothing is committed here, so edits without a
// Flush do not make a finished file.
ImageMetadataReaderWriterInternal::~ImageMetadataReaderWriterInternal() {
    m_containerBlockWriter = nullptr;
    m_frameBlockWriter = nullptr;
    m_containerQueryWriter = nullptr;
    m_frameQueryWriter = nullptr;
    m_frameEncode = nullptr;
    m_encoder = nullptr;
    m_outputStream = nullptr;
}

void ImageMetadataReaderWriterInternal::InitializeReaderWriter() {
    std::lock_guard lock(m_writerLock);
    if (m_isWriterInitialized) {
        if (!m_encoder) rt::throw_hresult(E_NOTIMPL);
        return;
    }
    // Checked before the flag is set, so a null output gives this same error on every call, not
    // E_NOTIMPL.
    if (!m_outputStream) rt::throw_hresult(E_ILLEGAL_METHOD_CALL, u"The stream must be non-null.");
    m_isWriterInitialized = true;  // before the work: a failure below is final
    InitializeReader();
    const GUID container = GetContainerFormat();
    rt::com_ptr<IStream> stream;
    rt::check_hresult(CreateStreamOverRandomAccessStream(m_outputStream.abi(), IStream::iid, stream.put_void()));
    // The output takes the input's format. A format WIC can decode but not encode fails here, and
    // m_encoder stays null, so later calls get E_NOTIMPL.
    rt::check_hresult(WicFactory()->CreateEncoder(container, nullptr, m_encoder.put()));
    rt::check_hresult(m_encoder->Initialize(stream.get(), WICBitmapEncoderNoCache));
    // Takes m_writerLock a second time on this thread, so that lock has to stay recursive.
    InitializeFrame();
}

// False can also mean that another thread holds the lock, so it does not prove that initialisation
// is still to come.
bool ImageMetadataReaderWriterInternal::TryIsInitialized() {
    std::unique_lock lock(m_writerLock, std::try_to_lock);
    return lock && m_encoder;
}

void ImageMetadataReaderWriterInternal::copyContainer() {
    const auto factory = WicFactory();
    rt::com_ptr<IWICMetadataBlockReader> blocks;
    // Any failure counts as "no container metadata" here, whereas InitializeFrame accepts only
    // E_NOINTERFACE for a frame.
    try {
        blocks = GetContainerBlockReader();
    } catch (const rt::hresult_error&) {
    }
    if (blocks) {
        m_containerBlockWriter = blockWriterOf(m_encoder.get());
        rt::check_hresult(m_containerBlockWriter->InitializeFromBlockReader(blocks.get()));
    }
    rt::com_ptr<IWICBitmapDecoder> decoder;
    {
        // The reader's lock is taken while the writer lock is held. Code needing both must keep
        // this order, or two threads could block each other.
        std::lock_guard lock(m_mutex);
        decoder = m_decoder;
    }
    if (const auto palette = decoder ? GetContainerColorPalette(factory.get(), decoder.get()) : nullptr)
        rt::check_hresult(m_encoder->SetPalette(palette.get()));
}

void ImageMetadataReaderWriterInternal::InitializeFrame() {
    std::lock_guard lock(m_writerLock);
    if (m_frameEncode) return;
    if (!m_encoder) rt::throw_hresult(E_NOTIMPL);
    // Container metadata and palette go in before the first frame is created, and are not copied
    // again for later frames.
    if (m_currentFrameIndex == 0) copyContainer();

    const auto factory = WicFactory();
    const GUID container = GetContainerFormat();
    const auto input = GetFrame(m_currentFrameIndex);
    const ValueMap options = frameOptions(factory.get(), container, input.get());
    rt::com_ptr<IPropertyBag2> bag;
    // No options means no bag: only a BMP frame with transparency asks for one, and every other
    // frame is initialised with a null bag.
    rt::check_hresult(m_encoder->CreateNewFrame(m_frameEncode.put(), options.Size() ? bag.put() : nullptr));
    if (bag) {
        // The bag must be filled before Initialize reads it. A refused option is dropped and the
        // frame is still written.
        try {
            SetEncoderPropertyBagOptions(bag.get(), options);
        } catch (const rt::hresult_error&) {
        }
    }
    rt::check_hresult(m_frameEncode->Initialize(bag.get()));

    // A frame of a container without metadata (BMP) offers no block reader: there is nothing to
    // copy, and its pixels are still written. Any other failure ends the preparation.
    rt::com_ptr<IWICMetadataBlockReader> blocks;
    try {
        blocks = GetFrameBlockReader(m_currentFrameIndex);
    } catch (const rt::hresult_error& e) {
        if (e.code() != E_NOINTERFACE) throw;
    }
    if (blocks) {
        m_frameBlockWriter = blockWriterOf(m_frameEncode.get());
        rt::check_hresult(m_frameBlockWriter->InitializeFromBlockReader(blocks.get()));
    }
    if (const auto palette = GetFrameColorPalette(factory.get(), container, input.get()))
        rt::check_hresult(m_frameEncode->SetPalette(palette.get()));

    ColorContextList contexts;
    try {
        contexts = GetFrameColorContexts(factory.get(), input.get());
        // PNG gets one context at most: from profile A, an Exif colour space and profile B, only B
        // is kept. Without an embedded profile none is set.
        if (container == GUID_ContainerFormatPng) {
            const auto last = GetLastEmbeddedBytesColorContext(contexts);
            contexts.clear();
            if (last) contexts.push_back(last);
        }
    } catch (const rt::hresult_error&) {
        contexts.clear();
    }
    if (!contexts.empty()) {
        // Borrowed pointers; contexts holds the references until SetColorContexts returns.
        std::vector<IWICColorContext*> raw;
        for (const auto& c : contexts) raw.push_back(c.get());
        rt::check_hresult(m_frameEncode->SetColorContexts(static_cast<UINT>(raw.size()), raw.data()));
    }
}

rt::com_ptr<IWICColorContext> ImageMetadataReaderWriterInternal::GetLastEmbeddedBytesColorContext(
    const std::vector<rt::com_ptr<IWICColorContext>>& contexts) {
    for (auto it = contexts.rbegin(); it != contexts.rend(); ++it) {
        WICColorContextType type = WICColorContextUninitialized;
        rt::check_hresult((*it)->GetType(&type));
        if (type == WICColorContextProfile) return *it;
    }
    return nullptr;
}

// Call with the writer lock held. The query writer is made after the source blocks were copied, so
// edits land on top of them. The returned pointer is borrowed and lasts until GoToNextFrame
// releases it; once the last frame is committed this raises E_NOTIMPL.
IWICMetadataQueryWriter* ImageMetadataReaderWriterInternal::frameWriter() {
    InitializeReaderWriter();
    if (!m_frameEncode) rt::throw_hresult(E_NOTIMPL);
    if (!m_frameQueryWriter) rt::check_hresult(m_frameEncode->GetMetadataQueryWriter(m_frameQueryWriter.put()));
    return m_frameQueryWriter.get();
}

IWICMetadataQueryWriter* ImageMetadataReaderWriterInternal::containerWriter() {
    InitializeReaderWriter();
    if (!m_encoder) rt::throw_hresult(E_NOTIMPL);
    if (!m_containerQueryWriter) rt::check_hresult(m_encoder->GetMetadataQueryWriter(m_containerQueryWriter.put()));
    return m_containerQueryWriter.get();
}

void ImageMetadataReaderWriterInternal::WriteFrameMetadata(const ValueMap& values, const NameList& written) {
    std::lock_guard lock(m_writerLock);
    // Empty input returns before frameWriter, so it does not open the streams.
    if (IsEmptyInput(values)) return;
    WriteMetadata(WicFactory().get(), frameWriter(), values, written);
}

void ImageMetadataReaderWriterInternal::RemoveFrameMetadata(const Names& names, const NameList& removed) {
    std::lock_guard lock(m_writerLock);
    if (IsEmptyInput(names)) return;
    RemoveMetadata(frameWriter(), names, removed);
}

void ImageMetadataReaderWriterInternal::WriteContainerMetadata(const ValueMap& values, const NameList& written) {
    std::lock_guard lock(m_writerLock);
    // Comes before the empty-input test, so even a request with nothing to write has to pass it.
    RequireFirstFrame();
    if (IsEmptyInput(values)) return;
    WriteMetadata(WicFactory().get(), containerWriter(), values, written);
}

void ImageMetadataReaderWriterInternal::RemoveContainerMetadata(const Names& names, const NameList& removed) {
    std::lock_guard lock(m_writerLock);
    RequireFirstFrame();
    if (IsEmptyInput(names)) return;
    RemoveMetadata(containerWriter(), names, removed);
}

bool ImageMetadataReaderWriterInternal::GoToNextFrame() {
    std::lock_guard lock(m_writerLock);
    InitializeReaderWriter();
    if (!m_frameEncode) rt::throw_hresult(E_NOTIMPL);
    rt::check_hresult(m_frameEncode->WriteSource(GetFrame(m_currentFrameIndex).get(), nullptr));
    rt::check_hresult(m_frameEncode->Commit());
    m_frameBlockWriter = nullptr;
    m_frameQueryWriter = nullptr;
    m_frameEncode = nullptr;
    // With 3 frames, indexes 0 and 1 move on and return true; at index 2, 2 + 1 >= 3 returns
    // false. The index then stays at 2 with no frame open, and another call raises E_NOTIMPL.
    if (m_currentFrameIndex + 1 >= GetFrameCount()) return false;
    ++m_currentFrameIndex;
    InitializeFrame();
    return true;
}

void ImageMetadataReaderWriterInternal::Flush() {
    std::lock_guard lock(m_writerLock);
    InitializeReaderWriter();
    // A second Flush is refused, since the encoder can be committed only once.
    if (!m_encoder || m_isCommitted) rt::throw_hresult(E_NOTIMPL);
    // After the last frame was committed by GoToNextFrame only the encoder is left to commit, so a
    // single-frame image moved past its frame still becomes a complete file.
    if (m_frameEncode)
        while (GoToNextFrame()) {
        }
    // With 3 frames and the current one at index 1, the loop above commits 1 and 2 before this
    // line. The encoder must come last, after all its frames.
    rt::check_hresult(m_encoder->Commit());
    m_isCommitted = true;
}

}  // namespace OrvinellComponent::ImageMetadataReaderWriters::implementation
