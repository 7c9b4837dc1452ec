#include "platform/imaging/metadata/FastMetadataEncoder.h"

#include "platform/imaging/wicapi/WicTypes.h"

namespace imaging::metadata {
namespace {

[[nodiscard]] HRESULT seekTo(IStream* stream, std::uint64_t offset) {
    LARGE_INTEGER at{};
    at.QuadPart = static_cast<std::int64_t>(offset);
    return stream->Seek(at, STREAM_SEEK_SET, nullptr);
}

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

std::uint64_t streamSize(IStream* stream) {
    ULARGE_INTEGER end{};
    rt::check_hresult(stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_END, &end));
    return end.QuadPart;
}

HRESULT FastMetadataEncoder::create(IStream* stream, const rt::guid& containerFormat, std::uint32_t frameIndex,
                                    std::shared_ptr<const MetadataBlock> frameTree, Committed committed,
                                    IWICFastMetadataEncoder** encoder) noexcept {
    if (!stream || !encoder) return E_INVALIDARG;
    *encoder = nullptr;
    const bool known = containerFormat == GUID_ContainerFormatJpeg || containerFormat == GUID_ContainerFormatPng ||
                       containerFormat == GUID_ContainerFormatTiff;
    if (!known || !frameTree) return WINCODEC_ERR_UNSUPPORTEDOPERATION;
    return rt::impl::boundary([&] {
        std::unique_ptr<InPlaceLayout> layout = containerFormat == GUID_ContainerFormatJpeg ? jpegLayout(stream)
                                                : containerFormat == GUID_ContainerFormatPng
                                                    ? pngLayout(stream)
                                                    : tiffLayout(stream, frameIndex);
        auto writer = MetadataQueryWriter::makeRoot(containerFormat, WriterScope::Frame, frameTree->clone());
        *encoder = rt::make_self<FastMetadataEncoder>(rt::com_ptr<IStream>(stream), std::move(layout),
                                                      std::move(frameTree), std::move(writer), std::move(committed))
                       .detach();
    });
}

HRESULT FastMetadataEncoder::GetMetadataQueryWriter(IWICMetadataQueryWriter** writer) noexcept {
    if (!writer) return E_INVALIDARG;
    *writer = rt::com_ptr<MetadataQueryWriter>(m_writer).detach();
    return S_OK;
}

HRESULT FastMetadataEncoder::Commit() noexcept {
    std::lock_guard lock(m_lock);
    if (m_committed) return WINCODEC_ERR_WRONGSTATE;
    return rt::impl::boundary([&] {
        const auto edited = m_writer->snapshot();
        const std::vector<Patch> patches = m_layout->patches(*edited, *m_original);
        BlockPtr written = edited->clone();  // made before any write, so that nothing fails after them
        std::vector<Patch> before;
        for (const Patch& p : patches) before.push_back({p.offset, readAt(m_stream.get(), p.offset, p.bytes.size())});
        for (std::size_t i = 0; i < patches.size(); ++i) {
            if (const HRESULT hr = writeAt(m_stream.get(), patches[i].offset, patches[i].bytes); hr < 0) {
                // Undo what part of the writes landed, the failed one included.
                for (std::size_t j = i + 1; j-- > 0;) (void)writeAt(m_stream.get(), before[j].offset, before[j].bytes);
                rt::throw_hresult(hr);
            }
        }
        if (!patches.empty()) rt::check_hresult(m_stream->Commit(0));
        (void)m_writer->seal();
        m_committed = true;
        if (m_onCommit) m_onCommit(std::move(written));
    });
}

}  // namespace imaging::metadata
