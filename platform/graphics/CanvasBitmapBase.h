/*
 * Implements the pixel access, unit conversion and closing of a bitmap wrapper as a template that
 * its concrete class derives from. Queries about size or format go through open(), which only
 * checks for closure, while pixel access goes through Pixels(), which also carries out recorded
 * drawing. Partial reads pair the bitmap with a checked rectangle in region() and pass both to
 * bytesOf, bytesInto or colorsOf. Close empties m_pixels under the mutex, and that null pointer is
 * what later calls recognise as closed.
 */
#pragma once
// What CanvasBitmap and CanvasRenderTarget share: a renderer bitmap at a DPI, read and written
// as bytes and colours, closed once. D may carry out recorded drawing before its pixels are used
// (FlushDrawing); every member but Close fails with RO_E_CLOSED once the bitmap is closed.
#include <cmath>
#include <memory>
#include <mutex>

#include "platform/graphics/CanvasImageInternal.h"
#include "platform/graphics/Microsoft.Graphics.Canvas.Images.g.h"
#include "platform/graphics/NativeImages.h"
#include "platform/graphics/Windows.UI.g.h"
#include "platform/graphics/render/Bitmap.h"
#include "platform/storage/RandomAccessStreamCore.h"

namespace Microsoft::Graphics::Canvas::implementation {

// At this DPI one dip is one pixel.
constexpr float kDefaultDpi = 96.0f;

// Dips and pixels as ICanvasResourceCreatorWithDpi converts them.
std::int32_t DipsToPixels(float dips, float dpi, CanvasDpiRounding rounding);

// Colours as bytes of format 87 (B, G, R, A) and back.
void ColorsToBgra(const ::Windows::UI::Color* colors, std::size_t count, std::uint8_t* bytes) noexcept;
rt::com_array<::Windows::UI::Color> BgraToColors(const std::vector<std::uint8_t>& bytes);

// D is the class that derives from this one, which is what makes casting this to D valid; it must
// offer a FlushDrawing that can be called on a const object.
template <typename D, typename Base>
class CanvasBitmapBase : public Base {
public:
    // The DPI is stored unchecked and Size() divides by it, so the caller has to pass a positive,
    // finite value, as NewPixels ensures for the factories.
    CanvasBitmapBase(Canvas::CanvasDevice device, std::shared_ptr<gfx::render::Bitmap> pixels, float dpi)
        : m_device(std::move(device)), m_dpi(dpi), m_pixels(std::move(pixels)) {}

    ::Windows::Foundation::Size Size() const {
        const auto& b = open();
        // 192 pixels at 144 DPI are 192 * 96 / 144 = 128 dips.
        const float scale = kDefaultDpi / m_dpi;
        return {float(b.width()) * scale, float(b.height()) * scale};
    }
    std::uint32_t PixelWidth() const { return open().width(); }
    std::uint32_t PixelHeight() const { return open().height(); }
    ::Windows::Graphics::Imaging::BitmapSize SizeInPixels() const {
        const auto& b = open();
        return {b.width(), b.height()};
    }
    ::Windows::Foundation::Rect Bounds() const {
        const auto size = Size();
        return {0, 0, size.Width, size.Height};
    }
    float Dpi() const {
        // Called only for its RO_E_CLOSED; the DPI itself does not depend on the pixels.
        open();
        return m_dpi;
    }
    ::Windows::Graphics::DirectX::DirectXPixelFormat Format() const {
        return static_cast<::Windows::Graphics::DirectX::DirectXPixelFormat>(open().format());
    }
    Canvas::CanvasAlphaMode AlphaMode() const { return static_cast<Canvas::CanvasAlphaMode>(open().alphaMode()); }
    Canvas::CanvasDevice Device() const {
        open();
        return m_device;
    }
    float ConvertPixelsToDips(std::int32_t pixels) const { return float(pixels) * kDefaultDpi / Dpi(); }
    std::int32_t ConvertDipsToPixels(float dips, CanvasDpiRounding rounding) const {
        return DipsToPixels(dips, Dpi(), rounding);
    }

