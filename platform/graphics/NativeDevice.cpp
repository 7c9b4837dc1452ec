#include "platform/graphics/NativeDevice.h"

namespace graphics {

D2DDevice::D2DDevice(const DeviceProfile& profile, bool software)
    : m_profile(profile), m_dxgi(rt::make_self<DxgiDevice>()), m_software(software), m_realization([] {
          static std::atomic<gfx::render::RealizationId> last{0};
          return last.fetch_add(1, std::memory_order_relaxed) + 1;
      }()) {}

HRESULT D2DDevice::CreateDeviceContext(D2D1_DEVICE_CONTEXT_OPTIONS, ID2D1DeviceContext** deviceContext) noexcept {
    if (!deviceContext) return E_POINTER;
    *deviceContext = nullptr;
    return rt::impl::boundary(
        [&] { *deviceContext = rt::make_self<D2DDeviceContext>(rt::com_ptr<D2DDevice>(this)).detach(); });
}

HRESULT D2DDevice::GetDxgiDevice(IDXGIDevice** dxgiDevice) noexcept {
    if (!dxgiDevice) return E_POINTER;
    *dxgiDevice = rt::com_ptr<IDXGIDevice>(m_dxgi.get()).detach();
    return S_OK;
}

void D2DDeviceContext::GetDevice(ID2D1Device** device) noexcept {
    if (device) *device = rt::com_ptr<ID2D1Device>(m_device.get()).detach();
}

}  // namespace graphics
