#pragma once
// The Direct2D images of the CPU device: each holds the renderer object that the Win2D wrapper
// of it holds too, so that both sides draw the same pixels.
#include <atomic>
#include <memory>

#include "platform/graphics/CanvasImageInternal.h"
#include "platform/graphics/Direct2D.h"
#include "platform/graphics/render/EffectNode.h"
#include "platform/graphics/render/effects/ColorProfile.h"

#pragma GCC visibility push(default)  // used by the interop layer and its tests

namespace graphics {

// Direct2D image interfaces I over a renderer image.
template <typename... I>
class NativeImage : public rt::implements<NativeImage<I...>, I..., ICanvasImageInternal> {
public:
    explicit NativeImage(gfx::render::ImagePtr image) : m_image(std::move(image)) {}
    HRESULT GetRenderImage(std::shared_ptr<gfx::render::Image>* image) noexcept override {
        if (!image) return E_POINTER;
        *image = m_image;
        return S_OK;
    }
    const gfx::render::ImagePtr& Image() const noexcept { return m_image; }

private:
    const gfx::render::ImagePtr m_image;
};

using D2DImageSource = NativeImage<ID2D1ImageSourceFromWic>;
using D2DTransformedImageSource = NativeImage<ID2D1TransformedImageSource>;
// An effect is also its output image (what Direct2D's GetOutput hands out), which is what Win2D
// gives for an effect asked for ID2D1Image.
using D2DEffect = NativeImage<ID2D1Effect, ID2D1Image>;

// A surface bitmap (made from a DXGI surface) shares the surface's pixels and keeps the surface
// alive; its Win2D wrapper leaves the pixels to the surface when it closes.
class D2DBitmap : public rt::implements<D2DBitmap, ID2D1Bitmap1, ICanvasImageInternal> {
public:
    D2DBitmap(std::shared_ptr<gfx::render::Bitmap> pixels, float dpi,
              D2D1_BITMAP_OPTIONS options = D2D1_BITMAP_OPTIONS::NONE, rt::com_ptr<IDXGISurface> surface = nullptr)
        : m_pixels(std::move(pixels)), m_dpi(dpi), m_options(options), m_surface(std::move(surface)) {}
    D2D1_SIZE_U GetPixelSize() noexcept override { return {m_pixels->width(), m_pixels->height()}; }
    D2D1_PIXEL_FORMAT GetPixelFormat() noexcept override;
    void GetDpi(float* dpiX, float* dpiY) noexcept override;
    HRESULT CopyFromBitmap(const D2D1_POINT_2U* destPoint, ID2D1Bitmap* bitmap,
                           const D2D1_RECT_U* srcRect) noexcept override;
    HRESULT CopyFromMemory(const D2D1_RECT_U* dstRect, const void* srcData, std::uint32_t pitch) noexcept override;
    D2D1_BITMAP_OPTIONS GetOptions() noexcept override { return m_options; }
    HRESULT Map(D2D1_MAP_OPTIONS options, D2D1_MAPPED_RECT* mappedRect) noexcept override;
    HRESULT Unmap() noexcept override;
    HRESULT GetRenderImage(std::shared_ptr<gfx::render::Image>* image) noexcept override;

    const std::shared_ptr<gfx::render::Bitmap>& Pixels() const noexcept { return m_pixels; }
    float Dpi() const noexcept { return m_dpi; }
    bool IsSurfaceBitmap() const noexcept { return m_surface != nullptr; }
    bool IsMapped() const noexcept { return m_mapped.load(std::memory_order_acquire); }

private:
    const std::shared_ptr<gfx::render::Bitmap> m_pixels;
    const float m_dpi;
    const D2D1_BITMAP_OPTIONS m_options;
    const rt::com_ptr<IDXGISurface> m_surface;
    std::atomic<bool> m_mapped{false};
};

class D2DColorContext : public rt::implements<D2DColorContext, ID2D1ColorContext> {
public:
    explicit D2DColorContext(gfx::render::ProfilePtr profile) : m_profile(std::move(profile)) {}
    const gfx::render::ProfilePtr& Profile() const noexcept { return m_profile; }

private:
    const gfx::render::ProfilePtr m_profile;
};

// The source-to-output matrix of a Direct2D orientation for an image of w x h pixels; the
// result starts at the origin.
gfx::render::Matrix3x2 OrientationMatrix(D2D1_ORIENTATION orientation, float w, float h);

}  // namespace graphics

#pragma GCC visibility pop

#include <functional>
#include <mutex>

#include "platform/graphics/CanvasNative.h"
#include "platform/graphics/NativeWrappers.h"

namespace graphics {

// The native resource of a Win2D object, made on first request (or adopted from GetOrCreate) and
// entered in the wrapper table, so that GetOrCreate finds the same Win2D object again.
template <typename Native>
class NativeSlot {
public:
    NativeSlot() = default;
    NativeSlot(const NativeSlot&) = delete;
    NativeSlot& operator=(const NativeSlot&) = delete;
    ~NativeSlot() {
        if (m_native) NativeWrappers::Forget(identityOf(m_native).get());
    }

    void Adopt(rt::com_ptr<Native> native) {
        std::lock_guard lock(m_mutex);
        m_native = std::move(native);
    }

    // Serves ICanvasResourceWrapperNative::GetNativeResource for `wrapper`; RO_E_CLOSED after Close.
    [[nodiscard]] HRESULT Serve(const std::function<rt::com_ptr<Native>()>& make,
                                const std::function<rt::IInspectable()>& wrapper, const rt::guid& iid,
                                void** resource) noexcept {
        if (!resource) return E_POINTER;
        *resource = nullptr;
        return rt::impl::boundary([&] {
            rt::com_ptr<Native> native;
            bool made = false;
            {
                std::lock_guard lock(m_mutex);
                if (m_closed) rt::throw_hresult(RO_E_CLOSED);
                if (!m_native) {
                    m_native = make();
                    made = true;
                }
                native = m_native;
            }
            if (made) {
                const auto identity = identityOf(native);
                if (!identity) rt::throw_hresult(E_NOINTERFACE);
                NativeWrappers::Add(identity.get(), wrapper());
                // A Close since the lock was let go found nothing to remove yet; `native` still
                // holds the resource, so the entry leaves before its address can be reused.
                if (closed()) {
                    NativeWrappers::Remove(identity.get(), wrapper());
                    rt::throw_hresult(RO_E_CLOSED);
                }
            }
            rt::check_hresult(native->QueryInterface(iid, resource));
        });
    }

    // Leaves the wrapper table and lets the resource go, with all it holds, though `wrapper` may
    // live on; Serve fails after it. Closing twice is harmless.
    void Close(const rt::IInspectable& wrapper) noexcept {
        rt::com_ptr<Native> native;
        {
            std::lock_guard lock(m_mutex);
            m_closed = true;
            native = std::move(m_native);
        }
        if (native) NativeWrappers::Remove(identityOf(native).get(), wrapper);
    }

private:
    // The resource's IUnknown, which the wrapper table keys by (null if it answers none).
    static rt::com_ptr<rt::abi::IUnknown> identityOf(const rt::com_ptr<Native>& native) noexcept {
        rt::com_ptr<rt::abi::IUnknown> identity;
        native->QueryInterface(rt::abi::IUnknown::iid, identity.put_void());
        return identity;
    }
    bool closed() {
        std::lock_guard lock(m_mutex);
        return m_closed;
    }

    std::mutex m_mutex;  // guards m_native and m_closed
    rt::com_ptr<Native> m_native;
    bool m_closed = false;
};

}  // namespace graphics