    rt::com_array<std::uint8_t> GetPixelBytes() const { return bytesOf(all(*Pixels())); }
    // E_INVALIDARG for a rectangle that leaves the bitmap.
    rt::com_array<std::uint8_t> GetPixelBytes(std::int32_t left, std::int32_t top, std::int32_t width,
                                              std::int32_t height) const {
        return bytesOf(region(left, top, width, height));
    }
    // Fill buffer and set its Length; E_INVALIDARG when its capacity is smaller than the pixels.
    void GetPixelBytes(const ::Windows::Storage::Streams::IBuffer& buffer) const {
        auto pixels = Pixels();
        // Has to be worked out before the next line moves the pointer away.
        const auto rect = all(*pixels);
        bytesInto(buffer, {std::move(pixels), rect});
    }
    void GetPixelBytes(const ::Windows::Storage::Streams::IBuffer& buffer, std::int32_t left, std::int32_t top,
                       std::int32_t width, std::int32_t height) const {
        bytesInto(buffer, region(left, top, width, height));
    }
    // E_INVALIDARG when the array is smaller than the pixels.
    void SetPixelBytes(rt::array_view<std::uint8_t> bytes) {
        // Recorded drawing is carried out first, so that the new bytes replace it instead of being
        // drawn over later.
        const auto pixels = Pixels();
        if (pixels->width() == 0 || pixels->height() == 0) return;
        // The array's rows are taken to lie stride() bytes apart, and bytes after the last row are
        // ignored.
        if (bytes.size() < pixels->stride() * pixels->height()) rt::throw_hresult(E_INVALIDARG);
        pixels->copyFromMemory(all(*pixels), {bytes.data(), bytes.size()}, pixels->stride());
    }
    // Colours exist for format 87 only, as in Win2D; E_INVALIDARG for other formats.
    rt::com_array<::Windows::UI::Color> GetPixelColors() const { return colorsOf(all(*Pixels())); }
    rt::com_array<::Windows::UI::Color> GetPixelColors(std::int32_t left, std::int32_t top, std::int32_t width,
                                                       std::int32_t height) const {
        return colorsOf(region(left, top, width, height));
    }
    void SetPixelColors(rt::array_view<::Windows::UI::Color> colors) {
        const auto pixels = Pixels();
        // Tested before the count, so a wrong format fails even when the bitmap is empty.
        requireColorFormat(*pixels);
        const std::size_t count = std::size_t(pixels->width()) * pixels->height();
        if (colors.size() < count) rt::throw_hresult(E_INVALIDARG);
        std::vector<std::uint8_t> bytes(count * 4);
        ColorsToBgra(colors.data(), count, bytes.data());
        if (count) pixels->copyFromMemory(all(*pixels), bytes, std::size_t(pixels->width()) * 4);
    }

    void CopyPixelsFromBitmap(const Canvas::CanvasBitmap& other) { CopyPixelsFromBitmap(other, 0, 0); }
    void CopyPixelsFromBitmap(const Canvas::CanvasBitmap& other, std::int32_t destX, std::int32_t destY) {
        const auto source = graphics::RenderBitmapOf(other);
        CopyPixelsFromBitmap(other, destX, destY, 0, 0, std::int32_t(source->width()), std::int32_t(source->height()));
    }
    // E_INVALIDARG for another format, or a rectangle outside either bitmap.
    void CopyPixelsFromBitmap(const Canvas::CanvasBitmap& other, std::int32_t destX, std::int32_t destY,
                              std::int32_t sourceLeft, std::int32_t sourceTop, std::int32_t sourceWidth,
                              std::int32_t sourceHeight) {
        const auto source = graphics::RenderBitmapOf(other);
        const auto target = Pixels();
        // Bytes are copied without conversion, so the formats have to match.
        if (source->format() != target->format() || sourceWidth < 0 || sourceHeight < 0)
            rt::throw_hresult(E_INVALIDARG);
        const auto from = checkedRect(*source, sourceLeft, sourceTop, sourceWidth, sourceHeight);
        // Both rectangles are checked before the empty case returns, so a bad position fails even
        // with no pixels to copy. A source 4 pixels wide placed at destX 2 in a bitmap 5 pixels
        // wide would end at 6 and fails.
        const auto to = checkedRect(*target, destX, destY, sourceWidth, sourceHeight);
        if (from.empty()) return;
        // Read first: the two may be one bitmap with overlapping rectangles.
        const auto bytes = source->copyToMemory(from);
        target->copyFromMemory(to, bytes, gfx::render::bytesPerPixel(source->format()) * std::size_t(sourceWidth));
    }

