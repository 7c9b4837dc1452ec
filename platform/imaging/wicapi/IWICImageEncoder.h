#pragma once
// WIC's Direct2D image encoder: renders a Direct2D image on its device into an encoder's frame,
// a frame's thumbnail or the container's thumbnail.
#include <cstdint>

#include "platform/imaging/wicapi/IWICBitmapEncoder.h"
#include "platform/imaging/wicapi/IWICBitmapFrameEncode.h"

namespace graphics {

// Direct2D's pixel format, which WIC's image parameters carry; Direct2D's own header takes it
// from here, as the platform's headers share it below both.
enum class D2D1_ALPHA_MODE : std::uint32_t { UNKNOWN = 0, PREMULTIPLIED = 1, STRAIGHT = 2, IGNORE = 3 };
struct D2D1_PIXEL_FORMAT {
    std::uint32_t format;  // DXGI_FORMAT
    D2D1_ALPHA_MODE alphaMode;
};

struct ID2D1Device;
struct ID2D1Image;

}  // namespace graphics

// Without parameters the encoder renders the image's whole bounds as premultiplied
// B8G8R8A8 (DXGI 87) at 96 DPI.
struct WICImageParameters {
    graphics::D2D1_PIXEL_FORMAT PixelFormat;
    float DpiX;
    float DpiY;
    float Top;  // pixels of the image space, after the DPI's scale
    float Left;
    std::uint32_t PixelWidth;
    std::uint32_t PixelHeight;
};

struct IWICImageEncoder : rt::abi::IUnknown {
    static constexpr rt::guid iid{"04C75BF8-3CE1-473B-ACC5-3CC4F5E94999"};
    using base_interface = rt::abi::IUnknown;
    // The image must come from the device the encoder was made for; the frame is set up by the
    // caller (its pixel format, resolution and size, when it has them, are kept).
    virtual HRESULT WriteFrame(graphics::ID2D1Image* image, IWICBitmapFrameEncode* frameEncode,
                               const WICImageParameters* parameters) noexcept = 0;
    virtual HRESULT WriteFrameThumbnail(graphics::ID2D1Image* image, IWICBitmapFrameEncode* frameEncode,
                                        const WICImageParameters* parameters) noexcept = 0;
    virtual HRESULT WriteThumbnail(graphics::ID2D1Image* image, IWICBitmapEncoder* encoder,
                                   const WICImageParameters* parameters) noexcept = 0;
};
