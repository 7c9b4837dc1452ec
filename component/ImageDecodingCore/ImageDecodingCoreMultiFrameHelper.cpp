/*
 * Composes animation frames by replaying disposal rules over a canvas passed along in
 * ComposedFrameCache. GetComposedFrame chooses the nearest frame it can start from, settles the
 * area that canvases cover, and runs ComposeFrameGivenCache for each frame up to the wanted one.
 * That step picks a surface, applies the pending clear, blends the frame in and decides what the
 * following frame will be drawn over. Rectangles in the cache are in screen coordinates, while
 * drawing uses coordinates relative to the area's corner. Canvases are shared by reference and
 * often drawn on in place, so calls must pass on the newest cache.
 */
#include "component/ImageDecodingCore/ImageDecodingCoreMultiFrameHelper.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "component/ImageInfoReadWriteCore/ImageReaderHelper.h"
#include "component/ImageInfoReadWriteCore/PixelFormatInfoOnDemand.h"
#include "component/ImageInfoReadWriteCore/WicValues.h"
#include "component/ImageProcessingCore/ImageProcessingCoreHelper.h"
#include "platform/imaging/PixelFormats.h"
#include "platform/imaging/codecs/Limits.h"
#include "platform/runtime/implements.h"

namespace OrvinellComponent::ImageDecodingCore {

namespace {

using namespace ImageInfoReadWriteCore;

constexpr std::uint32_t kBytesPerPixel = 4;
constexpr std::uint16_t kDisposalRestoreBackground = 2;
constexpr std::uint16_t kDisposalRestorePrevious = 3;

struct BufferLayout {
    std::uint32_t stride;
    std::uint32_t size;
};

// Sizes come from the file: computed in 64 bits and refused before anything is allocated when
// they are empty or cannot be addressed by one pixel copy.
BufferLayout CheckedLayout(std::uint32_t width, std::uint32_t height, std::uint32_t bitsPerPixel) {
    // Rounded up to whole bytes with no further padding: 10 pixels at 1 bit take (10 + 7) / 8 = 2
    // bytes.
    const std::uint64_t stride = (std::uint64_t{width} * bitsPerPixel + 7) / 8;
    const std::uint64_t size = stride * height;
    // The limit is what a UINT buffer size can express. 65536 x 16384 at 32 bits is exactly 2^32
    // bytes, one too many, and is refused.
    if (width == 0 || height == 0 || size > std::numeric_limits<std::uint32_t>::max())
        rt::throw_hresult(WINCODEC_ERR_IMAGESIZEOUTOFRANGE);
    return {static_cast<std::uint32_t>(stride), static_cast<std::uint32_t>(size)};
}

Dimensions SizeOf(IWICBitmapSource* source) {
    Dimensions size;
    rt::check_hresult(source->GetSize(&size.width, &size.height));
    return size;
}

rt::com_ptr<IWICBitmapFrameDecode> FrameAt(IWICBitmapDecoder* decoder, std::uint32_t index) {
    rt::com_ptr<IWICBitmapFrameDecode> frame;
    rt::check_hresult(decoder->GetFrame(index, frame.put()));
    return frame;
}

// The 64-bit signed parameters take both unsigned frame sizes and signed clear rectangles, so a
// negative offset compares as negative and not as a huge number.
bool Covers(std::int64_t x, std::int64_t y, std::int64_t width, std::int64_t height, std::uint32_t screenWidth,
            std::uint32_t screenHeight) noexcept {
    return x <= 0 && y <= 0 && width >= screenWidth && height >= screenHeight;
}

// One COM object may give different pointers for different interfaces, so raw pointers are not
// enough. Asking both for IUnknown gives the pointer COM defines as the object's identity.
bool IsSameObject(IWICBitmapSource* a, IWICBitmapSource* b) noexcept {
    if (a == b) return true;
    if (!a || !b) return false;
    rt::com_ptr<rt::abi::IUnknown> identityA, identityB;
    a->QueryInterface(rt::abi::IUnknown::iid, identityA.put_void());
    b->QueryInterface(rt::abi::IUnknown::iid, identityB.put_void());
    return identityA.get() == identityB.get();
}

// Caching on load copies the pixels now, so the result is memory of its own that can be locked and
// drawn on without touching the source.
rt::com_ptr<IWICBitmap> CopyToBitmap(IWICImagingFactory* factory, IWICBitmapSource* source) {
    rt::com_ptr<IWICBitmap> bitmap;
    rt::check_hresult(factory->CreateBitmapFromSource(source, WICBitmapCacheOnLoad, bitmap.put()));
    return bitmap;
}

rt::com_ptr<IWICBitmap> CopyToPbgraBitmap(IWICImagingFactory* factory, IWICBitmapSource* source) {
    auto converted =
        ImageProcessingCore::ConvertSourceToPixelFormatIfNeeded(factory, source, GUID_WICPixelFormat32bppPBGRA);
    // The copy is made even if no conversion was needed, because callers draw on the result or
    // keep it apart from the source.
    return CopyToBitmap(factory, converted.get());
}

// Premultiplied source-over: each byte becomes source + destination * (1 - alpha / 255).
void BlendRow(const std::uint8_t* source, std::uint8_t* destination, std::uint32_t pixels) noexcept {
    for (std::uint32_t i = 0; i < pixels; ++i, source += kBytesPerPixel, destination += kBytesPerPixel) {
        // Alpha is the fourth byte of a PBGRA pixel. Opaque pixels are copied and transparent ones
        // skipped, which leaves the arithmetic to partial alpha.
        const std::uint32_t alpha = source[3];
        if (alpha == 255) {
            std::memcpy(destination, source, kBytesPerPixel);
        } else if (alpha != 0) {
            for (std::uint32_t c = 0; c < kBytesPerPixel; ++c) {
                // Adding 127 rounds to nearest. With alpha 128, source 100 and destination 200:
                // (200 * 127 + 127) / 255 = 100, giving 200. The alpha byte goes through the same
                // formula, so an opaque destination stays at 128 + 127 = 255.
                const std::uint32_t value = source[c] + (destination[c] * (255 - alpha) + 127) / 255;
                // A colour larger than its alpha is not valid premultiplied data but can occur in
                // input. Source 250 with alpha 128 over 200 gives 350, which would wrap in a byte
                // without the cap.
                destination[c] = static_cast<std::uint8_t>(std::min<std::uint32_t>(value, 255));
            }
        }
    }
}

void ClearRectangleOf(std::uint8_t* data, std::size_t byteCount, std::uint32_t width, std::uint32_t height,
                      std::uint32_t stride, const ClearRectangle& clear) {
    // A rectangle over the whole bitmap takes one memset, row padding included.
    if (Covers(clear.x, clear.y, clear.width, clear.height, width, height)) {
        std::memset(data, 0, byteCount);
        return;
    }
    // A default rectangle means nothing is pending, and ends here.
    if (clear.x < 1 && clear.y < 1 && clear.width < 1 && clear.height < 1) return;
    const std::uint64_t x = std::max(clear.x, 0), y = std::max(clear.y, 0);
    const std::uint64_t w = std::max(clear.width, 0), h = std::max(clear.height, 0);
    // Must come before the subtraction below, which is unsigned and would wrap for x past the
    // width.
    if (x >= width) return;
    // Cut at the right edge: x 90 and w 20 in a width of 100 clear 10 columns.
    const std::uint64_t columns = std::min<std::uint64_t>(width - x, w);
    for (std::uint64_t row = y; row < y + h && row < height; ++row) {
        const std::uint64_t offset = row * stride + x * kBytesPerPixel;
        // Checked against the real byte count, since a locked buffer may end without padding after
        // its last row.
        if (offset + columns * kBytesPerPixel > byteCount) break;
        std::memset(data + offset, 0, columns * kBytesPerPixel);
    }
}

struct ScreenSize {
    std::uint32_t width;
    std::uint32_t height;
};

// An empty framesArea stands for the whole screen, or for an area not worked out yet, so this test
// decides both cases.
bool IsEmpty(const ClearRectangle& area) noexcept { return area.width <= 0 || area.height <= 0; }

// When this holds, canvas and screen coordinates coincide and the result needs no padding.
bool IsWholeScreen(const ClearRectangle& area, ScreenSize screen) noexcept {
    return area.x == 0 && area.y == 0 && std::int64_t{area.width} == screen.width &&
           std::int64_t{area.height} == screen.height;
}

// The union of every frame's rectangle, cut to the screen. Every frame's left and top lie at or
// past the area's, so frames are drawn at non-negative offsets into it. The walk ends once the
// screen is reached everywhere (at frame 0 for most files); a frame that cannot be opened cannot
// be drawn either and is left out.
ClearRectangle FramesArea(IWICBitmapDecoder* decoder, ScreenSize screen) {
    UINT count = 0;
    rt::check_hresult(decoder->GetFrameCount(&count));
    // The bounds start inside out, so the first readable frame sets them all. On a 100 x 100
    // screen, a 30 x 30 frame at (10, 20) and an 80 x 20 frame at (50, 40) give left 10, top 20,
    // right 130 and bottom 60. After the cut to the screen the area is {10, 20, 90, 40}.
    std::int64_t left = screen.width, top = screen.height, right = 0, bottom = 0;
    for (UINT i = 0; i < count && (left > 0 || top > 0 || right < screen.width || bottom < screen.height); ++i) {
        OptionalRead(
            [&] {
                auto frame = FrameAt(decoder, i);
                // The size is read before any bound moves, so a frame that fails here leaves the
                // area as it was.
                const Dimensions size = SizeOf(frame.get());
                const auto properties = GetGifComposableFrameProperties(frame.get());
                left = std::min<std::int64_t>(left, properties.left);
                top = std::min<std::int64_t>(top, properties.top);
                right = std::max<std::int64_t>(right, std::int64_t{properties.left} + size.width);
                bottom = std::max<std::int64_t>(bottom, std::int64_t{properties.top} + size.height);
                return 0;
            },
            0);
    }
    right = std::min<std::int64_t>(right, screen.width);
    bottom = std::min<std::int64_t>(bottom, screen.height);
    // One pixel rather than an empty rectangle, because empty would mean the whole screen and a
    // canvas cannot have zero size.
    if (left >= right || top >= bottom) return {0, 0, 1, 1};  // no frame reaches the screen
    return {static_cast<std::int32_t>(left), static_cast<std::int32_t>(top), static_cast<std::int32_t>(right - left),
            static_cast<std::int32_t>(bottom - top)};
}

// A canvas kept for part of the screen, shown as the whole screen: transparent around it. Pixels
// are pulled by rectangle, so a large screen with small frames never exists in memory here.
class PaddedScreen : public rt::implements<PaddedScreen, IWICBitmapSource> {
public:
    // The canvas must be 32bppPBGRA with its pixel (0, 0) at the area's corner. It is referenced,
    // not copied, so later drawing on that bitmap shows through here.
    PaddedScreen(rt::com_ptr<IWICBitmapSource> canvas, const ClearRectangle& area, ScreenSize screen)
        : m_canvas(std::move(canvas)), m_area(area), m_screen(screen) {}

