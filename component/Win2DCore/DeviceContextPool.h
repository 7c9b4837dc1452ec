#pragma once
// The Direct2D device contexts of one device, lent out and kept for reuse (last in, first out),
// at most one idle context per hardware thread.
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/graphics/Direct2D.h"

namespace OrvinellComponent::Win2DCore {

class DeviceContextPool {
public:
    // A null device makes a pool that lends nothing.
    explicit DeviceContextPool(rt::com_ptr<graphics::ID2D1Device1> device);

    // An idle context, else a new one; E_ILLEGAL_METHOD_CALL when the pool has no device.
    rt::com_ptr<graphics::ID2D1DeviceContext> TakeDeviceContext();
    // Keeps the context for reuse if there is room; the caller still releases its reference.
    void ReturnDeviceContext(const rt::com_ptr<graphics::ID2D1DeviceContext>& context);
    // Releases the device and every idle context; later takes fail, later returns are dropped.
    void Empty();

    // max(1, hardware threads), fixed on first use.
    static std::size_t Limit();

    std::size_t IdleCount() const;

private:
    mutable std::recursive_mutex m_lock;
    rt::com_ptr<graphics::ID2D1Device1> m_device;
    std::vector<rt::com_ptr<graphics::ID2D1DeviceContext>> m_contexts;
};

// A context borrowed for one scope, returned on every path out of it.
class BorrowedDeviceContext {
public:
    explicit BorrowedDeviceContext(std::shared_ptr<DeviceContextPool> pool)
        : m_pool(std::move(pool)), m_context(m_pool->TakeDeviceContext()) {}
    ~BorrowedDeviceContext() { m_pool->ReturnDeviceContext(m_context); }
    BorrowedDeviceContext(const BorrowedDeviceContext&) = delete;
    BorrowedDeviceContext& operator=(const BorrowedDeviceContext&) = delete;

    graphics::ID2D1DeviceContext* operator->() const noexcept { return m_context.get(); }
    graphics::ID2D1DeviceContext* get() const noexcept { return m_context.get(); }

private:
    std::shared_ptr<DeviceContextPool> m_pool;
    rt::com_ptr<graphics::ID2D1DeviceContext> m_context;
};

}  // namespace OrvinellComponent::Win2DCore
