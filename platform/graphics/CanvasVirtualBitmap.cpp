#include "platform/graphics/CanvasVirtualBitmap.h"

#include "platform/graphics/render/VirtualBitmap.h"

namespace Microsoft::Graphics::Canvas::implementation {

CanvasVirtualBitmap::CanvasVirtualBitmap(Canvas::CanvasDevice device, gfx::render::ImagePtr image,
                                         ::Windows::Graphics::Imaging::BitmapSize size)
    : m_device(std::move(device)), m_size(size), m_image(std::move(image)) {}

Canvas::CanvasVirtualBitmap CanvasVirtualBitmap::Create(Canvas::CanvasDevice device, gfx::render::ImagePtr image) {
    if (!device || !image) rt::throw_hresult(E_INVALIDARG);
    const auto bounds = image->pixelBounds();
    if (bounds.x0 != 0 || bounds.y0 != 0 || bounds.isInfinite()) rt::throw_hresult(E_INVALIDARG);
    const ::Windows::Graphics::Imaging::BitmapSize size{std::uint32_t(bounds.x1), std::uint32_t(bounds.y1)};
    return rt::make<CanvasVirtualBitmap>(std::move(device), std::move(image), size);
}

gfx::render::ImagePtr CanvasVirtualBitmap::open() const {
    std::lock_guard lock(m_mutex);
    if (!m_image) rt::throw_hresult(RO_E_CLOSED);
    return m_image;
}

Canvas::CanvasDevice CanvasVirtualBitmap::Device() const {
    open();
    return m_device;
}

::Windows::Graphics::Imaging::BitmapSize CanvasVirtualBitmap::SizeInPixels() const {
    open();
    return m_size;
}

::Windows::Foundation::Size CanvasVirtualBitmap::Size() const {
    open();
    return {float(m_size.Width), float(m_size.Height)};
}

::Windows::Foundation::Rect CanvasVirtualBitmap::Bounds() const {
    const auto size = Size();
    return {0, 0, size.Width, size.Height};
}

::Windows::Foundation::Rect CanvasVirtualBitmap::GetBounds(const ICanvasResourceCreator& resourceCreator) const {
    if (!resourceCreator) rt::throw_hresult(E_INVALIDARG);
    return Bounds();
}

::Windows::Foundation::Rect CanvasVirtualBitmap::GetBounds(
    const ICanvasResourceCreator& resourceCreator, const ::Windows::Foundation::Numerics::Matrix3x2& transform) const {
    return graphics::TransformedBounds(graphics::ToRectF(GetBounds(resourceCreator)), transform);
}

void CanvasVirtualBitmap::Close() {
    gfx::render::ImagePtr image;
    {
        std::lock_guard lock(m_mutex);
        image.swap(m_image);
    }
    // The image source holds the renderer image too, and through it the WIC source and its frame.
    m_native.Close(rt::as_projected<rt::IInspectable>(this));
}

HRESULT CanvasVirtualBitmap::GetRenderImage(std::shared_ptr<gfx::render::Image>* image) noexcept {
    if (!image) return E_POINTER;
    return rt::impl::boundary([&] { *image = open(); });
}

}  // namespace Microsoft::Graphics::Canvas::implementation

namespace Microsoft::Graphics::Canvas::implementation {

HRESULT CanvasVirtualBitmap::GetNativeResource(graphics::ABICanvasDevice*, float, const rt::guid& iid,
                                               void** resource) noexcept {
    return m_native.Serve(
        [&] {
            auto native = rt::make_self<graphics::D2DImageSource>(open());
            return rt::com_ptr<rt::abi::IUnknown>(static_cast<graphics::ID2D1ImageSourceFromWic*>(native.get()));
        },
        [&] { return rt::as_projected<rt::IInspectable>(this); }, iid, resource);
}

}  // namespace Microsoft::Graphics::Canvas::implementation
