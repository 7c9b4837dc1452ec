#pragma once
// The native objects behind a CanvasDevice: the DXGI/Direct3D device, which knows whether it has
// been removed, the Direct2D device with the device's profile, and its device contexts.
#include <atomic>

#include "platform/graphics/Direct2D.h"
#include "platform/graphics/Direct3D11.h"
#include "platform/graphics/DeviceProfile.h"
#include "platform/runtime/implements.h"

namespace graphics {

class DxgiDevice : public rt::implements<DxgiDevice, IDXGIDevice, ID3D11Device> {
public:
    HRESULT GetDeviceRemovedReason() noexcept override { return m_removedReason.load(std::memory_order_acquire); }
    void MarkRemoved(HRESULT reason) noexcept { m_removedReason.store(reason, std::memory_order_release); }

private:
    std::atomic<HRESULT> m_removedReason{S_OK};
};

class D2DDevice : public rt::implements<D2DDevice, ID2D1Device2> {
public:
    D2DDevice(const DeviceProfile& profile, bool software);

    HRESULT CreateDeviceContext(D2D1_DEVICE_CONTEXT_OPTIONS options, ID2D1DeviceContext** deviceContext) noexcept override;
    HRESULT GetDxgiDevice(IDXGIDevice** dxgiDevice) noexcept override;

    const DeviceProfile& Profile() const noexcept { return m_profile; }
    DxgiDevice& Dxgi() const noexcept { return *m_dxgi; }
    bool IsSoftware() const noexcept { return m_software; }

private:
    const DeviceProfile m_profile;
    const rt::com_ptr<DxgiDevice> m_dxgi;
    const bool m_software;
};

class D2DDeviceContext : public rt::implements<D2DDeviceContext, ID2D1DeviceContext> {
public:
    explicit D2DDeviceContext(rt::com_ptr<D2DDevice> device) : m_device(std::move(device)) {}

    void GetDevice(ID2D1Device** device) noexcept override;

private:
    const rt::com_ptr<D2DDevice> m_device;
};

}  // namespace graphics
