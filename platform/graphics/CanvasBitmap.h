#pragma once
// Win2D's CanvasBitmap over a renderer bitmap: pixels in one of the DXGI formats, at a DPI.
#include <memory>
#include <mutex>

#include "platform/graphics/Microsoft.Graphics.Canvas.Images.g.h"
#include "platform/graphics/render/Bitmap.h"
#include "platform/runtime/api.h"

namespace Microsoft::Graphics::Canvas::implementation {

class CanvasBitmap : public CanvasBitmapT<CanvasBitmap> {
public:
    CanvasBitmap(Canvas::CanvasDevice device, std::shared_ptr<gfx::render::Bitmap> pixels, float dpi);

    // Fails with E_INVALIDARG for a missing device, an unsupported format, a size the device
    // cannot hold, a DPI that is not positive and finite, or fewer bytes than the pixels need.
    static Canvas::CanvasBitmap CreateFromBytes(const ICanvasResourceCreator& resourceCreator, rt::array_view<std::uint8_t> bytes,
                                                std::int32_t widthInPixels, std::int32_t heightInPixels,
                                                ::Windows::Graphics::DirectX::DirectXPixelFormat format, float dpi,
                                                CanvasAlphaMode alpha);

    // Every member but Close fails with RO_E_CLOSED once the bitmap is closed.
    ::Windows::Foundation::Size Size() const;
    std::uint32_t PixelWidth() const { return open().width(); }
    std::uint32_t PixelHeight() const { return open().height(); }
    float Dpi() const;
    ::Windows::Graphics::DirectX::DirectXPixelFormat Format() const;
    CanvasAlphaMode AlphaMode() const;
    rt::com_array<std::uint8_t> GetPixelBytes() const;
    // E_INVALIDARG when the array is smaller than the pixels.
    void SetPixelBytes(rt::array_view<std::uint8_t> pixels);
    ::Windows::Foundation::Rect GetBounds(const ICanvasResourceCreator& resourceCreator) const;
    // Frees the pixels; closing twice is harmless.
    void Close();

    // The renderer bitmap, for drawing sessions and effects; RO_E_CLOSED after Close.
    RT_API std::shared_ptr<gfx::render::Bitmap> Pixels() const;
    // E_INVALIDARG for null or a bitmap of another platform.
    RT_API static CanvasBitmap& From(const Canvas::CanvasBitmap& bitmap);

private:
    gfx::render::Bitmap& open() const;

    const Canvas::CanvasDevice m_device;
    const float m_dpi;
    mutable std::mutex m_mutex;  // guards m_pixels against Close on another thread
    std::shared_ptr<gfx::render::Bitmap> m_pixels;
};

}  // namespace Microsoft::Graphics::Canvas::implementation
