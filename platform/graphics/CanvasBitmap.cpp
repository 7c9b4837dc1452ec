#include "platform/graphics/CanvasBitmap.h"

#include <cmath>

#include "platform/graphics/CanvasDevice.h"

namespace Microsoft::Graphics::Canvas::implementation {
namespace {

using ::Windows::Graphics::DirectX::DirectXPixelFormat;

constexpr float kDefaultDpi = 96.0f;

}  // namespace

CanvasBitmap::CanvasBitmap(Canvas::CanvasDevice device, std::shared_ptr<gfx::render::Bitmap> pixels, float dpi)
    : m_device(std::move(device)), m_dpi(dpi), m_pixels(std::move(pixels)) {}

Canvas::CanvasBitmap CanvasBitmap::CreateFromBytes(const ICanvasResourceCreator& resourceCreator, rt::array_view<std::uint8_t> bytes,
                                                   std::int32_t widthInPixels, std::int32_t heightInPixels,
                                                   DirectXPixelFormat format, float dpi, CanvasAlphaMode alpha) {
    if (!resourceCreator) rt::throw_hresult(E_INVALIDARG);
    Canvas::CanvasDevice device = resourceCreator.Device();
    if (!device) rt::throw_hresult(E_INVALIDARG);
    const auto renderFormat = static_cast<gfx::render::DxgiFormat>(format);
    const std::size_t bpp = gfx::render::bytesPerPixel(renderFormat);
    const std::int32_t maxSize = device.MaximumBitmapSizeInPixels();
    if (bpp == 0 || !device.IsPixelFormatSupported(format) || widthInPixels <= 0 || heightInPixels <= 0 ||
        widthInPixels > maxSize || heightInPixels > maxSize || !std::isfinite(dpi) || dpi <= 0 ||
        static_cast<std::uint32_t>(alpha) > static_cast<std::uint32_t>(CanvasAlphaMode::Ignore))
        rt::throw_hresult(E_INVALIDARG);
    const std::size_t stride = bpp * std::size_t(widthInPixels);
    if (bytes.size() < stride * std::size_t(heightInPixels)) rt::throw_hresult(E_INVALIDARG);
    auto pixels = gfx::render::Bitmap::create(std::uint32_t(widthInPixels), std::uint32_t(heightInPixels), renderFormat,
                                              static_cast<gfx::render::AlphaMode>(alpha));
    pixels->copyFromMemory({0, 0, widthInPixels, heightInPixels}, {bytes.data(), bytes.size()}, stride);
    return rt::make<CanvasBitmap>(std::move(device), std::move(pixels), dpi);
}

gfx::render::Bitmap& CanvasBitmap::open() const {
    std::lock_guard lock(m_mutex);
    if (!m_pixels) rt::throw_hresult(RO_E_CLOSED);
    return *m_pixels;
}

std::shared_ptr<gfx::render::Bitmap> CanvasBitmap::Pixels() const {
    std::lock_guard lock(m_mutex);
    if (!m_pixels) rt::throw_hresult(RO_E_CLOSED);
    return m_pixels;
}

::Windows::Foundation::Size CanvasBitmap::Size() const {
    const auto& b = open();
    const float scale = kDefaultDpi / m_dpi;
    return {float(b.width()) * scale, float(b.height()) * scale};
}

float CanvasBitmap::Dpi() const {
    open();
    return m_dpi;
}

DirectXPixelFormat CanvasBitmap::Format() const { return static_cast<DirectXPixelFormat>(open().format()); }

CanvasAlphaMode CanvasBitmap::AlphaMode() const { return static_cast<CanvasAlphaMode>(open().alphaMode()); }

rt::com_array<std::uint8_t> CanvasBitmap::GetPixelBytes() const {
    const auto pixels = Pixels();  // kept alive while copying, even if closed meanwhile
    const std::vector<std::uint8_t> bytes =
        pixels->copyToMemory({0, 0, std::int32_t(pixels->width()), std::int32_t(pixels->height())});
    return rt::com_array<std::uint8_t>(bytes.begin(), bytes.end());
}

void CanvasBitmap::SetPixelBytes(rt::array_view<std::uint8_t> bytes) {
    const auto pixels = Pixels();
    const gfx::render::RectI all{0, 0, std::int32_t(pixels->width()), std::int32_t(pixels->height())};
    if (all.empty()) return;
    if (bytes.size() < pixels->stride() * pixels->height()) rt::throw_hresult(E_INVALIDARG);
    pixels->copyFromMemory(all, {bytes.data(), bytes.size()}, pixels->stride());
}

::Windows::Foundation::Rect CanvasBitmap::GetBounds(const ICanvasResourceCreator& resourceCreator) const {
    if (!resourceCreator) rt::throw_hresult(E_INVALIDARG);
    const auto size = Size();
    return {0, 0, size.Width, size.Height};
}

void CanvasBitmap::Close() {
    std::shared_ptr<gfx::render::Bitmap> pixels;
    {
        std::lock_guard lock(m_mutex);
        pixels.swap(m_pixels);
    }
    // Graphs that still hold the renderer bitmap fail with RO_E_CLOSED when they are drawn.
    if (pixels) pixels->close();
}

CanvasBitmap& CanvasBitmap::From(const Canvas::CanvasBitmap& bitmap) {
    if (!bitmap) rt::throw_hresult(E_INVALIDARG);
    auto* self = rt::try_get_self<CanvasBitmap>(bitmap);
    if (!self) rt::throw_hresult(E_INVALIDARG);
    return *self;
}

}  // namespace Microsoft::Graphics::Canvas::implementation
