#include "platform/graphics/CanvasSwapChain.h"

#include <cmath>

namespace Microsoft::Graphics::Canvas::implementation {
namespace {

using ::Windows::Graphics::DirectX::DirectXPixelFormat;

Canvas::CanvasDevice device_of(const ICanvasResourceCreator& resourceCreator) {
    if (!resourceCreator) rt::throw_hresult(E_INVALIDARG);
    auto device = resourceCreator.Device();
    if (!device) rt::throw_hresult(E_INVALIDARG);
    return device;
}

std::uint32_t pixels(float dips, float dpi) {
    if (!std::isfinite(dips) || dips < 0) rt::throw_hresult(E_INVALIDARG);
    const double value = std::round(static_cast<double>(dips) * dpi / 96.0);
    if (value > 16384) rt::throw_hresult(E_INVALIDARG);
    return std::max<std::uint32_t>(1, static_cast<std::uint32_t>(value));
}

float checked_dpi(float dpi) {
    if (!std::isfinite(dpi) || dpi <= 0) rt::throw_hresult(E_INVALIDARG);
    return dpi;
}

}  // namespace

CanvasSwapChain::CanvasSwapChain(const ICanvasResourceCreator& resourceCreator, float width, float height, float dpi)
    : CanvasSwapChain(resourceCreator, width, height, dpi, DirectXPixelFormat::B8G8R8A8UIntNormalized, 2,
                      CanvasAlphaMode::Premultiplied) {}

CanvasSwapChain::CanvasSwapChain(const ICanvasResourceCreator& resourceCreator, float width, float height, float dpi,
                                 DirectXPixelFormat format, std::int32_t bufferCount, CanvasAlphaMode alphaMode)
    : m_device(device_of(resourceCreator)),
      m_size{width, height},
      m_dpi(checked_dpi(dpi)),
      m_format(format),
      m_bufferCount(bufferCount),
      m_alphaMode(alphaMode) {
    if (graphics::BytesPerPixel(format) == 0 || bufferCount < 1 || bufferCount > 16) rt::throw_hresult(E_INVALIDARG);
    if (static_cast<std::uint32_t>(alphaMode) > static_cast<std::uint32_t>(CanvasAlphaMode::Ignore))
        rt::throw_hresult(E_INVALIDARG);
    // Win2D's alpha modes are DXGI's, one up (DXGI's 0 is unspecified).
    const auto dxgiAlpha = static_cast<graphics::DXGI_ALPHA_MODE>(static_cast<std::uint32_t>(alphaMode) + 1);
    m_native = rt::make_self<graphics::DxgiSwapChain>(pixels(width, m_dpi), pixels(height, m_dpi), format,
                                                      static_cast<std::uint32_t>(bufferCount), dxgiAlpha);
}

HRESULT CanvasSwapChain::GetNativeResource(graphics::ABICanvasDevice*, float, const rt::guid& iid,
                                           void** resource) noexcept {
    if (!resource) return E_POINTER;
    *resource = nullptr;
    return static_cast<graphics::IDXGISwapChain1*>(m_native.get())->QueryInterface(iid, resource);
}

}  // namespace Microsoft::Graphics::Canvas::implementation