    HRESULT GetSize(UINT* width, UINT* height) noexcept override {
        if (!width || !height) return E_INVALIDARG;
        *width = m_screen.width;
        *height = m_screen.height;
        return S_OK;
    }
    HRESULT GetPixelFormat(WICPixelFormatGUID* format) noexcept override {
        if (!format) return E_INVALIDARG;
        *format = GUID_WICPixelFormat32bppPBGRA;
        return S_OK;
    }
    HRESULT GetResolution(double* dpiX, double* dpiY) noexcept override { return m_canvas->GetResolution(dpiX, dpiY); }
    HRESULT CopyPalette(IWICPalette*) noexcept override { return WINCODEC_ERR_PALETTEUNAVAILABLE; }

    HRESULT CopyPixels(const WICRect* rect, UINT stride, UINT bufferSize, BYTE* buffer) noexcept override {
        const WICRect r =
            rect ? *rect : WICRect{0, 0, static_cast<INT>(m_screen.width), static_cast<INT>(m_screen.height)};
        // The sums are taken in 64 bits because X + Width may exceed an INT.
        if (!buffer || r.X < 0 || r.Y < 0 || r.Width <= 0 || r.Height <= 0 ||
            std::int64_t{r.X} + r.Width > std::int64_t{m_screen.width} ||
            std::int64_t{r.Y} + r.Height > std::int64_t{m_screen.height})
            return E_INVALIDARG;
        const std::uint64_t rowBytes = std::uint64_t{static_cast<std::uint32_t>(r.Width)} * kBytesPerPixel;
        if (stride < rowBytes) return E_INVALIDARG;
        // The last row needs only its pixels, not a full stride: stride 512, 400 bytes per row and
        // 3 rows need 1424 bytes.
        if (std::uint64_t{stride} * (r.Height - 1) + rowBytes > bufferSize) return WINCODEC_ERR_INSUFFICIENTBUFFER;
        // Zeroing comes first, so whatever the canvas does not fill stays transparent, including a
        // request that misses the area altogether. Bytes between the rows are left alone.
        for (INT row = 0; row < r.Height; ++row) std::memset(buffer + std::uint64_t{stride} * row, 0, rowBytes);
        // The request is intersected with the area. For area {10, 20, 30, 30} and request {0, 0,
        // 50, 50} the overlap runs from (10, 20) to (40, 50). It is read from the canvas as {0, 0,
        // 30, 30} and written 20 rows and 40 bytes into the buffer.
        const std::int64_t x0 = std::max<std::int64_t>(r.X, m_area.x), y0 = std::max<std::int64_t>(r.Y, m_area.y);
        const std::int64_t x1 =
            std::min<std::int64_t>(std::int64_t{r.X} + r.Width, std::int64_t{m_area.x} + m_area.width);
        const std::int64_t y1 =
            std::min<std::int64_t>(std::int64_t{r.Y} + r.Height, std::int64_t{m_area.y} + m_area.height);
        if (x0 >= x1 || y0 >= y1) return S_OK;
        const WICRect inside{static_cast<INT>(x0 - m_area.x), static_cast<INT>(y0 - m_area.y),
                             static_cast<INT>(x1 - x0), static_cast<INT>(y1 - y0)};
        const std::uint64_t offset = std::uint64_t(y0 - r.Y) * stride + std::uint64_t(x0 - r.X) * kBytesPerPixel;
        // The size shrinks by the offset, so the canvas measures against the true end of the
        // caller's buffer.
        return m_canvas->CopyPixels(&inside, stride, static_cast<UINT>(bufferSize - offset), buffer + offset);
    }

private:
    rt::com_ptr<IWICBitmapSource> m_canvas;
    ClearRectangle m_area;
    ScreenSize m_screen;
};

}  // namespace

GifComposableFrameProperties GetGifComposableFrameProperties(IWICBitmapFrameDecode* frame) {
    GifComposableFrameProperties properties;
    // Without metadata the frame counts as placed at (0, 0) and kept after display.
    auto reader = OptionalRead([&] { return GetQueryReader(frame); }, rt::com_ptr<IWICMetadataQueryReader>{});
    if (!reader) return properties;
    // Each field is read on its own, so a frame without a graphic control extension keeps disposal
    // 0 but still gets its position.
    auto read = [&](const char16_t* query, VARTYPE type, std::uint16_t& field) {
        OptionalRead(
            [&] {
                ScopedPropVariant value;
                ReadMetadata(reader.get(), query, value);
                // The type is checked because the value is a union: a value of another type would
                // be read through the wrong member, so the default stays instead.
                if (value.type() == type) field = type == VT_UI1 ? value.get().bVal : value.get().uiVal;
                return 0;
            },
            0);
    };
    read(u"/grctlext/Disposal", VT_UI1, properties.disposal);
    read(u"/imgdesc/Left", VT_UI2, properties.left);
    read(u"/imgdesc/Top", VT_UI2, properties.top);
    return properties;
}

// A null result is an ordinary answer here, telling the caller to convert or allocate. Both format
// and interface are tested, since the drawing code writes 4-byte pixels straight into the bitmap's
// memory.
rt::com_ptr<IWICBitmap> TryGetPbgraWicBitmap(IWICBitmapSource* source) {
    if (!source) return nullptr;
    WICPixelFormatGUID format{};
    if (source->GetPixelFormat(&format) < 0 || format != GUID_WICPixelFormat32bppPBGRA) return nullptr;
    rt::com_ptr<IWICBitmap> bitmap;
    if (source->QueryInterface(IWICBitmap::iid, bitmap.put_void()) < 0) return nullptr;
    return bitmap;
}

RawBitmap LoadBitmapDataIntoBuffer(IWICImagingFactory* factory, IWICBitmapSource* source,
                                   std::vector<std::uint8_t>& buffer) {
    RawBitmap raw;
    raw.pixelFormat = GetPixelFormat(source);
    PixelFormatInfoOnDemand info(rt::com_ptr<IWICImagingFactory>(factory), raw.pixelFormat);
    const std::uint32_t bitsPerPixel = info.BitsPerPixel();
    if (bitsPerPixel == 0) rt::throw_hresult(E_NOTIMPL, u"Unsupported pixel format");
    const Dimensions size = SizeOf(source);
    const BufferLayout layout = CheckedLayout(size.width, size.height, bitsPerPixel);
    // Because the buffer may be larger than this image, byteCount below reports the image's size
    // and not the vector's.
    if (buffer.size() < layout.size) buffer.resize(layout.size);
    rt::check_hresult(source->CopyPixels(nullptr, layout.stride, layout.size, buffer.data()));
    raw.stride = layout.stride;
    raw.width = size.width;
    raw.height = size.height;
    // Points into buffer, so the result is valid only until the buffer is resized or loaded again.
    raw.data = buffer.data();
    raw.byteCount = layout.size;
    return raw;
}

void WriteWicBitmapOverWicBitmap(IWICBitmap* source, IWICBitmap* destination, std::uint32_t left, std::uint32_t top,
                                 const ClearRectangle& clear) {
    rt::check_pointer(source);
    rt::com_ptr<IWICBitmapLock> lock;
    // The lock must last until the drawing call returns, as raw.data points into the locked
    // memory. Source and destination have to be different bitmaps, because the destination is
    // locked for writing while this read lock is held.
    rt::check_hresult(source->Lock(nullptr, WICBitmapLockRead, lock.put()));
    RawBitmap raw;
    // The format is assumed, not asked for: passing a PBGRA bitmap is the caller's duty.
    raw.pixelFormat = GUID_WICPixelFormat32bppPBGRA;
    rt::check_hresult(lock->GetSize(&raw.width, &raw.height));
    rt::check_hresult(lock->GetStride(&raw.stride));
    UINT size = 0;
    WICInProcPointer data = nullptr;
    rt::check_hresult(lock->GetDataPointer(&size, &data));
    if (!data) return;
    raw.data = data;
    raw.byteCount = size;
    WriteRawBitmapOverWicBitmap(raw, destination, left, top, clear);
}

void WriteRawBitmapOverWicBitmap(const RawBitmap& source, IWICBitmap* destination, std::uint32_t left,
                                 std::uint32_t top, const ClearRectangle& clear) {
    rt::check_pointer(destination);
    rt::com_ptr<IWICBitmapLock> lock;
    // Blending reads the old pixels as well as writing new ones, hence both flags.
    rt::check_hresult(destination->Lock(nullptr, WICBitmapLockRead | WICBitmapLockWrite, lock.put()));
    UINT width = 0, height = 0, stride = 0, byteCount = 0;
    WICInProcPointer data = nullptr;
    rt::check_hresult(lock->GetSize(&width, &height));
    rt::check_hresult(lock->GetStride(&stride));
    rt::check_hresult(lock->GetDataPointer(&byteCount, &data));
    if (!data) return;

    // Clearing precedes the early return below, so a pending clear happens even when the frame
    // lies beyond the right edge.
    ClearRectangleOf(data, byteCount, width, height, stride, clear);

    if (left >= width || !source.data) return;
    // A source 20 wide at left 90 on a canvas 100 wide has 10 columns drawn, and the rest is cut
    // off.
    const std::uint64_t columns = std::min<std::uint64_t>(width - left, source.width);
    // The smaller of the claimed and the actual size, so neither a wrong stride nor a short buffer
    // leads to reading past the data.
    const std::uint64_t sourceBytes =
        std::min<std::uint64_t>(std::uint64_t{source.stride} * source.height, source.byteCount);
    for (std::uint64_t row = 0; row < source.height; ++row) {
        const std::uint64_t to = (top + row) * stride + std::uint64_t{left} * kBytesPerPixel;
        const std::uint64_t from = row * source.stride;
        // Stops at the first row that does not fit, which is also how a frame hanging over the
        // bottom edge is cut.
        if (to + columns * kBytesPerPixel > byteCount || from + columns * kBytesPerPixel > sourceBytes) break;
        BlendRow(source.data + from, data + to, static_cast<std::uint32_t>(columns));
    }
}

// Works in three steps: choose the pixels to draw on, clear and blend, then derive the next canvas
// from this frame's disposal. The pending clear belongs to the previous frame's disposal, while
// this frame's own disposal affects only what is handed on.
ComposedFrameCache ComposeFrameGivenCache(IWICImagingFactory* factory, const GUID& containerFormat,
                                          std::uint32_t screenWidth, std::uint32_t screenHeight,
                                          IWICBitmapFrameDecode* frame, const ComposedFrameCache& previous,
                                          const ScratchBuffer& scratch) {
    rt::check_pointer(frame);
    ComposedFrameCache next;
    if (containerFormat != GUID_ContainerFormatGif) {
        rt::check_hresult(frame->QueryInterface(IWICBitmapSource::iid, next.composedFrame.put_void()));
        return next;
    }
    rt::check_pointer(factory);
    // Refused before any canvas is allocated, with the product taken in 64 bits.
    if (std::uint64_t{screenWidth} * screenHeight > imaging::codecs::Limits::maxPixels)
        rt::throw_hresult(WINCODEC_ERR_IMAGESIZEOUTOFRANGE);
    const ScreenSize screen{screenWidth, screenHeight};
    const ClearRectangle area =
        IsEmpty(previous.framesArea)
            ? ClearRectangle{0, 0, static_cast<std::int32_t>(screenWidth), static_cast<std::int32_t>(screenHeight)}
            : previous.framesArea;
    next.framesArea = previous.framesArea;
    const Dimensions size = SizeOf(frame);
    const GifComposableFrameProperties properties = GetGifComposableFrameProperties(frame);
    // Measured against the whole screen, not the area, because a frame used unchanged must stand
    // for the full picture.
    const bool covers = Covers(properties.left, properties.top, size.width, size.height, screenWidth, screenHeight);
    const bool restorePrevious = properties.disposal == kDisposalRestorePrevious;
    ClearRectangle clear = previous.clearRectangle;
    // Canvases hold only the frames' area: positions on them are relative to its corner.
    if (properties.left < area.x || properties.top < area.y) rt::throw_hresult(E_INVALIDARG);
    // The check above keeps these unsigned differences from wrapping. A frame at left 30 in an
    // area starting at 10 is drawn at column 20.
    const std::uint32_t left = properties.left - area.x, top = properties.top - area.y;

    rt::com_ptr<IWICBitmapSource> result;
    rt::com_ptr<IWICBitmapSource> canvasAfterRestore;  // what a restore-to-previous frame hands on
    // Nothing can show through such a frame: there is no canvas, or the pending clear would wipe
    // it entirely. The decoded frame then serves as the result without conversion or copy, so it
    // may be in a format other than PBGRA.
    const bool usedUnchanged =
        covers && (!previous.canvas || Covers(clear.x, clear.y, clear.width, clear.height, screenWidth, screenHeight));
    if (usedUnchanged) {
        rt::check_hresult(frame->QueryInterface(IWICBitmapSource::iid, result.put_void()));
    } else {
        rt::com_ptr<IWICBitmap> surface;
        if (previous.canvas) {
            auto pbgraCanvas = TryGetPbgraWicBitmap(previous.canvas.get());
            if (pbgraCanvas && !restorePrevious) {
                // This changes the bitmap behind the previous cache, and with it an earlier
                // composedFrame built on that bitmap.
                surface = pbgraCanvas;  // drawn on in place
            } else if (!restorePrevious) {
                // Taken when the canvas is a decoded frame that was used unchanged, which cannot
                // be drawn on.
                surface = CopyToPbgraBitmap(factory, previous.canvas.get());
            } else if (pbgraCanvas) {
                // The untouched canvas is handed on and the frame is drawn on a copy, so restoring
                // it later costs nothing.
                canvasAfterRestore = previous.canvas;
                surface = CopyToBitmap(factory, pbgraCanvas.get());
            } else {
                // Two bitmaps are needed: one to hand on, one to draw on. Handing on the converted
                // copy spares the next frame the conversion.
                auto copy = CopyToPbgraBitmap(factory, previous.canvas.get());
                surface = CopyToBitmap(factory, copy.get());
                canvasAfterRestore = copy;
            }
        } else {
            // Without a canvas everything is cleared, because a reused spare still holds an old
            // picture.
            clear = {0, 0, static_cast<std::int32_t>(screenWidth), static_cast<std::int32_t>(screenHeight)};
            // Reusing the last result avoids an allocation per frame, but only a bitmap of exactly
            // the area's size will do.
            surface = TryGetPbgraWicBitmap(previous.spareBitmap.get());
            if (surface) {
                const Dimensions spare = SizeOf(surface.get());
                if (std::int64_t{spare.width} != area.width || std::int64_t{spare.height} != area.height)
                    surface = nullptr;
            }
            if (!surface) {
                CheckedLayout(area.width, area.height, 32);
                rt::check_hresult(factory->CreateBitmap(area.width, area.height, GUID_WICPixelFormat32bppPBGRA,
                                                        WICBitmapCacheOnLoad, surface.put()));
            }
            // Restoring to "before this frame" with nothing before it leaves a transparent screen.
        }

        // Moved from screen to canvas coordinates. A full clear of a 100 x 100 screen becomes
        // {-10, -20, 100, 100} for an area at (10, 20) and still covers the canvas.
        const ClearRectangle clearOnCanvas{clear.x - area.x, clear.y - area.y, clear.width, clear.height};
        auto converted =
            ImageProcessingCore::ConvertSourceToPixelFormatIfNeeded(factory, frame, GUID_WICPixelFormat32bppPBGRA);
        // With a scratch buffer the frame's pixels go into memory reused from frame to frame,
        // otherwise into a temporary bitmap. Both routes end in the same blending code.
        if (scratch) {
            const RawBitmap raw = LoadBitmapDataIntoBuffer(factory, converted.get(), *scratch);
            WriteRawBitmapOverWicBitmap(raw, surface.get(), left, top, clearOnCanvas);
        } else {
            // The scratch route makes this check inside LoadBitmapDataIntoBuffer, so here it has
            // to be explicit.
            CheckedLayout(size.width, size.height, 32);
            auto copy = CopyToBitmap(factory, converted.get());
            WriteWicBitmapOverWicBitmap(copy.get(), surface.get(), left, top, clearOnCanvas);
        }
        rt::check_hresult(surface->QueryInterface(IWICBitmapSource::iid, result.put_void()));
    }

    // If the frame covered the screen, the canvas stays null and the next frame starts from
    // transparency. Otherwise the drawn canvas is kept and only this frame's rectangle is marked:
    // a 30 x 20 frame at (5, 5) leaves {5, 5, 30, 20} to clear before the next one.
    if (properties.disposal == kDisposalRestoreBackground) {
        if (!covers) {
            next.canvas = result;
            next.clearRectangle = {properties.left, properties.top, static_cast<std::int32_t>(size.width),
                                   static_cast<std::int32_t>(size.height)};
        }
    } else if (restorePrevious) {
        // The canvas handed back is the one from before this frame, which was never cleared:
        // a clear still pending on it applies to the next frame too.
        next.canvas = canvasAfterRestore;
        // The canvas is also null when the frame was used unchanged. The earlier canvas was then
        // absent or due to be wiped, so a transparent start comes to the same thing.
        if (next.canvas) next.clearRectangle = clear;
    } else {
        // Disposal 0 and 1 end here, as do values other than 2 and 3: the drawn picture stays.
        next.canvas = result;
    }
    // A result that lives on as the canvas must not be offered for overwriting too. A decoded
    // frame that is no PBGRA bitmap yields a null spare.
    if (!IsSameObject(result.get(), next.canvas.get())) next.spareBitmap = TryGetPbgraWicBitmap(result.get());
    next.composedFrame = result;
    // An unchanged frame already fills the screen. The wrapper goes only into composedFrame, while
    // the canvas keeps the bare bitmap that the next frame can draw on.
    if (!usedUnchanged && !IsWholeScreen(area, screen))
        next.composedFrame = rt::com_ptr<IWICBitmapSource>(rt::make_self<PaddedScreen>(result, area, screen).get());
    return next;
}

ComposedFrameCache GetComposedFrame(IWICImagingFactory* factory, IWICBitmapDecoder* decoder,
                                    IWICBitmapFrameDecode* frame, std::uint32_t index,
                                    const ComposedFrameCache& previous, const ScratchBuffer& scratch) {
    return GetComposedFrame(factory, decoder, GetDecoderContainerFormat(decoder), frame, index, previous, scratch);
}

ComposedFrameCache GetComposedFrame(IWICImagingFactory* factory, IWICBitmapDecoder* decoder, const GUID& container,
                                    IWICBitmapFrameDecode* frame, std::uint32_t index,
                                    const ComposedFrameCache& previous, const ScratchBuffer& scratch) {
    rt::check_pointer(decoder);
    if (container != GUID_ContainerFormatGif) {
        ComposedFrameCache whole;
        // Frames of other containers do not depend on each other, so the wanted one is delivered
        // directly and previous is ignored.
        auto chosen = frame ? rt::com_ptr<IWICBitmapFrameDecode>(frame) : FrameAt(decoder, index);
        rt::check_hresult(chosen->QueryInterface(IWICBitmapSource::iid, whole.composedFrame.put_void()));
        whole.valid = true;
        whole.frameIndex = index;
        return whole;
    }

    const Dimensions screen = GetContainerOrFirstFrameDimensions(decoder, container);
    ComposedFrameCache state;
    std::uint32_t start = 0;
    if (index != 0) {
        // Only a cache of an earlier frame helps, since frames cannot be taken off a canvas again.
        // Asking for the same index once more therefore does not continue from the cache.
        const bool reusable = previous.valid && previous.frameIndex < index;
        const std::uint32_t floor = reusable ? previous.frameIndex : 0;
        bool restarted = false;
        // The latest full-screen restore-to-background frame is a clean start.
        for (std::uint32_t i = index - 1; i > floor; --i) {
            // With index 9 and a cache at 4, frames 8, 7, 6 and 5 are examined. Frame 0 is not, as
            // composing begins there anyway if nothing is found. Index 0 is kept out of the loop
            // because index - 1 would wrap.
            auto earlier = FrameAt(decoder, i);
            const Dimensions size = SizeOf(earlier.get());
            const auto properties = GetGifComposableFrameProperties(earlier.get());
            if (properties.disposal == kDisposalRestoreBackground &&
                Covers(properties.left, properties.top, size.width, size.height, screen.width, screen.height)) {
                state.valid = true;
                state.frameIndex = i;
                // A frame that covers the screen makes the union of all frames the whole screen,
                // so FramesArea need not walk the file.
                state.framesArea = {0, 0, static_cast<std::int32_t>(screen.width),
                                    static_cast<std::int32_t>(screen.height)};
                start = i + 1;
                restarted = true;
                break;
            }
        }
        if (!restarted && reusable) {
            // This copies references, not pixels, so the frames below may be drawn on the caller's
            // own canvas. Later calls should be given the returned cache, not the old one.
            state = previous;
            start = previous.frameIndex + 1;
        }
    }

    // Found once and then carried in the cache. Canvases in one run must share an area, or the
    // offsets computed for them would not match.
    if (IsEmpty(state.framesArea)) state.framesArea = FramesArea(decoder, {screen.width, screen.height});
    for (std::uint32_t i = start; i <= index; ++i) {
        // The caller's frame is used only for the wanted index. Skipped frames are fetched and
        // composed too, because each may leave pixels behind.
        auto current = i == index && frame ? rt::com_ptr<IWICBitmapFrameDecode>(frame) : FrameAt(decoder, i);
        // The old state is read as previous throughout the call and replaced only after it
        // succeeds.
        state.MoveAssign(
            ComposeFrameGivenCache(factory, container, screen.width, screen.height, current.get(), state, scratch));
    }
    // Set after the loop because ComposeFrameGivenCache returns a fresh cache with both fields at
    // their defaults.
    state.valid = true;
    state.frameIndex = index;
    return state;
}

}  // namespace OrvinellComponent::ImageDecodingCore
