#include "platform/graphics/CanvasRenderTarget.h"

#include "platform/graphics/CanvasBitmap.h"
#include "platform/graphics/CanvasDevice.h"
#include "platform/graphics/CanvasDrawingSession.h"

namespace Microsoft::Graphics::Canvas::implementation {

using ::Windows::Graphics::DirectX::DirectXPixelFormat;

CanvasRenderTarget::CanvasRenderTarget(std::pair<Canvas::CanvasDevice, std::shared_ptr<gfx::render::Bitmap>> made, float dpi)
    : CanvasBitmapBase(std::move(made.first), std::move(made.second), dpi) {}

CanvasRenderTarget::CanvasRenderTarget(const ICanvasResourceCreator& resourceCreator, float width, float height)
    : CanvasRenderTarget(resourceCreator, width, height, kDefaultDpi) {}

CanvasRenderTarget::CanvasRenderTarget(const ICanvasResourceCreator& resourceCreator, float width, float height, float dpi)
    : CanvasRenderTarget(resourceCreator, width, height, dpi, DirectXPixelFormat::B8G8R8A8UIntNormalized,
                         CanvasAlphaMode::Premultiplied) {}

namespace {

std::int32_t pixelSize(float dips, float dpi) {
    if (!std::isfinite(dpi) || dpi <= 0 || !std::isfinite(dips)) rt::throw_hresult(E_INVALIDARG);
    return DipsToPixels(dips, dpi, CanvasDpiRounding::Round);
}

}  // namespace

CanvasRenderTarget::CanvasRenderTarget(const ICanvasResourceCreator& resourceCreator, float width, float height, float dpi,
                                       DirectXPixelFormat format, CanvasAlphaMode alpha)
    : CanvasRenderTarget(CanvasBitmap::NewPixels(resourceCreator, pixelSize(width, dpi), pixelSize(height, dpi), format, dpi, alpha),
                         dpi) {}

Canvas::CanvasDrawingSession CanvasRenderTarget::CreateDrawingSession() {
    held();
    return rt::make<CanvasDrawingSession>(rt::com_ptr<CanvasRenderTarget>(this), device(), Dpi());
}

void CanvasRenderTarget::Record(DrawCommand command) {
    held();
    std::lock_guard lock(m_drawMutex);
    m_pending.push_back(std::move(command));
}

// Drawing holds the device's lock, as Direct2D holds its factory lock while it draws: sinks that
// share an effect graph must not prepare it at the same time. The device lock comes first, so a
// thread holding a CanvasLock may read back its targets.
void CanvasRenderTarget::FlushDrawing() const {
    std::lock_guard deviceLock(CanvasDevice::From(device()).DeviceLockObject());
    std::lock_guard lock(m_drawMutex);
    if (m_pending.empty()) return;
    std::vector<DrawCommand> pending;
    pending.swap(m_pending);  // a failing call drops the rest, as a failed EndDraw does
    const auto target = held();
    for (const DrawCommand& c : pending) {
        if (c.image) gfx::render::drawImage(*target, *c.image, c.clip, c.opacity, c.mode, c.options, c.offset);
        else gfx::render::clearBitmap(*target, c.color, c.clip);
    }
}

}  // namespace Microsoft::Graphics::Canvas::implementation
