#include "platform/graphics/CanvasLock.h"

namespace Microsoft::Graphics::Canvas::implementation {

CanvasLock::CanvasLock(rt::com_ptr<CanvasDevice> device) : m_device(std::move(device)) { m_device->DeviceLockObject().lock(); }

CanvasLock::~CanvasLock() { Close(); }

void CanvasLock::Close() {
    rt::com_ptr<CanvasDevice> device;
    {
        std::lock_guard guard(m_closing);
        device = std::exchange(m_device, nullptr);
    }
    if (device) device->DeviceLockObject().unlock();
}

}  // namespace Microsoft::Graphics::Canvas::implementation