    ::Windows::Foundation::Rect GetBounds(const ICanvasResourceCreator& resourceCreator) const {
        // The creator is only tested for null; the bounds follow from this bitmap's own DPI.
        if (!resourceCreator) rt::throw_hresult(E_INVALIDARG);
        return Bounds();
    }
    ::Windows::Foundation::Rect GetBounds(const ICanvasResourceCreator& resourceCreator,
                                          const ::Windows::Foundation::Numerics::Matrix3x2& transform) const {
        const auto b = GetBounds(resourceCreator);
        return graphics::TransformedBounds(graphics::ToRectF(b), transform);
    }

    // Frees the pixels and lets the Direct2D bitmap go, out of the wrapper table; closing twice is
    // harmless. Graphs that still hold the renderer bitmap fail with RO_E_CLOSED when they are drawn.
    void Close() {
        std::shared_ptr<gfx::render::Bitmap> pixels;
        {
            // The swap lets just one caller take the pointer, so a second Close finds null and
            // skips pixels->close(). The lock is let go before that call and before m_native is
            // closed.
            std::lock_guard lock(m_mutex);
            pixels.swap(m_pixels);
        }
        if (pixels && !m_keepPixelsOnClose) pixels->close();
        m_native.Close(rt::as_projected<rt::IInspectable>(static_cast<D*>(this)));
    }

    // The renderer bitmap with all recorded drawing carried out; RO_E_CLOSED after Close.
    std::shared_ptr<gfx::render::Bitmap> Pixels() const {
        // held() comes first so that a closed bitmap throws before any drawing is attempted. It
        // has released the mutex by the time FlushDrawing runs; std::mutex is not recursive, so an
        // implementation that calls held() itself would otherwise lock up.
        auto pixels = held();
        static_cast<const D*>(this)->FlushDrawing();
        return pixels;
    }

    HRESULT GetRenderImage(std::shared_ptr<gfx::render::Image>* image) noexcept override {
        if (!image) return E_POINTER;
        // Pixels() can throw while this method is noexcept, so the failure has to leave as an
        // HRESULT.
        return rt::impl::boundary([&] { *image = Pixels(); });
    }

