#include "component/Win2DCore/DeviceContextPool.h"

#include "platform/threading/processor_count.h"

namespace OrvinellComponent::Win2DCore {

DeviceContextPool::DeviceContextPool(rt::com_ptr<graphics::ID2D1Device1> device) : m_device(std::move(device)) {}

rt::com_ptr<graphics::ID2D1DeviceContext> DeviceContextPool::TakeDeviceContext() {
    rt::com_ptr<graphics::ID2D1Device1> device;
    {
        std::lock_guard guard(m_lock);
        if (!m_device) rt::throw_hresult(E_ILLEGAL_METHOD_CALL);
        if (!m_contexts.empty()) {
            auto context = std::move(m_contexts.back());
            m_contexts.pop_back();
            return context;
        }
        device = m_device;
    }
    rt::com_ptr<graphics::ID2D1DeviceContext> context;
    rt::check_hresult(device->CreateDeviceContext(graphics::D2D1_DEVICE_CONTEXT_OPTIONS::NONE, context.put()));
    return context;
}

void DeviceContextPool::ReturnDeviceContext(const rt::com_ptr<graphics::ID2D1DeviceContext>& context) {
    const std::size_t limit = Limit();
    std::lock_guard guard(m_lock);
    if (m_device && context && m_contexts.size() < limit) m_contexts.push_back(context);
}

void DeviceContextPool::Empty() {
    rt::com_ptr<graphics::ID2D1Device1> device;
    std::vector<rt::com_ptr<graphics::ID2D1DeviceContext>> contexts;
    std::lock_guard guard(m_lock);
    device = std::exchange(m_device, nullptr);
    contexts.swap(m_contexts);
}

std::size_t DeviceContextPool::Limit() {
    static const std::size_t limit = rt::processor_count();
    return limit;
}

std::size_t DeviceContextPool::IdleCount() const {
    std::lock_guard guard(m_lock);
    return m_contexts.size();
}

}  // namespace OrvinellComponent::Win2DCore
