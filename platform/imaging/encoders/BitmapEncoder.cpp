/*
 * Drives one encoding as a state machine guarded by m_lock. Initialize stores the stream,
 * CreateNewFrame opens a frame, the frame fetches the shared codec writer through writer() and
 * reports back through frameCommitted(), and Commit finishes the codec's output before committing
 * the stream. Only a multi-frame codec may go from a committed frame to a new one. Container
 * palette and metadata are collected on the side, to be read through sealPalette() and
 * containerMetadata(). The lock is not recursive, so a method holding it must not call another
 * that takes it.
 */
#include "platform/imaging/encoders/BitmapEncoder.h"

#include "platform/imaging/encoders/BitmapFrameEncode.h"

namespace imaging::encoders {

HRESULT BitmapEncoder::Initialize(IStream* stream, WICBitmapEncoderCacheOption cacheOption) noexcept {
    // The cache option is checked for range and then not used.
    if (!stream || cacheOption < WICBitmapEncoderCacheInMemory || cacheOption > WICBitmapEncoderNoCache)
        return E_INVALIDARG;
    std::lock_guard lock(m_lock);
    // An encoder takes one stream in its life; a second Initialize fails even after Commit.
    if (m_state != State::Created) return WINCODEC_ERR_WRONGSTATE;
    m_stream = rt::com_ptr<IStream>(stream);
    m_state = State::Initialized;
    return S_OK;
}

HRESULT BitmapEncoder::GetContainerFormat(GUID* containerFormat) noexcept {
    if (!containerFormat) return E_INVALIDARG;
    *containerFormat = m_format;
    return S_OK;
}

HRESULT BitmapEncoder::GetEncoderInfo(IWICBitmapEncoderInfo** encoderInfo) noexcept {
    if (encoderInfo) *encoderInfo = nullptr;
    return E_NOTIMPL;
}

// Takes the lock itself, so callers must not hold it. State errors come before the missing
// feature: the same call gives NOTINITIALIZED before Initialize and WRONGSTATE after Commit.
HRESULT BitmapEncoder::unsupported() noexcept {
    std::lock_guard lock(m_lock);
    if (m_state == State::Created) return WINCODEC_ERR_NOTINITIALIZED;
    if (m_state == State::Committed) return WINCODEC_ERR_WRONGSTATE;
    return WINCODEC_ERR_UNSUPPORTEDOPERATION;
}

HRESULT BitmapEncoder::SetColorContexts(UINT count, IWICColorContext** contexts) noexcept {
    if (count && !contexts) return E_INVALIDARG;
    return unsupported();
}

HRESULT PaletteColors(IWICPalette* palette, std::vector<WICColor>& out) {
    UINT count = 0;
    if (const HRESULT hr = palette->GetColorCount(&count); hr < 0) return hr;
    out.assign(count, 0);
    UINT actual = 0;
    if (const HRESULT hr = palette->GetColors(count, out.data(), &actual); hr < 0) return hr;
    // The palette may deliver fewer colours than it counted, so the zero-filled tail is cut off.
    out.resize(actual);
    return S_OK;
}

HRESULT BitmapEncoder::SetPalette(IWICPalette* palette) noexcept {
    if (!palette) return E_INVALIDARG;
    if (!m_codec.takesContainerPalette) return unsupported();
    // The colours are fetched into a local before locking, so the caller's palette object never
    // runs under m_lock, and a failed fetch leaves the stored palette as it was.
    std::vector<WICColor> colors;
    if (const HRESULT hr = rt::impl::boundary([&] { rt::check_hresult(PaletteColors(palette, colors)); }); hr < 0)
        return hr;
    std::lock_guard lock(m_lock);
    if (m_state == State::Created) return WINCODEC_ERR_NOTINITIALIZED;
    if (m_state == State::Committed || m_paletteSealed) return WINCODEC_ERR_WRONGSTATE;
    m_palette = std::move(colors);
    return S_OK;
}

std::vector<WICColor> BitmapEncoder::sealPalette() {
    std::lock_guard lock(m_lock);
    // Sealing and copying happen under one lock: a concurrent SetPalette either finishes first and
    // is included in the copy, or finds the flag set and gets WRONGSTATE.
    m_paletteSealed = true;
    return m_palette;
}
HRESULT BitmapEncoder::SetThumbnail(IWICBitmapSource* thumbnail) noexcept {
    return thumbnail ? unsupported() : E_INVALIDARG;
}
HRESULT BitmapEncoder::SetPreview(IWICBitmapSource* preview) noexcept { return preview ? unsupported() : E_INVALIDARG; }

// Does not lock, because its callers already do. The state is checked before the container's
// capabilities, and the writer is built once and then reused, so the query writer and the block
// methods work on the same tree. The returned pointer is borrowed from m_queryWriter.
metadata::WriterOrError BitmapEncoder::queryWriter() noexcept {
    HRESULT hr = S_OK;
    if (m_state == State::Created)
        hr = WINCODEC_ERR_NOTINITIALIZED;
    else if (m_state == State::Committed)
        hr = WINCODEC_ERR_WRONGSTATE;
    else if (metadata::rootBlocks(m_format, metadata::WriterScope::Container).empty())
        hr = WINCODEC_ERR_UNSUPPORTEDOPERATION;
    else if (!m_queryWriter)
        hr = rt::impl::boundary([&] {
            m_queryWriter = metadata::MetadataQueryWriter::makeRoot(m_format, metadata::WriterScope::Container);
        });
    return {hr < 0 ? nullptr : m_queryWriter.get(), hr};
}

HRESULT BitmapEncoder::GetMetadataQueryWriter(IWICMetadataQueryWriter** writer) noexcept {
    if (!writer) return E_INVALIDARG;
    *writer = nullptr;
    std::lock_guard lock(m_lock);
    const auto w = queryWriter();
    if (w.writer) *writer = rt::com_ptr<metadata::MetadataQueryWriter>(w.writer).detach();
    return w.hr;
}

HRESULT BitmapEncoder::GetCount(UINT* count) noexcept {
    std::lock_guard lock(m_lock);
    return metadata::blockCount(queryWriter(), count);
}

HRESULT BitmapEncoder::GetReaderByIndex(UINT index, IWICMetadataReader** reader) noexcept {
    std::lock_guard lock(m_lock);
    return metadata::blockReader(queryWriter(), index, reader);
}

HRESULT BitmapEncoder::GetEnumerator(IEnumUnknown** enumerator) noexcept {
    std::lock_guard lock(m_lock);
    return metadata::blockEnumerator(queryWriter(), enumerator);
}

HRESULT BitmapEncoder::InitializeFromBlockReader(IWICMetadataBlockReader* reader) noexcept {
    std::lock_guard lock(m_lock);
    return metadata::initializeFromBlockReader(queryWriter(), reader,
                                               metadata::rootBlocks(m_format, metadata::WriterScope::Container));
}

HRESULT BitmapEncoder::GetWriterByIndex(UINT, IWICMetadataWriter** writer) noexcept {
    if (writer) *writer = nullptr;
    return E_NOTIMPL;
}

HRESULT BitmapEncoder::AddWriter(IWICMetadataWriter*) noexcept { return E_NOTIMPL; }
HRESULT BitmapEncoder::SetWriterByIndex(UINT, IWICMetadataWriter*) noexcept { return E_NOTIMPL; }
HRESULT BitmapEncoder::RemoveWriterByIndex(UINT) noexcept { return E_NOTIMPL; }

std::shared_ptr<const metadata::MetadataBlock> BitmapEncoder::containerMetadata() {
    std::lock_guard lock(m_lock);
    // Asking for the metadata does not create a query writer, so null means that no caller has
    // needed one.
    return m_queryWriter ? m_queryWriter->snapshot() : nullptr;
}

HRESULT BitmapEncoder::CreateNewFrame(IWICBitmapFrameEncode** frame, IPropertyBag2** encoderOptions) noexcept {
    if (!frame) return E_INVALIDARG;
    *frame = nullptr;
    if (encoderOptions) *encoderOptions = nullptr;
    std::lock_guard lock(m_lock);
    switch (m_state) {
        case State::Created: return WINCODEC_ERR_NOTINITIALIZED;
        case State::FrameOpen:
        case State::Committed: return WINCODEC_ERR_WRONGSTATE;
        // The first frame arrives in Initialized and skips this test, so a single-frame codec is
        // refused only from its second frame on.
        case State::FrameCommitted:
            if (!m_codec.multiFrame) return WINCODEC_ERR_UNSUPPORTEDOPERATION;  // one frame per image
            break;
        case State::Initialized: break;
    }
    return rt::impl::boundary([&] {
        auto made = rt::make_self<BitmapFrameEncode>(rt::com_ptr<BitmapEncoder>(this), m_codec);
        if (encoderOptions) *encoderOptions = rt::make_self<PropertyBag>(m_codec.options).detach();
        *frame = made.detach();
        // Set last, so that if creating the frame or its options throws, the state is unchanged
        // and the call can be repeated.
        m_state = State::FrameOpen;
    });
}

// Creates the sink and codec writer on the first call and returns the same writer afterwards, so
// the options of a second or later frame have no effect here. If makeWriter throws, m_writer stays
// null and the next call builds both again.
HRESULT BitmapEncoder::writer(const OptionValues& options, CodecWriter*& out) noexcept {
    std::lock_guard lock(m_lock);
    return rt::impl::boundary([&] {
        if (!m_writer) {
            m_sink = std::make_unique<StreamSink>(m_stream.get());
            m_writer = m_codec.makeWriter(*m_sink, options);
        }
        out = m_writer.get();
    });
}

void BitmapEncoder::frameCommitted() noexcept {
    std::lock_guard lock(m_lock);
    // A report arriving in any other state is ignored, so it cannot reopen an encoder that is
    // already committed.
    if (m_state == State::FrameOpen) m_state = State::FrameCommitted;
}

HRESULT BitmapEncoder::Commit() noexcept {
    std::lock_guard lock(m_lock);
    switch (m_state) {
        case State::Created: return WINCODEC_ERR_NOTINITIALIZED;
        case State::Initialized: return WINCODEC_ERR_FRAMEMISSING;
        case State::FrameOpen:
        case State::Committed: return WINCODEC_ERR_WRONGSTATE;
        case State::FrameCommitted: break;
    }
    // Relies on the frame having called writer() before frameCommitted(), since that is where
    // m_writer is created.
    const HRESULT written = rt::impl::boundary([&] { rt::check_hresult(m_writer->commit()); });
    // The writer was built on a reference to the sink, so it has to go first.
    m_writer.reset();
    m_sink.reset();
    // A failed write ends the encoder, as it ends a frame.
    if (written < 0) {
        m_state = State::Committed;
        m_stream = nullptr;
        return written;
    }
    // Streams that keep nothing back answer Commit as not implemented.
    const HRESULT hr = m_stream->Commit(0);
    if (hr < 0 && hr != E_NOTIMPL && hr != STG_E_INVALIDFUNCTION) return hr;
    m_state = State::Committed;
    m_stream = nullptr;
    return S_OK;
}

}  // namespace imaging::encoders
