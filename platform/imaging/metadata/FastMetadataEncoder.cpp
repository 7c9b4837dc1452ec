/*
 * Writes metadata edits back into the stream they were read from. InPlaceEdit scans the
 * container's layout and keeps two trees, the one on file and the one being edited; its commit
 * asks the layout for patches between them, saves the old bytes, writes, and makes the written
 * tree the new baseline. FastMetadataEncoder is the COM face over it: it hands out a writer on the
 * shared tree and allows one successful Commit, made under the edit's lock.
 */
#include "platform/imaging/metadata/FastMetadataEncoder.h"

#include "platform/imaging/wicapi/WicTypes.h"

namespace imaging::metadata {
namespace {

[[nodiscard]] HRESULT seekTo(IStream* stream, std::uint64_t offset) {
    LARGE_INTEGER at{};
    at.QuadPart = static_cast<std::int64_t>(offset);
    return stream->Seek(at, STREAM_SEEK_SET, nullptr);
}

// Reports failure by HRESULT instead of throwing, so that commit can undo earlier writes first. A
// short write counts as a failure even when the stream reports success.
[[nodiscard]] HRESULT writeAt(IStream* stream, std::uint64_t offset, const std::vector<std::uint8_t>& bytes) {
    if (const HRESULT hr = seekTo(stream, offset); hr < 0) return hr;
    ULONG written = 0;
    if (const HRESULT hr = stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written); hr < 0) return hr;
    return written == bytes.size() ? S_OK : STG_E_WRITEFAULT;
}

}  // namespace

void readAt(IStream* stream, std::uint64_t offset, void* buffer, std::size_t size) {
    rt::check_hresult(seekTo(stream, offset));
    ULONG read = 0;
    rt::check_hresult(stream->Read(buffer, static_cast<ULONG>(size), &read));
    if (read != size) rt::throw_hresult(WINCODEC_ERR_BADHEADER);
}

std::vector<std::uint8_t> readAt(IStream* stream, std::uint64_t offset, std::size_t size) {
    std::vector<std::uint8_t> bytes(size);
    readAt(stream, offset, bytes.data(), size);
    return bytes;
}

// Leaves the stream positioned at its end; readAt and writeAt seek for themselves and do not
// depend on the position.
std::uint64_t streamSize(IStream* stream) {
    ULARGE_INTEGER end{};
    rt::check_hresult(stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_END, &end));
    return end.QuadPart;
}

std::shared_ptr<InPlaceEdit> InPlaceEdit::open(IStream* stream, const rt::guid& containerFormat,
                                               std::uint32_t frameIndex,
                                               std::shared_ptr<const MetadataBlock> frameTree) {
    if (!stream) rt::throw_hresult(E_INVALIDARG);
    const bool known = containerFormat == GUID_ContainerFormatJpeg || containerFormat == GUID_ContainerFormatPng ||
                       containerFormat == GUID_ContainerFormatTiff;
    if (!known || !frameTree) rt::throw_hresult(WINCODEC_ERR_UNSUPPORTEDOPERATION);
    return std::make_shared<InPlaceEdit>(stream, containerFormat, frameIndex, std::move(frameTree));
}

// Members are initialised in the order the class declares them, and that order matters: scan()
// reads the stream, format and frame, and the writer clones m_onFile. The clone keeps edits out of
// the baseline that commit compares against.
InPlaceEdit::InPlaceEdit(IStream* stream, const rt::guid& containerFormat, std::uint32_t frameIndex,
                         std::shared_ptr<const MetadataBlock> frameTree)
    : m_stream(stream),
      m_format(containerFormat),
      m_frame(frameIndex),
      m_layout(scan()),
      m_onFile(std::move(frameTree)),
      m_writer(MetadataQueryWriter::makeRoot(containerFormat, WriterScope::Frame, m_onFile->clone())) {}

// The last return is the TIFF case, as open() admits only three formats. Only TIFF needs the frame
// index, to choose the page.
std::unique_ptr<InPlaceLayout> InPlaceEdit::scan() const {
    if (m_format == GUID_ContainerFormatJpeg) return jpegLayout(m_stream.get());
    if (m_format == GUID_ContainerFormatPng) return pngLayout(m_stream.get());
    return tiffLayout(m_stream.get(), m_frame);
}

BlockPtr InPlaceEdit::commit() {
    if (!m_layout) m_layout = scan();
    const auto edited = m_writer->snapshot();
    // An edit that does not fit throws here, before any byte of the stream has changed.
    const std::vector<Patch> patches = m_layout->patches(*edited, *m_onFile);
    BlockPtr written = edited->clone();  // made before any write, so that nothing fails after them
    std::vector<Patch> before;
    for (const Patch& p : patches) before.push_back({p.offset, readAt(m_stream.get(), p.offset, p.bytes.size())});
    for (std::size_t i = 0; i < patches.size(); ++i) {
        // If the write at i = 2 fails, the loop restores patches 2, 1 and 0. Results of the
        // restoring writes are ignored, and the caller gets the error of the write that failed.
        if (const HRESULT hr = writeAt(m_stream.get(), patches[i].offset, patches[i].bytes); hr < 0) {
            // Undo what part of the writes landed, the failed one included.
            for (std::size_t j = i + 1; j-- > 0;) (void)writeAt(m_stream.get(), before[j].offset, before[j].bytes);
            rt::throw_hresult(hr);
        }
    }
    if (!patches.empty()) {
        rt::check_hresult(m_stream->Commit(0));
        m_layout = nullptr;  // the blocks may have moved within their span
    }
    // The baseline and the returned tree are the same object, so the caller must not modify it.
    m_onFile = written;
    return written;
}

HRESULT FastMetadataEncoder::create(std::shared_ptr<InPlaceEdit> edit, Committed committed,
                                    IWICFastMetadataEncoder** encoder) noexcept {
    if (!edit || !encoder) return E_INVALIDARG;
    *encoder = nullptr;
    return rt::impl::boundary([&] {
        // Taken before edit is moved into the new encoder, after which the pointer would be empty.
        auto writer = edit->writer();
        *encoder =
            rt::make_self<FastMetadataEncoder>(std::move(edit), std::move(writer), std::move(committed)).detach();
    });
}

HRESULT FastMetadataEncoder::GetMetadataQueryWriter(IWICMetadataQueryWriter** writer) noexcept {
    if (!writer) return E_INVALIDARG;
    *writer = rt::com_ptr<MetadataQueryWriter>(m_writer).detach();
    return S_OK;
}

HRESULT FastMetadataEncoder::Commit() noexcept {
    std::lock_guard lock(m_edit->commitLock());
    if (m_committed) return WINCODEC_ERR_WRONGSTATE;
    return rt::impl::boundary([&] {
        // A throw here leaves m_committed false, so the caller may reduce the edit and commit
        // again.
        BlockPtr written = m_edit->commit();
        (void)m_writer->seal();
        // Set before the callback, so that a callback that throws cannot lead to a second write.
        // The callback runs with the commit lock held and must not take it again.
        m_committed = true;
        if (m_onCommit) m_onCommit(std::move(written));
    });
}

}  // namespace imaging::metadata
