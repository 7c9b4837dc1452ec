#pragma once
// A WIC bitmap source whose pixels are computed from their position, of any size.
#include <array>
#include <atomic>

#include "platform/imaging/PixelFormats.h"
#include "platform/imaging/wicapi/IWICBitmapSource.h"
#include "platform/runtime/implements.h"

namespace canvas_test {

// 32bppPBGRA pixels computed from their position: B = x, G = y, R = x + y (mod 256), opaque.
class PatternSource : public rt::implements<PatternSource, IWICBitmapSource> {
public:
    PatternSource(UINT w, UINT h) : m_w(w), m_h(h) {}
    HRESULT GetSize(UINT* w, UINT* h) noexcept override {
        *w = m_w;
        *h = m_h;
        return S_OK;
    }
    HRESULT GetPixelFormat(WICPixelFormatGUID* f) noexcept override {
        *f = GUID_WICPixelFormat32bppPBGRA;
        return S_OK;
    }
    HRESULT GetResolution(double* x, double* y) noexcept override {
        *x = *y = 96;
        return S_OK;
    }
    HRESULT CopyPalette(IWICPalette*) noexcept override { return WINCODEC_ERR_PALETTEUNAVAILABLE; }
    HRESULT CopyPixels(const WICRect* r, UINT stride, UINT size, BYTE* buffer) noexcept override {
        if (!r || r->X < 0 || r->Y < 0 || UINT(r->X + r->Width) > m_w || UINT(r->Y + r->Height) > m_h) return E_INVALIDARG;
        if (std::size_t(stride) * r->Height > size) return E_INVALIDARG;
        for (int y = 0; y < r->Height; ++y)
            for (int x = 0; x < r->Width; ++x) {
                BYTE* p = buffer + std::size_t(y) * stride + std::size_t(x) * 4;
                const int px = r->X + x, py = r->Y + y;
                p[0] = BYTE(px);
                p[1] = BYTE(py);
                p[2] = BYTE(px + py);
                p[3] = 255;
            }
        copied += std::uint64_t(r->Width) * r->Height;
        return S_OK;
    }
    std::atomic<std::uint64_t> copied{0};

private:
    const UINT m_w, m_h;
};

// The pattern's pixel at (x, y) as B, G, R, A.
inline std::array<std::uint8_t, 4> PatternAt(int x, int y) { return {std::uint8_t(x), std::uint8_t(y), std::uint8_t(x + y), 255}; }

}  // namespace canvas_test
