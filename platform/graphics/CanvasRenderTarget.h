#pragma once
// Win2D's CanvasRenderTarget: a CanvasBitmap that drawing sessions draw into. Drawing is recorded
// and carried out through the renderer's sinks when a session closes or flushes, or when the
// target's pixels are used (read back, copied, or drawn as a source).
#include <mutex>
#include <vector>

#include "platform/graphics/CanvasBitmapBase.h"
#include "platform/graphics/render/Renderer.h"

namespace Microsoft::Graphics::Canvas::implementation {

// One recorded drawing call, in the target's pixels.
struct DrawCommand {
    gfx::render::ImagePtr image;  // null: clear to `color`
    gfx::render::Pixel color;
    gfx::render::RectI clip;
    float opacity = 1.0f;
    gfx::render::CompositeMode mode = gfx::render::CompositeMode::SourceOver;
    gfx::render::RenderOptions options;
    gfx::render::PixelOffset offset;  // a whole-pixel move of `image`, drawn without resampling
};

class CanvasRenderTarget
    : public CanvasBitmapBase<CanvasRenderTarget, CanvasRenderTargetT<CanvasRenderTarget, graphics::ICanvasImageInternal, graphics::ICanvasResourceWrapperNative>> {
public:
    // Sizes are in DIPs, rounded to whole pixels; format 87, premultiplied and 96 DPI unless given.
    CanvasRenderTarget(const ICanvasResourceCreator& resourceCreator, float width, float height);
    CanvasRenderTarget(const ICanvasResourceCreator& resourceCreator, float width, float height, float dpi);
    CanvasRenderTarget(const ICanvasResourceCreator& resourceCreator, float width, float height, float dpi,
                       ::Windows::Graphics::DirectX::DirectXPixelFormat format, CanvasAlphaMode alpha);

    Canvas::CanvasDrawingSession CreateDrawingSession();

    // Records a drawing call; RO_E_CLOSED once the target is closed.
    void Record(DrawCommand command);
    // Carries out the recorded calls in order.
    void FlushDrawing() const;

private:
    CanvasRenderTarget(std::pair<Canvas::CanvasDevice, std::shared_ptr<gfx::render::Bitmap>> made, float dpi);

    mutable std::mutex m_drawMutex;  // guards m_pending and serialises flushes
    mutable std::vector<DrawCommand> m_pending;
};

}  // namespace Microsoft::Graphics::Canvas::implementation
