#pragma once
// WIC's Direct2D image encoder on the CPU device: the frame (or thumbnail) pulls the image as a
// WIC source in the parameters' pixel format, and every band it pulls is drawn then, so the image
// is never held whole. The frame converts the bands to its own pixel format.
#include <functional>

#include "platform/graphics/Microsoft.Graphics.Canvas.g.h"
#include "platform/graphics/NativeDevice.h"
#include "platform/imaging/wicapi/IWICImageEncoder.h"

namespace graphics {

class ImageEncoder : public rt::implements<ImageEncoder, IWICImageEncoder> {
public:
    explicit ImageEncoder(rt::com_ptr<D2DDevice> device);

    // Parameters with a zero size, a DPI that is not positive, a position that is not finite or
    // an image of unbounded extent fail with E_INVALIDARG; a format the device lacks with
    // WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT; a lost device with its removed reason.
    HRESULT WriteFrame(ID2D1Image* image, IWICBitmapFrameEncode* frameEncode,
                       const WICImageParameters* parameters) noexcept override;
    HRESULT WriteFrameThumbnail(ID2D1Image* image, IWICBitmapFrameEncode* frameEncode,
                                const WICImageParameters* parameters) noexcept override;
    HRESULT WriteThumbnail(ID2D1Image* image, IWICBitmapEncoder* encoder,
                           const WICImageParameters* parameters) noexcept override;

private:
    [[nodiscard]] HRESULT write(ID2D1Image* image, const WICImageParameters* parameters,
                                const std::function<HRESULT(IWICBitmapSource*)>& take) noexcept;

    const rt::com_ptr<D2DDevice> m_device;
    const ::Microsoft::Graphics::Canvas::CanvasDevice m_canvasDevice;  // its lock serialises drawing
};

}  // namespace graphics
