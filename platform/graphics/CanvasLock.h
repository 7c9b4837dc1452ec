#pragma once
// Holds a device's lock from creation until Close (or the last release).
#include "platform/graphics/CanvasDevice.h"

namespace Microsoft::Graphics::Canvas::implementation {

class CanvasLock : public CanvasLockT<CanvasLock> {
public:
    explicit CanvasLock(rt::com_ptr<CanvasDevice> device);
    ~CanvasLock();

    void Close();

private:
    std::mutex m_closing;
    rt::com_ptr<CanvasDevice> m_device;  // null once closed
};

}  // namespace Microsoft::Graphics::Canvas::implementation
