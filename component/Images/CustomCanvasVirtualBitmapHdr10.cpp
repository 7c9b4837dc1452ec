/*
 * Relabels an HDR10 source as plain 10-bit RGB, so that a format converter treats its values as
 * ordinary numbers. Every other call is forwarded to the wrapped source.
 */
#include "component/Images/CustomCanvasVirtualBitmapHdr10.h"

#include "platform/imaging/PixelFormats.h"
#include "platform/runtime/error.h"
#include "platform/runtime/implements.h"

namespace OrvinellComponent::Images::implementation {
namespace {

// Holds a reference to the source, which therefore lives as long as the wrapper.
class Hdr10CodeValues : public rt::implements<Hdr10CodeValues, IWICBitmapSource> {
public:
    explicit Hdr10CodeValues(IWICBitmapSource* source) : m_source(source) {}

    HRESULT GetSize(UINT* width, UINT* height) noexcept override { return m_source->GetSize(width, height); }
    // The one answer that differs from the source's. Both formats pack a pixel into 32 bits, so
    // CopyPixels can pass strides and bytes through unchanged.
    HRESULT GetPixelFormat(WICPixelFormatGUID* format) noexcept override {
        if (!format) return E_INVALIDARG;
        *format = GUID_WICPixelFormat32bppR10G10B10A2;
        return S_OK;
    }
    HRESULT GetResolution(double* dpiX, double* dpiY) noexcept override { return m_source->GetResolution(dpiX, dpiY); }
    HRESULT CopyPalette(IWICPalette* palette) noexcept override { return m_source->CopyPalette(palette); }
    HRESULT CopyPixels(const WICRect* rect, UINT stride, UINT bufferSize, BYTE* buffer) noexcept override {
        return m_source->CopyPixels(rect, stride, bufferSize, buffer);
    }

private:
    rt::com_ptr<IWICBitmapSource> m_source;
};

}  // namespace

rt::com_ptr<IWICBitmapSource> Hdr10AsCodeValues(IWICBitmapSource* source) {
    rt::check_pointer(source);
    return rt::make_self<Hdr10CodeValues>(source);
}

}  // namespace OrvinellComponent::Images::implementation
