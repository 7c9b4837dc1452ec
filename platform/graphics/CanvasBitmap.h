#pragma once
// Win2D's CanvasBitmap over a renderer bitmap: pixels in one of the DXGI formats, at a DPI.
#include "platform/graphics/CanvasBitmapBase.h"
#include "platform/runtime/api.h"

namespace Microsoft::Graphics::Canvas::implementation {

class CanvasBitmap
    : public CanvasBitmapBase<CanvasBitmap, CanvasBitmapT<CanvasBitmap, graphics::ICanvasImageInternal, graphics::ICanvasResourceWrapperNative>> {
public:
    using CanvasBitmapBase::CanvasBitmapBase;

    // Fails with E_INVALIDARG for a missing device, an unsupported format, a size the device
    // cannot hold, a DPI that is not positive and finite, or fewer bytes than the pixels need.
    static Canvas::CanvasBitmap CreateFromBytes(const ICanvasResourceCreator& resourceCreator, rt::array_view<std::uint8_t> bytes,
                                                std::int32_t widthInPixels, std::int32_t heightInPixels,
                                                ::Windows::Graphics::DirectX::DirectXPixelFormat format, float dpi,
                                                CanvasAlphaMode alpha);
    // A bitmap of format 87 from colours (A, R, G, B); the same rules as CreateFromBytes.
    static Canvas::CanvasBitmap CreateFromColors(const ICanvasResourceCreator& resourceCreator,
                                                 rt::array_view<::Windows::UI::Color> colors, std::int32_t widthInPixels,
                                                 std::int32_t heightInPixels, float dpi, CanvasAlphaMode alpha);

    // A zero-filled renderer bitmap after the checks of CreateFromBytes, with the device.
    static std::pair<Canvas::CanvasDevice, std::shared_ptr<gfx::render::Bitmap>> NewPixels(
        const ICanvasResourceCreator& resourceCreator, std::int32_t widthInPixels, std::int32_t heightInPixels,
        ::Windows::Graphics::DirectX::DirectXPixelFormat format, float dpi, CanvasAlphaMode alpha);

    void FlushDrawing() const noexcept {}

    // E_INVALIDARG for null or a bitmap of another platform.
    RT_API static CanvasBitmap& From(const Canvas::CanvasBitmap& bitmap);
};

}  // namespace Microsoft::Graphics::Canvas::implementation