    // The Direct2D bitmap over the same pixels (ID2D1Bitmap1); RO_E_CLOSED after Close.
    HRESULT GetNativeResource(graphics::ABICanvasDevice*, float, const rt::guid& iid,
                              void** resource) noexcept override {
        // Pixels() sits inside the callable, so recorded drawing is carried out only if Serve asks
        // for a new Direct2D bitmap.
        return m_native.Serve([&] { return rt::make_self<graphics::D2DBitmap>(Pixels(), m_dpi); },
                              [&] { return rt::as_projected<rt::IInspectable>(static_cast<D*>(this)); }, iid, resource);
    }
    void AdoptNative(rt::com_ptr<graphics::D2DBitmap> native) {
        m_keepPixelsOnClose = native->IsSurfaceBitmap();  // the surface's pixels outlive the wrapper
        m_native.Adopt(std::move(native));
    }

protected:
    // The renderer bitmap as it is, without carrying out recorded drawing.
    std::shared_ptr<gfx::render::Bitmap> held() const {
        // The pointer is copied under the lock, so the bitmap object outlives a Close that follows
        // at once, although that Close may already have closed its pixels.
        std::lock_guard lock(m_mutex);
        if (!m_pixels) rt::throw_hresult(RO_E_CLOSED);
        return m_pixels;
    }
    // Unlike Device(), this makes no check for closure, so derived classes can reach the device
    // afterwards too.
    const Canvas::CanvasDevice& device() const noexcept { return m_device; }

private:
    // Leaves recorded drawing pending, so asking for a size or format does not trigger it.
    const gfx::render::Bitmap& open() const {
        std::lock_guard lock(m_mutex);
        if (!m_pixels) rt::throw_hresult(RO_E_CLOSED);
        return *m_pixels;
    }
    static gfx::render::RectI all(const gfx::render::Bitmap& b) {
        return {0, 0, std::int32_t(b.width()), std::int32_t(b.height())};
    }
    static gfx::render::RectI checkedRect(const gfx::render::Bitmap& b, std::int32_t x, std::int32_t y, std::int32_t w,
                                          std::int32_t h) {
        // Summed in 64 bits: x = 2147483647 with w = 1 gives 2147483648 and is refused, where a
        // 32-bit sum would overflow. The result holds edges, not sizes, so x = 2 with w = 3
        // becomes left 2, right 5; an empty rectangle on the far edge is allowed.
        const std::int64_t x1 = std::int64_t(x) + w, y1 = std::int64_t(y) + h;
        if (x < 0 || y < 0 || w < 0 || h < 0 || x1 > b.width() || y1 > b.height()) rt::throw_hresult(E_INVALIDARG);
        return {x, y, std::int32_t(x1), std::int32_t(y1)};
    }
    std::pair<std::shared_ptr<gfx::render::Bitmap>, gfx::render::RectI> region(std::int32_t x, std::int32_t y,
                                                                               std::int32_t w, std::int32_t h) const {
        // The rectangle is checked against the very bitmap returned with it, and the shared
        // pointer keeps that object alive until the copy is done.
        auto pixels = Pixels();
        const auto rect = checkedRect(*pixels, x, y, w, h);
        return {std::move(pixels), rect};
    }
    static rt::com_array<std::uint8_t> bytesOf(
        const std::pair<std::shared_ptr<gfx::render::Bitmap>, gfx::render::RectI>& r) {
        const std::size_t size = r.first->packedSize(r.second);
        // The array's length is 32 bits wide. A region of 32768 by 32768 pixels at 4 bytes takes
        // 4294967296 bytes, one more than fits, and would be cut to 0 by the cast below.
        if (size > UINT32_MAX) rt::throw_hresult(E_OUTOFMEMORY);
        auto bytes = rt::com_array<std::uint8_t>(std::uint32_t(size));
        r.first->copyToMemory(r.second, {bytes.data(), bytes.size()});
        return bytes;
    }
    static void bytesInto(const ::Windows::Storage::Streams::IBuffer& buffer,
                          const std::pair<std::shared_ptr<gfx::render::Bitmap>, gfx::render::RectI>& r) {
        if (!buffer) rt::throw_hresult(E_INVALIDARG);
        const std::size_t size = r.first->packedSize(r.second);
        if (size > buffer.Capacity()) rt::throw_hresult(E_INVALIDARG);
        r.first->copyToMemory(r.second, {::Windows::Storage::Streams::implementation::bytesOf(buffer), size});
        // Set after the copy, so a copy that throws leaves the buffer's earlier Length in place.
        buffer.Length(std::uint32_t(size));
    }
    rt::com_array<std::uint8_t> bytesOf(const gfx::render::RectI& rect) const { return bytesOf({Pixels(), rect}); }
    static void requireColorFormat(const gfx::render::Bitmap& b) {
        if (b.format() != gfx::render::DxgiFormat::B8G8R8A8UNorm) rt::throw_hresult(E_INVALIDARG);
    }
    static rt::com_array<::Windows::UI::Color> colorsOf(
        const std::pair<std::shared_ptr<gfx::render::Bitmap>, gfx::render::RectI>& r) {
        // Refused before anything is copied, because BgraToColors takes four bytes as one colour
        // whatever the format.
        requireColorFormat(*r.first);
        return BgraToColors(r.first->copyToMemory(r.second));
    }
    rt::com_array<::Windows::UI::Color> colorsOf(const gfx::render::RectI& rect) const {
        return colorsOf({Pixels(), rect});
    }

    // The device and the DPI are const, so they are read without the mutex.
    const Canvas::CanvasDevice m_device;
    const float m_dpi;
    mutable std::mutex m_mutex;  // guards m_pixels against Close on another thread
    // Null once closed; held() and open() turn that into RO_E_CLOSED.
    std::shared_ptr<gfx::render::Bitmap> m_pixels;
    // Set by AdoptNative for surface bitmaps; Close then drops its reference without closing the
    // pixels.
    bool m_keepPixelsOnClose = false;
    graphics::NativeSlot<graphics::D2DBitmap> m_native;
};

}  // namespace Microsoft::Graphics::Canvas::implementation
