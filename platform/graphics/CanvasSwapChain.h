#pragma once
// Win2D's CanvasSwapChain without a display: back buffers in memory, reached through interop.
#include "platform/graphics/CanvasNative.h"
#include "platform/graphics/DxgiSwapChain.h"
#include "platform/graphics/Microsoft.Graphics.Canvas.g.h"

namespace Microsoft::Graphics::Canvas::implementation {

class CanvasSwapChain : public CanvasSwapChainT<CanvasSwapChain, graphics::ICanvasResourceWrapperNative> {
public:
    CanvasSwapChain(const ICanvasResourceCreator& resourceCreator, float width, float height, float dpi);
    CanvasSwapChain(const ICanvasResourceCreator& resourceCreator, float width, float height, float dpi,
                    ::Windows::Graphics::DirectX::DirectXPixelFormat format, std::int32_t bufferCount, CanvasAlphaMode alphaMode);

    Canvas::CanvasDevice Device() const { return m_device; }
    ::Windows::Foundation::Size Size() const { return m_size; }
    float Dpi() const { return m_dpi; }
    ::Windows::Graphics::DirectX::DirectXPixelFormat Format() const { return m_format; }
    std::int32_t BufferCount() const { return m_bufferCount; }
    CanvasAlphaMode AlphaMode() const { return m_alphaMode; }

    HRESULT GetNativeResource(graphics::ABICanvasDevice* device, float dpi, const rt::guid& iid, void** resource) noexcept override;

    graphics::DxgiSwapChain& Native() noexcept { return *m_native; }

private:
    const Canvas::CanvasDevice m_device;
    const ::Windows::Foundation::Size m_size;
    const float m_dpi;
    const ::Windows::Graphics::DirectX::DirectXPixelFormat m_format;
    const std::int32_t m_bufferCount;
    const CanvasAlphaMode m_alphaMode;
    rt::com_ptr<graphics::DxgiSwapChain> m_native;
};

}  // namespace Microsoft::Graphics::Canvas::implementation
