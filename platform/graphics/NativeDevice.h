#pragma once
// The native objects behind a CanvasDevice: the DXGI/Direct3D device, which knows whether it has
// been removed, the Direct2D device with the device's profile, and its device contexts.
#include <atomic>

#include "platform/graphics/DeviceProfile.h"
#include "platform/graphics/Direct2D.h"
#include "platform/graphics/Direct3D11.h"
#include "platform/graphics/render/Image.h"
#include "platform/runtime/implements.h"

namespace graphics {

class DxgiDevice : public rt::implements<DxgiDevice, IDXGIDevice, ID3D11Device> {
public:
    HRESULT GetDeviceRemovedReason() noexcept override { return m_removedReason.load(std::memory_order_acquire); }
    void MarkRemoved(HRESULT reason) noexcept { m_removedReason.store(reason, std::memory_order_release); }

private:
    std::atomic<HRESULT> m_removedReason{S_OK};
};

class D2DDevice : public rt::implements<D2DDevice, ID2D1Device2> {
public:
    D2DDevice(const DeviceProfile& profile, bool software);

    HRESULT CreateDeviceContext(D2D1_DEVICE_CONTEXT_OPTIONS options,
                                ID2D1DeviceContext** deviceContext) noexcept override;
    HRESULT GetDxgiDevice(IDXGIDevice** dxgiDevice) noexcept override;

    const DeviceProfile& Profile() const noexcept { return m_profile; }
    DxgiDevice& Dxgi() const noexcept { return *m_dxgi; }
    bool IsSoftware() const noexcept { return m_software; }
    // Names the device's realizations of images in the renderer, which its contexts share.
    gfx::render::RealizationId Realization() const noexcept { return m_realization; }

private:
    const DeviceProfile m_profile;
    const rt::com_ptr<DxgiDevice> m_dxgi;
    const bool m_software;
    const gfx::render::RealizationId m_realization;
};

// A device context makes images of its device; the effect queries answer from the renderer's
// graph. Methods fail with E_INVALIDARG for null or foreign arguments.
class D2DDeviceContext : public rt::implements<D2DDeviceContext, ID2D1DeviceContext2> {
public:
    explicit D2DDeviceContext(rt::com_ptr<D2DDevice> device) : m_device(std::move(device)) {}

    void GetDevice(ID2D1Device** device) noexcept override;
    // D2DERR_UNSUPPORTED_PIXEL_FORMAT for a format the device lacks; E_INVALIDARG for a size of
    // zero or past the device's maximum, or a pitch shorter than a row.
    HRESULT CreateBitmap(D2D1_SIZE_U size, const void* sourceData, std::uint32_t pitch,
                         const D2D1_BITMAP_PROPERTIES1* properties, ID2D1Bitmap1** bitmap) noexcept override;
    HRESULT CreateBitmapFromWicBitmap(IWICBitmapSource* source, const D2D1_BITMAP_PROPERTIES1* properties,
                                      ID2D1Bitmap1** bitmap) noexcept override;
    // E_INVALIDARG for a surface this platform did not make; D2DERR_UNSUPPORTED_PIXEL_FORMAT for a
    // format or alpha mode other than the surface's.
    HRESULT CreateBitmapFromDxgiSurface(IDXGISurface* surface, const D2D1_BITMAP_PROPERTIES1* properties,
                                        ID2D1Bitmap1** bitmap) noexcept override;
    HRESULT CreateColorContextFromWicColorContext(IWICColorContext* context,
                                                  ID2D1ColorContext** colorContext) noexcept override;
    HRESULT GetEffectInvalidRectangleCount(ID2D1Effect* effect, std::uint32_t* count) noexcept override;
    HRESULT GetEffectInvalidRectangles(ID2D1Effect* effect, D2D1_RECT_F* rectangles,
                                       std::uint32_t count) noexcept override;
    HRESULT GetEffectRequiredInputRectangles(ID2D1Effect* effect, const D2D1_RECT_F* outputRectangle,
                                             const D2D1_EFFECT_INPUT_DESCRIPTION* inputs, D2D1_RECT_F* required,
                                             std::uint32_t count) noexcept override;
    HRESULT CreateImageSourceFromWic(IWICBitmapSource* source, D2D1_IMAGE_SOURCE_LOADING_OPTIONS options,
                                     D2D1_ALPHA_MODE alphaMode,
                                     ID2D1ImageSourceFromWic** imageSource) noexcept override;
    HRESULT CreateTransformedImageSource(ID2D1ImageSource* source,
                                         const D2D1_TRANSFORMED_IMAGE_SOURCE_PROPERTIES* properties,
                                         ID2D1TransformedImageSource** transformed) noexcept override;

private:
    const rt::com_ptr<D2DDevice> m_device;
};

}  // namespace graphics
