#pragma once
// One frame of an encoder. Settings come first (size, resolution, pixel format, colour
// contexts, palette, metadata); the first rows written start the codec, after which settings
// fail with WINCODEC_ERR_WRONGSTATE; Commit ends the frame once every row is in. Rows stream
// straight to the codec unless it needs the whole image (interlacing, a BitmapTransform).
#include <memory>
#include <mutex>
#include <vector>

#include "platform/imaging/encoders/BitmapEncoder.h"
#include "platform/imaging/encoders/CodecWriter.h"
#include "platform/imaging/metadata/MetadataQueryWriter.h"
#include "platform/imaging/metadata/MetadataReader.h"
#include "platform/imaging/wicapi/IWICBitmapFrameEncode.h"
#include "platform/imaging/wicapi/IWICMetadataReader.h"
#include "platform/runtime/implements.h"

namespace imaging::encoders {

class BitmapFrameEncode : public rt::implements<BitmapFrameEncode, IWICBitmapFrameEncode, IWICMetadataBlockWriter> {
public:
    BitmapFrameEncode(rt::com_ptr<BitmapEncoder> encoder, const CodecDescription& codec);
    ~BitmapFrameEncode();

    HRESULT Initialize(IPropertyBag2* encoderOptions) noexcept override;
    HRESULT SetSize(UINT width, UINT height) noexcept override;
    HRESULT SetResolution(double dpiX, double dpiY) noexcept override;
    HRESULT SetPixelFormat(WICPixelFormatGUID* format) noexcept override;
    HRESULT SetColorContexts(UINT count, IWICColorContext** contexts) noexcept override;
    HRESULT SetPalette(IWICPalette* palette) noexcept override;
    HRESULT SetThumbnail(IWICBitmapSource* thumbnail) noexcept override;
    HRESULT WritePixels(UINT lineCount, UINT stride, UINT bufferSize, BYTE* pixels) noexcept override;
    HRESULT WriteSource(IWICBitmapSource* source, WICRect* rect) noexcept override;
    HRESULT Commit() noexcept override;
    HRESULT GetMetadataQueryWriter(IWICMetadataQueryWriter** writer) noexcept override;

    // The frame's metadata as blocks, over the same tree as its query writer. Writers of single
    // blocks (GetWriterByIndex, AddWriter, SetWriterByIndex) are not offered: E_NOTIMPL.
    HRESULT GetContainerFormat(GUID* containerFormat) noexcept override;
    HRESULT GetCount(UINT* count) noexcept override;
    HRESULT GetReaderByIndex(UINT index, IWICMetadataReader** reader) noexcept override;
    HRESULT GetEnumerator(IEnumUnknown** enumerator) noexcept override;
    HRESULT InitializeFromBlockReader(IWICMetadataBlockReader* reader) noexcept override;
    HRESULT GetWriterByIndex(UINT index, IWICMetadataWriter** writer) noexcept override;
    HRESULT AddWriter(IWICMetadataWriter* writer) noexcept override;
    HRESULT SetWriterByIndex(UINT index, IWICMetadataWriter* writer) noexcept override;
    HRESULT RemoveWriterByIndex(UINT index) noexcept override;

private:
    enum class State { Created, Initialized, Writing, Committed };

    // Settings are taken between Initialize and the first rows.
    [[nodiscard]] HRESULT settable() const noexcept;
    // The frame's query writer, made on first use; null with the reason in hr.
    metadata::WriterOrError queryWriter() noexcept;
    // Rows may be written: settings until now, or rows already started.
    [[nodiscard]] HRESULT writable() const noexcept;
    // A row of the frame's width, in its format or another.
    std::uint64_t rowBytes() const noexcept;
    std::uint64_t rowBytes(const PixelFormatFacts& format) const noexcept;
    [[nodiscard]] HRESULT startRows();
    // Rows of format: the frame's, or one its writer takes as it is.
    [[nodiscard]] HRESULT putRows(const BYTE* rows, std::size_t stride, std::uint32_t count,
                                  const PixelFormatFacts& format);
    [[nodiscard]] HRESULT readSourceSettings(IWICBitmapSource* source, const WICRect& rect);
    // Whether rows from a source of this format are mapped to the frame's palette.
    bool quantizes(const PixelFormatFacts* source) const noexcept;
    [[nodiscard]] static HRESULT bgraOf(IWICBitmapSource* source, rt::com_ptr<IWICBitmapSource>& bgra);
    [[nodiscard]] HRESULT pullSource(IWICBitmapSource* source, const WICRect& rect, std::uint32_t rows);
    [[nodiscard]] HRESULT finishWholeImage();
    [[nodiscard]] HRESULT finishFrame();

    std::mutex m_lock;
    const rt::com_ptr<BitmapEncoder> m_encoder;
    const CodecDescription& m_codec;
    State m_state = State::Created;
    HRESULT m_failure = S_OK;  // a failed write ends the frame
    OptionValues m_options;
    FrameDescription m_frame;
    bool m_sizeSet = false;
    bool m_resolutionSet = false;
    bool m_paletteSet = false;
    rt::com_ptr<metadata::MetadataQueryWriter> m_queryWriter;
    CodecWriter* m_writer = nullptr;  // the encoder's
    std::uint32_t m_rowsWritten = 0;
    bool m_wholeImage = false;
    WICBitmapTransformOptions m_transform = WICBitmapTransformRotate0;
    std::vector<BYTE> m_image;  // the rows, when the codec needs them all
    std::vector<BYTE> m_band;   // a source's rows on their way to the codec
};

}  // namespace imaging::encoders
