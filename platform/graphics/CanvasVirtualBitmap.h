#pragma once
// Win2D's CanvasVirtualBitmap over a Direct2D image source: the pixels are pulled from the WIC
// source a tile at a time as drawing needs them (the renderer's VirtualBitmap), optionally
// through one of the eight orientations. Every member but Close fails with RO_E_CLOSED after it.
#include <mutex>

#include "platform/graphics/CanvasImageInternal.h"
#include "platform/graphics/Microsoft.Graphics.Canvas.Images.g.h"
#include "platform/graphics/NativeImages.h"
#include "platform/runtime/api.h"

namespace Microsoft::Graphics::Canvas::implementation {

class CanvasVirtualBitmap : public CanvasVirtualBitmapT<CanvasVirtualBitmap, graphics::ICanvasImageInternal,
                                                        graphics::ICanvasResourceWrapperNative> {
public:
    // `image` is the oriented image, starting at the origin, of size `size` in pixels (96 DPI).
    CanvasVirtualBitmap(Canvas::CanvasDevice device, gfx::render::ImagePtr image,
                        ::Windows::Graphics::Imaging::BitmapSize size);

    // A virtual bitmap of the image's bounds, which must start at the origin.
    RT_API static Canvas::CanvasVirtualBitmap Create(Canvas::CanvasDevice device, gfx::render::ImagePtr image);

    Canvas::CanvasDevice Device() const;
    ::Windows::Graphics::Imaging::BitmapSize SizeInPixels() const;
    ::Windows::Foundation::Size Size() const;
    ::Windows::Foundation::Rect Bounds() const;
    ::Windows::Foundation::Rect GetBounds(const ICanvasResourceCreator& resourceCreator) const;
    ::Windows::Foundation::Rect GetBounds(const ICanvasResourceCreator& resourceCreator,
                                          const ::Windows::Foundation::Numerics::Matrix3x2& transform) const;
    // Releases the image and the Direct2D image source (and through them the WIC source); closing
    // twice is harmless.
    void Close();

    HRESULT GetRenderImage(std::shared_ptr<gfx::render::Image>* image) noexcept override;
    // The Direct2D image source it was made from, or one over the same image; RO_E_CLOSED after Close.
    HRESULT GetNativeResource(graphics::ABICanvasDevice* device, float dpi, const rt::guid& iid,
                              void** resource) noexcept override;
    void AdoptNative(rt::com_ptr<rt::abi::IUnknown> native) { m_native.Adopt(std::move(native)); }

private:
    gfx::render::ImagePtr open() const;

    const Canvas::CanvasDevice m_device;
    const ::Windows::Graphics::Imaging::BitmapSize m_size;
    mutable std::mutex m_mutex;  // guards m_image against Close
    gfx::render::ImagePtr m_image;
    graphics::NativeSlot<rt::abi::IUnknown> m_native;
};

}  // namespace Microsoft::Graphics::Canvas::implementation
