/*
 * Encodes one image frame: it collects settings, takes pixel rows from a caller's buffer or from
 * an image source, and passes them to the codec's writer. Both entry points, WritePixels and
 * WriteSource, go through startRows once and then hand rows to putRows, which alone advances
 * m_rowsWritten. WriteSource first fills in unset settings from the source, then converts,
 * quantizes or passes on its rows in bands. Rows are streamed, or gathered in m_image and written
 * at Commit when the codec or a rotation needs the complete picture. The public methods that use
 * the frame's changing state hold m_lock, and the private helpers rely on their caller holding it.
 * A failure recorded in m_failure blocks further settings, rows and Commit.
 */
#include "platform/imaging/encoders/BitmapFrameEncode.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

#include "platform/imaging/PixelFormats.h"
#include "platform/imaging/codecs/ContainerGuids.h"
#include "platform/imaging/encoders/Encoders.h"
#include "platform/imaging/transform/PaletteQuantizer.h"
#include "platform/imaging/transform/TransformFactory.h"
#include "platform/imaging/wic/Bitmap.h"
#include "platform/imaging/wic/Palette.h"
#include "platform/storage/InMemoryRandomAccessStream.h"
#include "platform/storage/StreamInterop.h"

namespace imaging::encoders {
namespace {

// The target size of one read from a source, not a hard limit: a single row larger than this is
// still read whole.
constexpr std::uint64_t kBandBytes = 1 << 20;
// A thumbnail lives in one JPEG segment beside the rest of the EXIF data, so neither a larger
// picture nor more bytes can be kept.
constexpr std::uint64_t kMaxThumbnailPixels = 1 << 20;
constexpr std::uint64_t kMaxThumbnailBytes = 60000;

// The thumbnail as a baseline JPEG in memory, made by the JPEG encoder itself.
HRESULT encodeJpegThumbnail(IWICBitmapSource* source, std::vector<std::uint8_t>& bytes) noexcept {
    UINT width = 0, height = 0;
    if (const HRESULT hr = source->GetSize(&width, &height); hr < 0) return hr;
    // An empty source is refused before any encoder is built for it.
    if (width == 0 || height == 0) return E_INVALIDARG;
    // The product is taken in 64 bits so that large sides cannot wrap. 1024 x 1024 is exactly the
    // limit and passes; 1024 x 1025 is refused.
    if (std::uint64_t{width} * height > kMaxThumbnailPixels) return WINCODEC_ERR_TOOMUCHMETADATA;
    // The lambda reports errors by throwing, and the boundary turns them back into an HRESULT, so
    // nothing escapes this noexcept function.
    return rt::impl::boundary([&] {
        const auto memory = rt::make<Windows::Storage::Streams::implementation::InMemoryRandomAccessStream>();
        rt::com_ptr<IStream> stream;
        rt::check_hresult(CreateStreamOverRandomAccessStream(memory.abi(), IStream::iid, stream.put_void()));
        rt::com_ptr<IWICBitmapEncoder> encoder;
        rt::check_hresult(CreateEncoder(GUID_ContainerFormatJpeg, encoder.put()));
        rt::check_hresult(encoder->Initialize(stream.get(), WICBitmapEncoderNoCache));
        rt::com_ptr<IWICBitmapFrameEncode> frame;
        rt::check_hresult(encoder->CreateNewFrame(frame.put(), nullptr));
        rt::check_hresult(frame->Initialize(nullptr));
        // SetPixelFormat may write a different format back into this variable. That needs no
        // handling here, because WriteSource converts the source to whatever the frame settled on.
        WICPixelFormatGUID format = GUID_WICPixelFormat24bppBGR;
        rt::check_hresult(frame->SetPixelFormat(&format));
        // No size was set on this frame, so WriteSource takes it, and the resolution if usable,
        // from the source.
        rt::check_hresult(frame->WriteSource(source, nullptr));
        // The frame has to be committed before its encoder, and the stream holds the complete JPEG
        // only after both.
        rt::check_hresult(frame->Commit());
        rt::check_hresult(encoder->Commit());
        STATSTG stat{};
        rt::check_hresult(stream->Stat(&stat, STATFLAG_NONAME));
        // The size is checked while still 64 bits wide, before it is narrowed for the vector and
        // for the ULONG that Read takes.
        if (stat.cbSize.QuadPart > kMaxThumbnailBytes) rt::throw_hresult(WINCODEC_ERR_TOOMUCHMETADATA);
        std::vector<std::uint8_t> jpeg(static_cast<std::size_t>(stat.cbSize.QuadPart));
        // Encoding leaves the stream position after the written data, so it is moved back to the
        // start before reading.
        LARGE_INTEGER start{};
        rt::check_hresult(stream->Seek(start, STREAM_SEEK_SET, nullptr));
        ULONG read = 0;
        rt::check_hresult(stream->Read(jpeg.data(), static_cast<ULONG>(jpeg.size()), &read));
        // Read can succeed with fewer bytes than asked for, so the count is compared as well as
        // the result.
        if (read != jpeg.size()) rt::throw_hresult(WINCODEC_ERR_STREAMREAD);
        // The output is replaced only after every step has succeeded; a failed call leaves an
        // earlier thumbnail in place.
        bytes = std::move(jpeg);
    });
}

}  // namespace

// The options start from the codec's defaults, which Initialize then reads over. The codec
// description is held by reference and must outlive the frame.
BitmapFrameEncode::BitmapFrameEncode(rt::com_ptr<BitmapEncoder> encoder, const CodecDescription& codec)
    : m_encoder(std::move(encoder)), m_codec(codec), m_options(codec.options) {}

BitmapFrameEncode::~BitmapFrameEncode() = default;

// The order of the tests decides the error: an uninitialized frame reports that first, then a
// recorded failure is repeated as it was, and only then does a late call get WRONGSTATE.
HRESULT BitmapFrameEncode::settable() const noexcept {
    if (m_state == State::Created) return WINCODEC_ERR_NOTINITIALIZED;
    if (m_failure < 0) return m_failure;
    return m_state == State::Initialized ? S_OK : WINCODEC_ERR_WRONGSTATE;
}

// Differs from settable only in also accepting the Writing state, so rows can arrive over several
// calls.
HRESULT BitmapFrameEncode::writable() const noexcept {
    if (m_state == State::Created) return WINCODEC_ERR_NOTINITIALIZED;
    if (m_failure < 0) return m_failure;
    return m_state == State::Committed ? WINCODEC_ERR_WRONGSTATE : S_OK;
}

std::uint64_t BitmapFrameEncode::rowBytes() const noexcept { return rowBytes(*m_frame.format); }

// Rounds up to whole bytes without alignment padding: 10 pixels at 1 bit give (10 + 7) / 8 = 2
// bytes, and 10 pixels at 24 bits give 30. The 64-bit product keeps wide rows from wrapping.
std::uint64_t BitmapFrameEncode::rowBytes(const PixelFormatFacts& format) const noexcept {
    return (std::uint64_t{m_frame.width} * format.bitsPerPixel + 7) / 8;
}

// Succeeds once. If the options are rejected the state stays Created, so the call can be made
// again.
HRESULT BitmapFrameEncode::Initialize(IPropertyBag2* encoderOptions) noexcept {
    std::lock_guard lock(m_lock);
    if (m_state != State::Created) return WINCODEC_ERR_WRONGSTATE;
    if (const HRESULT hr = ReadOptions(encoderOptions, m_options); hr < 0) return hr;
    m_state = State::Initialized;
    return S_OK;
}

HRESULT BitmapFrameEncode::SetSize(UINT width, UINT height) noexcept {
    std::lock_guard lock(m_lock);
    if (const HRESULT hr = settable(); hr < 0) return hr;
    if (width == 0 || height == 0) return E_INVALIDARG;
    // Checked here against the codec's limit, before rows exist. A rotation can exchange the
    // sides, so finishWholeImage checks them again.
    if (width > m_codec.maxDimension || height > m_codec.maxDimension) return WINCODEC_ERR_IMAGESIZEOUTOFRANGE;
    m_frame.width = width;
    m_frame.height = height;
    m_sizeSet = true;
    return S_OK;
}

HRESULT BitmapFrameEncode::SetResolution(double dpiX, double dpiY) noexcept {
    std::lock_guard lock(m_lock);
    if (const HRESULT hr = settable(); hr < 0) return hr;
    // Written as a negated conjunction so that NaN, for which every comparison is false, is
    // refused together with zero, negative and infinite values.
    if (!(dpiX > 0 && std::isfinite(dpiX) && dpiY > 0 && std::isfinite(dpiY))) return E_INVALIDARG;
    m_frame.dpiX = dpiX;
    m_frame.dpiY = dpiY;
    m_resolutionSet = true;
    return S_OK;
}

HRESULT BitmapFrameEncode::SetPixelFormat(WICPixelFormatGUID* format) noexcept {
    if (!format) return E_INVALIDARG;
    std::lock_guard lock(m_lock);
    if (const HRESULT hr = settable(); hr < 0) return hr;
    // The codec picks the format it will really store, which may differ from the one asked for and
    // can depend on the options. It is written back through the argument, and the caller must lay
    // out WritePixels rows in that format.
    m_frame.format = &m_codec.negotiate(FindPixelFormat(*format), m_options);
    *format = m_frame.format->guid;
    return S_OK;
}

HRESULT BitmapFrameEncode::SetColorContexts(UINT count, IWICColorContext** contexts) noexcept {
    if (count && !contexts) return E_INVALIDARG;
    for (UINT i = 0; i < count; ++i)
        if (!contexts[i]) return E_INVALIDARG;
    // The contexts are read into locals before the lock is taken, so a context that fails leaves
    // the frame's earlier colour settings untouched.
    std::vector<std::uint8_t> icc;
    std::optional<std::uint32_t> exifSpace;
    const HRESULT hr = rt::impl::boundary([&] {
        for (UINT i = 0; i < count; ++i) {
            WICColorContextType type = WICColorContextUninitialized;
            rt::check_hresult(contexts[i]->GetType(&type));
            // The first non-empty profile is used and later ones are ignored; the same holds for
            // the first EXIF colour space below. One of each can be kept together.
            if (type == WICColorContextProfile && icc.empty()) {
                UINT size = 0;
                // The first call asks only for the size, the second fills the buffer, and the last
                // resize trims it to what was reported.
                rt::check_hresult(contexts[i]->GetProfileBytes(0, nullptr, &size));
                icc.resize(size);
                rt::check_hresult(contexts[i]->GetProfileBytes(size, icc.data(), &size));
                icc.resize(size);
            } else if (type == WICColorContextExifColorSpace && !exifSpace) {
                UINT value = 0;
                rt::check_hresult(contexts[i]->GetExifColorSpace(&value));
                exifSpace = value;
            } else if (type == WICColorContextUninitialized) {
                // One uninitialized context rejects the whole list, even if usable ones came
                // before it.
                rt::throw_hresult(WINCODEC_ERR_NOTINITIALIZED);
            }
        }
    });
    if (hr < 0) return hr;
    std::lock_guard lock(m_lock);
    if (const HRESULT state = settable(); state < 0) return state;
    // Both values are replaced together, so a call with a count of zero clears the profile and the
    // colour space set earlier.
    m_frame.icc = std::move(icc);
    m_frame.exifColorSpace = exifSpace;
    return S_OK;
}

HRESULT BitmapFrameEncode::SetPalette(IWICPalette* palette) noexcept {
    if (!palette) return E_INVALIDARG;
    {
        // The state is tested early so that a wrong-state error wins over the others, then the
        // lock is dropped while the caller's palette is read.
        std::lock_guard lock(m_lock);
        if (const HRESULT hr = settable(); hr < 0) return hr;
    }
    if (!m_codec.takesFramePalette) return WINCODEC_ERR_UNSUPPORTEDOPERATION;
    std::vector<WICColor> colors;
    if (const HRESULT hr = rt::impl::boundary([&] { rt::check_hresult(PaletteColors(palette, colors)); }); hr < 0)
        return hr;
    // Another thread may have started the rows while the lock was free, so the state has to be
    // tested again before the palette is stored.
    std::lock_guard lock(m_lock);
    if (const HRESULT hr = settable(); hr < 0) return hr;
    // Marking the palette as set stops readSourceSettings from replacing it with the source's
    // palette or a computed one.
    m_frame.palette = std::move(colors);
    m_paletteSet = true;
    return S_OK;
}

// Neither codec here stores a frame thumbnail.
HRESULT BitmapFrameEncode::SetThumbnail(IWICBitmapSource* thumbnail) noexcept {
    if (!thumbnail) return E_INVALIDARG;
    std::lock_guard lock(m_lock);
    if (const HRESULT hr = settable(); hr < 0) return hr;
    if (!m_codec.keepsThumbnail) return WINCODEC_ERR_UNSUPPORTEDOPERATION;
    // A thumbnail that is refused does not set m_failure, so the frame can still be written
    // without one.
    return encodeJpegThumbnail(thumbnail, m_frame.thumbnail);
}

// Call with m_lock held. The pointer returned is borrowed from m_queryWriter, which owns the one
// writer that the block methods and GetMetadataQueryWriter share.
metadata::WriterOrError BitmapFrameEncode::queryWriter() noexcept {
    HRESULT hr = S_OK;
    if (m_state == State::Created)
        hr = WINCODEC_ERR_NOTINITIALIZED;
    else if (metadata::rootBlocks(m_encoder->containerFormat(), metadata::WriterScope::Frame).empty())
        hr = WINCODEC_ERR_UNSUPPORTEDOPERATION;
    else if (!m_queryWriter)
        hr = rt::impl::boundary([&] {
            m_queryWriter =
                metadata::MetadataQueryWriter::makeRoot(m_encoder->containerFormat(), metadata::WriterScope::Frame);
        });
    return {hr < 0 ? nullptr : m_queryWriter.get(), hr};
}

HRESULT BitmapFrameEncode::GetMetadataQueryWriter(IWICMetadataQueryWriter** writer) noexcept {
    if (!writer) return E_INVALIDARG;
    *writer = nullptr;
    std::lock_guard lock(m_lock);
    const auto w = queryWriter();
    // The temporary pointer takes a reference of its own and detach passes it to the caller, while
    // m_queryWriter keeps the frame's.
    if (w.writer) *writer = rt::com_ptr<metadata::MetadataQueryWriter>(w.writer).detach();
    return w.hr;
}

HRESULT BitmapFrameEncode::GetContainerFormat(GUID* containerFormat) noexcept {
    if (!containerFormat) return E_INVALIDARG;
    *containerFormat = m_encoder->containerFormat();
    return S_OK;
}

HRESULT BitmapFrameEncode::GetCount(UINT* count) noexcept {
    std::lock_guard lock(m_lock);
    return metadata::blockCount(queryWriter(), count);
}

HRESULT BitmapFrameEncode::GetReaderByIndex(UINT index, IWICMetadataReader** reader) noexcept {
    std::lock_guard lock(m_lock);
    return metadata::blockReader(queryWriter(), index, reader);
}

HRESULT BitmapFrameEncode::GetEnumerator(IEnumUnknown** enumerator) noexcept {
    std::lock_guard lock(m_lock);
    return metadata::blockEnumerator(queryWriter(), enumerator);
}

HRESULT BitmapFrameEncode::InitializeFromBlockReader(IWICMetadataBlockReader* reader) noexcept {
    std::lock_guard lock(m_lock);
    // Stricter than the other metadata calls: it replaces content, so it is refused once rows have
    // started.
    if (const HRESULT hr = settable(); hr < 0) return hr;
    return metadata::initializeFromBlockReader(
        queryWriter(), reader, metadata::rootBlocks(m_encoder->containerFormat(), metadata::WriterScope::Frame));
}

HRESULT BitmapFrameEncode::GetWriterByIndex(UINT, IWICMetadataWriter** writer) noexcept {
    if (writer) *writer = nullptr;
    return E_NOTIMPL;
}

HRESULT BitmapFrameEncode::AddWriter(IWICMetadataWriter*) noexcept { return E_NOTIMPL; }
HRESULT BitmapFrameEncode::SetWriterByIndex(UINT, IWICMetadataWriter*) noexcept { return E_NOTIMPL; }
HRESULT BitmapFrameEncode::RemoveWriterByIndex(UINT) noexcept { return E_NOTIMPL; }

// Fixes the settings and moves the frame to Writing. Callers store a failure from here in
// m_failure, so a start that broke off halfway is not tried again.
HRESULT BitmapFrameEncode::startRows() {
    if (!m_sizeSet || !m_frame.format) return WINCODEC_ERR_WRONGSTATE;
    return rt::impl::boundary([&] {
        if (m_codec.takesContainerPalette) m_frame.containerPalette = m_encoder->sealPalette();
        // Indices mean nothing without colours, so an indexed frame needs a palette of its own or
        // the container's.
        if (m_frame.format->colorModel == ColorModel::Indexed && m_frame.palette.empty() &&
            m_frame.containerPalette.empty())
            rt::throw_hresult(WINCODEC_ERR_PALETTEUNAVAILABLE);
        // A query writer exists only if someone asked for one; otherwise the frame goes out
        // without metadata of its own.
        if (m_queryWriter) m_frame.metadata = m_queryWriter->seal();
        m_frame.containerMetadata = m_encoder->containerMetadata();
        if (!m_codec.transformOption.empty())
            m_transform =
                static_cast<WICBitmapTransformOptions>(static_cast<int>(m_options.get(m_codec.transformOption)));
        // A rotation needs the last rows before it can produce the first, so it forces buffering
        // even where the codec could stream.
        m_wholeImage = m_codec.needsWholeImage(m_options) || m_transform != WICBitmapTransformRotate0;
        if (m_wholeImage) {
            // The buffer is reserved in full here, with rows packed at rowBytes and no padding;
            // putRows and finishWholeImage depend on that layout.
            const std::uint64_t size = rowBytes() * m_frame.height;
            if (size > kMaxWholeImageBytes) rt::throw_hresult(E_OUTOFMEMORY);
            m_image.resize(static_cast<std::size_t>(size));
        }
        m_frame.options = &m_options;
        rt::check_hresult(m_encoder->writer(m_options, m_writer));
        m_state = State::Writing;
        // For a whole image, begin waits until finishWholeImage, because a rotation may still
        // change the width and height in m_frame.
        if (!m_wholeImage) rt::check_hresult(m_writer->begin(m_frame));
    });
}

HRESULT BitmapFrameEncode::putRows(const BYTE* rows, std::size_t stride, std::uint32_t count,
                                   const PixelFormatFacts& format) {
    HRESULT hr = S_OK;
    // Rows in a foreign format come only from pullSource, which offers them when the writer
    // accepts them and the frame is not buffered.
    if (format.id != m_frame.format->id) {
        hr = rt::impl::boundary([&] { rt::check_hresult(m_writer->writeRowsOf(format, rows, stride, count)); });
    } else if (m_wholeImage) {
        // Only the packed bytes of each row are copied, dropping the caller's padding. Row i lands
        // after the rows of earlier calls, and callers have already limited count to the rows that
        // remain.
        const std::size_t bytes = static_cast<std::size_t>(rowBytes());
        for (std::uint32_t i = 0; i < count; ++i)
            std::memcpy(m_image.data() + bytes * (m_rowsWritten + i), rows + stride * i, bytes);
    } else {
        hr = rt::impl::boundary([&] { rt::check_hresult(m_writer->writeRows(rows, stride, count)); });
    }
    // Part of a failed batch may already have reached the codec, so the failure is kept and the
    // row count is not advanced.
    if (hr < 0)
        m_failure = hr;
    else
        m_rowsWritten += count;
    return hr;
}

HRESULT BitmapFrameEncode::WritePixels(UINT lineCount, UINT stride, UINT bufferSize, BYTE* pixels) noexcept {
    if (!pixels) return E_INVALIDARG;
    std::lock_guard lock(m_lock);
    if (const HRESULT hr = writable(); hr < 0) return hr;
    if (!m_sizeSet || !m_frame.format) return WINCODEC_ERR_WRONGSTATE;
    const std::uint64_t row = rowBytes();
    if (stride < row) return E_INVALIDARG;
    if (lineCount == 0) return S_OK;
    // The last row need not be padded to the stride: 3 rows of 10 bytes at stride 12 need 12 * 2 +
    // 10 = 34 bytes, not 36.
    if (std::uint64_t{stride} * (lineCount - 1) + row > bufferSize) return E_INVALIDARG;
    // The subtraction cannot wrap, since m_rowsWritten never passes the frame's height. Too many
    // lines are refused outright here, whereas WriteSource trims them.
    if (lineCount > m_frame.height - m_rowsWritten) return WINCODEC_ERR_CODECTOOMANYSCANLINES;
    if (m_state == State::Initialized)
        if (const HRESULT hr = startRows(); hr < 0) return m_failure = hr;
    return putRows(pixels, stride, lineCount, *m_frame.format);
}

// What the frame takes from its first source when the caller did not set it.
HRESULT BitmapFrameEncode::readSourceSettings(IWICBitmapSource* source, const WICRect& rect) {
    // The size comes from the requested rectangle, not from the full source.
    if (!m_sizeSet) {
        m_frame.width = static_cast<std::uint32_t>(rect.Width);
        m_frame.height = static_cast<std::uint32_t>(rect.Height);
        if (m_frame.width > m_codec.maxDimension || m_frame.height > m_codec.maxDimension)
            return WINCODEC_ERR_IMAGESIZEOUTOFRANGE;
        m_sizeSet = true;
    }
    WICPixelFormatGUID sourceFormat{};
    if (const HRESULT hr = source->GetPixelFormat(&sourceFormat); hr < 0) return hr;
    if (!m_frame.format) m_frame.format = &m_codec.negotiate(FindPixelFormat(sourceFormat), m_options);
    if (!m_resolutionSet) {
        double x = 0, y = 0;
        // An unusable resolution is not an error; the values already in m_frame simply stay.
        if (source->GetResolution(&x, &y) >= 0 && x > 0 && y > 0 && std::isfinite(x) && std::isfinite(y)) {
            m_frame.dpiX = x;
            m_frame.dpiY = y;
        }
        m_resolutionSet = true;
    }
    // With the same indexed format the indices are copied unchanged, so they need the source's own
    // colours. If those cannot be had the palette stays empty, and startRows fails unless the
    // container supplies one.
    if (!m_paletteSet && m_frame.format->colorModel == ColorModel::Indexed && sourceFormat == m_frame.format->guid) {
        auto palette = rt::make_self<wic::Palette>();
        if (source->CopyPalette(palette.get()) >= 0) m_frame.palette = palette->colors();
        m_paletteSet = true;
    }
    const PixelFormatFacts* from = FindPixelFormat(sourceFormat);
    if (!m_paletteSet && quantizes(from)) {
        // Colours for the frame from its source, unless the encoder's palette serves every frame.
        if (!m_codec.takesContainerPalette || m_encoder->sealPalette().empty()) {
            rt::com_ptr<IWICBitmapSource> bgra;
            if (const HRESULT hr = bgraOf(source, bgra); hr < 0) return hr;
            // The palette gets as many entries as the frame's indices can address, such as 1 << 4
            // = 16 at 4 bits, and is computed only from the rectangle being written.
            if (const HRESULT hr = transform::BuildOptimalPalette(bgra.get(), rect, 1u << m_frame.format->bitsPerPixel,
                                                                  from->supportsTransparency
                                                                      ? transform::TransparentEntry::ForClearPixels
                                                                      : transform::TransparentEntry::None,
                                                                  m_frame.palette);
                hr < 0)
                return hr;
        }
        m_paletteSet = true;
    }
    return S_OK;
}

bool BitmapFrameEncode::quantizes(const PixelFormatFacts* source) const noexcept {
    return source && source->colorModel != ColorModel::Indexed && m_frame.format->colorModel == ColorModel::Indexed;
}

HRESULT BitmapFrameEncode::bgraOf(IWICBitmapSource* source, rt::com_ptr<IWICBitmapSource>& bgra) {
    rt::com_ptr<IWICFormatConverter> converter;
    if (const HRESULT hr = transform::CreateFormatConverter(converter.put()); hr < 0) return hr;
    const HRESULT hr = converter->Initialize(source, GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone, nullptr,
                                             0.0, WICBitmapPaletteTypeCustom);
    // A missing converter is reported to the caller as a pixel format that cannot be handled.
    if (hr < 0) return hr == WINCODEC_ERR_COMPONENTNOTFOUND ? WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT : hr;
    bgra = rt::com_ptr<IWICBitmapSource>(converter.get());
    return S_OK;
}

HRESULT BitmapFrameEncode::pullSource(IWICBitmapSource* source, const WICRect& rect, std::uint32_t rows) {
    WICPixelFormatGUID sourceFormat{};
    if (const HRESULT hr = source->GetPixelFormat(&sourceFormat); hr < 0) return hr;
    rt::com_ptr<IWICBitmapSource> pixels(source);
    // The area uses the frame's width, so extra columns on the right are never read.
    WICRect area{rect.X, rect.Y, static_cast<INT>(m_frame.width), static_cast<INT>(rows)};
    const PixelFormatFacts* from = FindPixelFormat(sourceFormat);
    // Rows the writer takes as they are skip the conversion; a whole image is kept in the frame's format.
    const bool asTheyAre = from && from->id != m_frame.format->id && !m_wholeImage && m_writer->takesRowsOf(*from);
    const PixelFormatFacts& rowFormat = asTheyAre ? *from : *m_frame.format;
    // A bitmap's own rows need no copy either; one that cannot be locked is read as any source.
    if (const auto bitmap = asTheyAre ? pixels.try_as<IWICBitmap>() : nullptr) {
        // The lock object lives until putRows has returned, which keeps the data pointer valid
        // while the writer reads from it.
        rt::com_ptr<IWICBitmapLock> lock;
        UINT lockStride = 0, size = 0;
        BYTE* data = nullptr;
        if (bitmap->Lock(&area, WICBitmapLockRead, lock.put()) >= 0 && lock->GetStride(&lockStride) >= 0 &&
            lock->GetDataPointer(&size, &data) >= 0 && data)
            return putRows(data, lockStride, rows, rowFormat);
    }
    // A source of colours rather than indices is read as BGRA and mapped to the frame's palette.
    std::optional<transform::PaletteMapper> mapper;
    if (!asTheyAre && quantizes(from)) {
        if (const HRESULT hr = bgraOf(source, pixels); hr < 0) return hr;
        // The frame's own palette takes precedence over the container's, and startRows has made
        // sure that one of them has colours.
        mapper.emplace(m_frame.palette.empty() ? m_frame.containerPalette : m_frame.palette,
                       m_frame.format->bitsPerPixel);
    } else if (sourceFormat != rowFormat.guid) {
        rt::com_ptr<IWICFormatConverter> converter;
        if (const HRESULT hr = transform::CreateFormatConverter(converter.put()); hr < 0) return hr;
        const HRESULT hr = converter->Initialize(source, m_frame.format->guid, WICBitmapDitherTypeNone, nullptr, 0.0,
                                                 WICBitmapPaletteTypeCustom);
        if (hr < 0) return hr == WINCODEC_ERR_COMPONENTNOTFOUND ? WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT : hr;
        pixels = rt::com_ptr<IWICBitmapSource>(converter.get());
    }
    const std::uint64_t row = rowBytes(rowFormat);
    // Rounds the row up to a multiple of four bytes: 1001 pixels at 24 bits take 3003 bytes and
    // get a stride of 3004.
    const std::uint64_t stride = (row + 3) & ~std::uint64_t{3};
    if (stride > std::numeric_limits<UINT>::max()) return E_OUTOFMEMORY;
    const std::uint64_t readStride = mapper ? std::uint64_t{m_frame.width} * 4 : stride;
    if (readStride > std::numeric_limits<UINT>::max()) return E_OUTOFMEMORY;
    // At a stride of 3004 a band holds 1048576 / 3004 = 349 rows. The lower bound of 1 serves rows
    // larger than a band, and the upper bound is valid because WriteSource never passes zero rows.
    const std::uint32_t band = static_cast<std::uint32_t>(std::clamp<std::uint64_t>(kBandBytes / readStride, 1, rows));
    std::vector<BYTE>& buffer = m_band;
    std::vector<BYTE> colours;
    return rt::impl::boundary([&] {
        // Kept for the frame's next source: a fresh megabyte a call is fresh pages to fault in.
        buffer.resize(std::max(buffer.size(), static_cast<std::size_t>(stride * band)));
        if (mapper) colours.resize(static_cast<std::size_t>(readStride * band));
        // With a mapper, pixels are read as BGRA into a separate buffer and their indices go to
        // the band buffer; otherwise the read fills the band buffer directly.
        BYTE* const read = mapper ? colours.data() : buffer.data();
        for (std::uint32_t done = 0; done < rows; done += band) {
            const std::uint32_t n = std::min(band, rows - done);
            const WICRect part{area.X, area.Y + static_cast<INT>(done), area.Width, static_cast<INT>(n)};
            const HRESULT hr =
                pixels->CopyPixels(&part, static_cast<UINT>(readStride), static_cast<UINT>(readStride * n), read);
            // Earlier bands may already be with the codec, so a source that fails midway ends the
            // frame. putRows records its own failures, but this one happens outside it.
            if (hr < 0) {
                m_failure = hr;
                rt::throw_hresult(hr);
            }
            for (std::uint32_t y = 0; mapper && y < n; ++y)
                mapper->map(read + readStride * y, m_frame.width, m_frame.format->bitsPerPixel,
                            buffer.data() + stride * y);
            rt::check_hresult(putRows(buffer.data(), static_cast<std::size_t>(stride), n, rowFormat));
        }
    });
}

HRESULT BitmapFrameEncode::WriteSource(IWICBitmapSource* source, WICRect* rect) noexcept {
    if (!source) return E_INVALIDARG;
    std::lock_guard lock(m_lock);
    if (const HRESULT hr = writable(); hr < 0) return hr;
    UINT sourceWidth = 0, sourceHeight = 0;
    if (const HRESULT hr = source->GetSize(&sourceWidth, &sourceHeight); hr < 0) return hr;
    // A side too large for INT turns negative here and is caught by the check on the area below.
    WICRect area{0, 0, static_cast<INT>(sourceWidth), static_cast<INT>(sourceHeight)};
    if (rect) {
        // The sums are made in 64 bits, so an offset plus a length near the INT limit cannot wrap
        // and pass as inside the source.
        if (rect->X < 0 || rect->Y < 0 || rect->Width <= 0 || rect->Height <= 0 ||
            std::int64_t{rect->X} + rect->Width > sourceWidth || std::int64_t{rect->Y} + rect->Height > sourceHeight)
            return E_INVALIDARG;
        area = *rect;
    }
    if (area.Width <= 0 || area.Height <= 0) return E_INVALIDARG;
    if (m_state == State::Initialized)
        if (const HRESULT hr = readSourceSettings(source, area); hr < 0) return hr;
    // Columns past the frame's width are left out, and rows past its last row.
    if (static_cast<std::uint32_t>(area.Width) < m_frame.width) return WINCODEC_ERR_SOURCERECTDOESNOTMATCHDIMENSIONS;
    // Successive sources stack downwards: with 90 of 100 rows written, a source of 20 rows
    // supplies only its first 10.
    const std::uint32_t rows = std::min(static_cast<std::uint32_t>(area.Height), m_frame.height - m_rowsWritten);
    if (rows == 0) return WINCODEC_ERR_CODECTOOMANYSCANLINES;
    if (m_state == State::Initialized)
        if (const HRESULT hr = startRows(); hr < 0) return m_failure = hr;
    return pullSource(source, area, rows);
}

HRESULT BitmapFrameEncode::finishWholeImage() {
    std::uint64_t stride = rowBytes();
    if (m_transform != WICBitmapTransformRotate0) {
        // The bitmap and the rotator take buffer sizes as UINT, so a larger image must be stopped
        // before the casts.
        if (m_image.size() > std::numeric_limits<UINT>::max()) return E_OUTOFMEMORY;
        rt::com_ptr<wic::Bitmap> bitmap;
        if (const HRESULT hr = wic::Bitmap::createFromMemory(m_frame.width, m_frame.height, m_frame.format->guid,
                                                             static_cast<UINT>(stride),
                                                             static_cast<UINT>(m_image.size()), m_image.data(), bitmap);
            hr < 0)
            return hr;
        // The unrotated rows are released before the buffer for the rotated ones is allocated, so
        // m_image does not hold both.
        m_image = {};
        rt::com_ptr<IWICBitmapFlipRotator> rotator;
        if (const HRESULT hr = transform::CreateBitmapFlipRotator(rotator.put()); hr < 0) return hr;
        if (const HRESULT hr = rotator->Initialize(bitmap.get(), m_transform); hr < 0) return hr;
        UINT width = 0, height = 0;
        if (const HRESULT hr = rotator->GetSize(&width, &height); hr < 0) return hr;
        if (width > m_codec.maxDimension || height > m_codec.maxDimension) return WINCODEC_ERR_IMAGESIZEOUTOFRANGE;
        // The stride must be computed after the new width is stored. A quarter turn of 300 x 200
        // at 24 bits gives 200 x 300, and the stride goes from 900 to 600.
        m_frame.width = width;
        m_frame.height = height;
        stride = rowBytes();
        m_image.resize(static_cast<std::size_t>(stride * height));
        if (const HRESULT hr = rotator->CopyPixels(nullptr, static_cast<UINT>(stride),
                                                   static_cast<UINT>(m_image.size()), m_image.data());
            hr < 0)
            return hr;
    }
    // The writer first sees the frame here, with its final dimensions, and gets all the rows in
    // one call.
    if (const HRESULT hr = m_writer->begin(m_frame); hr < 0) return hr;
    return m_writer->writeRows(m_image.data(), static_cast<std::size_t>(stride), m_frame.height);
}

HRESULT BitmapFrameEncode::finishFrame() {
    return rt::impl::boundary([&] {
        if (m_wholeImage) rt::check_hresult(finishWholeImage());
        rt::check_hresult(m_writer->finish());
    });
}

HRESULT BitmapFrameEncode::Commit() noexcept {
    {
        std::lock_guard lock(m_lock);
        if (const HRESULT hr = writable(); hr < 0) return hr;
        // Committing too early is refused without setting m_failure, so the missing rows can still
        // be written and Commit called again.
        if (m_state != State::Writing || m_rowsWritten < m_frame.height) return WINCODEC_ERR_WRONGSTATE;
        if (const HRESULT hr = finishFrame(); hr < 0) return m_failure = hr;
        m_state = State::Committed;
        // The writer belongs to the encoder, so the frame only forgets it; the two buffers are its
        // own and are released.
        m_writer = nullptr;
        m_image = {};
        m_band = {};
    }
    // Runs after m_lock is released. Only the call that moved the state to Committed gets here, so
    // the encoder is told once per frame.
    m_encoder->frameCommitted();
    return S_OK;
}

}  // namespace imaging::encoders
