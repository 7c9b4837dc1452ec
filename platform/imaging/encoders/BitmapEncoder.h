#pragma once
// An encoder over one codec of the encoder table: Initialize on a stream, one frame at a time
// (several for a multi-frame codec), then Commit. The codecs here keep no container-level colour
// contexts, thumbnail or preview, a palette only where the codec takes one (GIF's global table),
// and container metadata only where the container has blocks of its own (GIF's logical screen);
// those calls answer WINCODEC_ERR_UNSUPPORTEDOPERATION.
#include <memory>
#include <mutex>

#include "platform/imaging/encoders/CodecWriter.h"
#include "platform/imaging/metadata/MetadataQueryWriter.h"
#include "platform/imaging/metadata/MetadataReader.h"
#include "platform/imaging/wicapi/IWICBitmapEncoder.h"
#include "platform/imaging/wicapi/IWICMetadataReader.h"
#include "platform/runtime/implements.h"

namespace imaging::encoders {

// The colours of a palette.
[[nodiscard]] HRESULT PaletteColors(IWICPalette* palette, std::vector<WICColor>& out);

class BitmapEncoder : public rt::implements<BitmapEncoder, IWICBitmapEncoder, IWICMetadataBlockWriter> {
public:
    BitmapEncoder(const rt::guid& containerFormat, const CodecDescription& codec)
        : m_format(containerFormat), m_codec(codec) {}

    HRESULT Initialize(IStream* stream, WICBitmapEncoderCacheOption cacheOption) noexcept override;
    HRESULT GetContainerFormat(GUID* containerFormat) noexcept override;
    HRESULT GetEncoderInfo(IWICBitmapEncoderInfo** encoderInfo) noexcept override;
    HRESULT SetColorContexts(UINT count, IWICColorContext** contexts) noexcept override;
    HRESULT SetPalette(IWICPalette* palette) noexcept override;
    HRESULT SetThumbnail(IWICBitmapSource* thumbnail) noexcept override;
    HRESULT SetPreview(IWICBitmapSource* preview) noexcept override;
    HRESULT CreateNewFrame(IWICBitmapFrameEncode** frame, IPropertyBag2** encoderOptions) noexcept override;
    HRESULT Commit() noexcept override;
    HRESULT GetMetadataQueryWriter(IWICMetadataQueryWriter** writer) noexcept override;

    // Container-level blocks, for the containers that keep them (GIF); the same tree as the query
    // writer. Single-block writers are not offered (E_NOTIMPL).
    HRESULT GetCount(UINT* count) noexcept override;
    HRESULT GetReaderByIndex(UINT index, IWICMetadataReader** reader) noexcept override;
    HRESULT GetEnumerator(IEnumUnknown** enumerator) noexcept override;
    HRESULT InitializeFromBlockReader(IWICMetadataBlockReader* reader) noexcept override;
    HRESULT GetWriterByIndex(UINT index, IWICMetadataWriter** writer) noexcept override;
    HRESULT AddWriter(IWICMetadataWriter* writer) noexcept override;
    HRESULT SetWriterByIndex(UINT index, IWICMetadataWriter* writer) noexcept override;
    HRESULT RemoveWriterByIndex(UINT index) noexcept override;
    bool declines_interface(const rt::guid& id) const noexcept {
        return (id == IWICMetadataBlockWriter::iid || id == IWICMetadataBlockReader::iid) &&
               metadata::rootBlocks(m_format, metadata::WriterScope::Container).empty();
    }

    const rt::guid& containerFormat() const noexcept { return m_format; }
    // The codec's writer on the encoder's stream, made with the first frame's options.
    [[nodiscard]] HRESULT writer(const OptionValues& options, CodecWriter*& out) noexcept;
    // Called by the frame once its bytes are written.
    void frameCommitted() noexcept;
    // What the encoder's query writer holds now; null when none was asked for.
    std::shared_ptr<const metadata::MetadataBlock> containerMetadata();
    // The encoder's palette, which SetPalette no longer changes once a frame has asked.
    std::vector<WICColor> sealPalette();

private:
    enum class State { Created, Initialized, FrameOpen, FrameCommitted, Committed };

    // NOTINITIALIZED before Initialize, WRONGSTATE after Commit, else what the codec lacks.
    [[nodiscard]] HRESULT unsupported() noexcept;
    // The encoder's query writer, made on first use; null with the reason in hr. Lock held.
    metadata::WriterOrError queryWriter() noexcept;

    std::mutex m_lock;
    const rt::guid m_format;
    const CodecDescription& m_codec;
    rt::com_ptr<IStream> m_stream;
    std::unique_ptr<StreamSink> m_sink;
    std::unique_ptr<CodecWriter> m_writer;
    State m_state = State::Created;
    rt::com_ptr<metadata::MetadataQueryWriter> m_queryWriter;
    std::vector<WICColor> m_palette;
    bool m_paletteSealed = false;
};

}  // namespace imaging::encoders
