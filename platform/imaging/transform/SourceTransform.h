#pragma once
// What the pixel-pulling transforms share: the source they were initialised with, their output
// size and format, the not-initialised and argument rules of the bitmap-source methods, and one
// lock that orders Initialize against the reads.
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/imaging/PixelFormats.h"
#include "platform/imaging/wic/PixelCopy.h"
#include "platform/imaging/wicapi/IWICBitmapSource.h"
#include "platform/runtime/com_ptr.h"
#include "platform/runtime/error.h"
#include "platform/runtime/implements.h"

namespace imaging::transform {

// D implements copy(const WICRect& rect, UINT stride, BYTE* buffer), called under the lock with
// a resolved, non-empty rectangle. It may also implement copyUnlocked with the same arguments,
// tried first outside the lock for copies that read only what Initialize fixed (so tiles drawn
// on all cores copy at once); it answers S_FALSE when the copy needs the lock after all.
template <typename D, typename... I>
class SourceTransform : public rt::implements<D, I...> {
public:
    HRESULT GetSize(UINT* width, UINT* height) noexcept override {
        std::lock_guard lock(m_lock);
        if (!m_source) return WINCODEC_ERR_NOTINITIALIZED;
        if (!width || !height) return E_INVALIDARG;
        *width = m_width;
        *height = m_height;
        return S_OK;
    }

    HRESULT GetPixelFormat(WICPixelFormatGUID* format) noexcept override {
        std::lock_guard lock(m_lock);
        if (!m_source) return WINCODEC_ERR_NOTINITIALIZED;
        if (!format) return E_INVALIDARG;
        *format = m_format->guid;
        return S_OK;
    }

    HRESULT GetResolution(double* dpiX, double* dpiY) noexcept override {
        std::lock_guard lock(m_lock);
        if (!m_source) return WINCODEC_ERR_NOTINITIALIZED;
        if (!dpiX || !dpiY) return E_INVALIDARG;
        const HRESULT hr = m_source->GetResolution(dpiX, dpiY);
        if (hr >= 0 && m_swapResolution) std::swap(*dpiX, *dpiY);
        return hr;
    }

    // The output keeps the source's palette only when it keeps the source's indexed format.
    HRESULT CopyPalette(IWICPalette* palette) noexcept override {
        std::lock_guard lock(m_lock);
        if (!m_source) return WINCODEC_ERR_NOTINITIALIZED;
        if (!palette) return E_INVALIDARG;
        if (m_format->colorModel != ColorModel::Indexed) return WINCODEC_ERR_PALETTEUNAVAILABLE;
        return m_source->CopyPalette(palette);
    }

    HRESULT CopyPixels(const WICRect* rect, UINT stride, UINT bufferSize, BYTE* buffer) noexcept override {
        std::unique_lock lock(m_lock);
        if (!m_source) return WINCODEC_ERR_NOTINITIALIZED;
        WICRect resolved{};
        // The platform's argument rules, shared with the decoders and bitmaps.
        const HRESULT hr = wic::checkCopyRequest(m_width, m_height, m_format->bitsPerPixel, rect, stride, bufferSize,
                                                 buffer, resolved);
        if (hr < 0 || resolved.Width == 0 || resolved.Height == 0) return hr;
        D& self = *static_cast<D*>(this);
        if constexpr (requires { self.copyUnlocked(resolved, stride, buffer); }) {
            lock.unlock();
            const HRESULT unlocked = self.copyUnlocked(resolved, stride, buffer);
            if (unlocked != S_FALSE) return unlocked;
            lock.lock();
        }
        return rt::impl::boundary([&] { rt::check_hresult(self.copy(resolved, stride, buffer)); });
    }

protected:
    // Reads the source's size and format; E_INVALIDARG for a null source, WINCODEC_ERR_WRONGSTATE
    // when already initialised, WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT for a format outside the
    // catalogue.
    [[nodiscard]] HRESULT readSource(IWICBitmapSource* source, UINT& width, UINT& height,
                                     const PixelFormatFacts*& format) const noexcept {
        if (!source) return E_INVALIDARG;
        if (m_source) return WINCODEC_ERR_WRONGSTATE;
        HRESULT hr = source->GetSize(&width, &height);
        if (hr < 0) return hr;
        WICPixelFormatGUID guid{};
        hr = source->GetPixelFormat(&guid);
        if (hr < 0) return hr;
        format = FindPixelFormat(guid);
        return format ? S_OK : WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT;
    }

    // Completes initialisation: from here on the methods answer.
    void commit(IWICBitmapSource* source, UINT width, UINT height, const PixelFormatFacts& format,
                bool swapResolution = false) {
        m_source = rt::com_ptr<IWICBitmapSource>(source);
        m_width = width;
        m_height = height;
        m_format = &format;
        m_swapResolution = swapResolution;
    }

    std::mutex m_lock;
    rt::com_ptr<IWICBitmapSource> m_source;
    UINT m_width = 0;
    UINT m_height = 0;
    const PixelFormatFacts* m_format = nullptr;
    bool m_swapResolution = false;
};

// Copies pixel from of row src to pixel to of row dst, any bit depth (sub-byte pixels fill bytes
// from the most significant bits; dst's sub-byte row must start cleared).
inline void CopyPixel(const std::uint8_t* src, std::uint64_t from, std::uint8_t* dst, std::uint64_t to,
                      std::uint32_t bits) noexcept {
    if (bits >= 8) {
        std::memcpy(dst + bits / 8 * to, src + bits / 8 * from, bits / 8);
        return;
    }
    const std::uint64_t a = from * bits, b = to * bits;
    const std::uint32_t value = (src[a / 8] >> (8 - bits - a % 8)) & ((1u << bits) - 1);
    dst[b / 8] = static_cast<std::uint8_t>(dst[b / 8] | (value << (8 - bits - b % 8)));
}

// Reads rows [y, y + rows) of columns [x, x + width) of a source into a tightly packed buffer.
[[nodiscard]] HRESULT ReadSourceRows(IWICBitmapSource* source, const PixelFormatFacts& format, INT x, INT width, INT y,
                                     INT rows, std::vector<std::uint8_t>& buffer, UINT& stride);

}  // namespace imaging::transform
