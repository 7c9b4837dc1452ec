#pragma once
// A bitmap in memory. Rows are DWORD-aligned. Any number of read locks, or one write lock, may be
// held at a time; pixels copied out while a write lock is held fail as already locked. A bitmap
// made with cache-on-demand copies its source on first access.
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/imaging/wicapi/IWICBitmap.h"
#include "platform/runtime/implements.h"
#include "platform/runtime/large_buffer.h"

namespace imaging::wic {

class Bitmap : public rt::implements<Bitmap, IWICBitmap> {
public:
    Bitmap(UINT width, UINT height, const rt::guid& format, UINT bitsPerPixel, UINT stride, rt::large_buffer pixels);

    // Zeroed pixels. E_INVALIDARG for a zero size, WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT for a format
    // a bitmap cannot hold, E_OUTOFMEMORY for a size that cannot be allocated.
    [[nodiscard]] static HRESULT create(UINT width, UINT height, const rt::guid& format,
                                        rt::com_ptr<Bitmap>& out) noexcept;
    // rect null: the whole source.
    [[nodiscard]] static HRESULT createFromSource(IWICBitmapSource* source, WICBitmapCreateCacheOption option,
                                                  const WICRect* rect, rt::com_ptr<Bitmap>& out) noexcept;
    [[nodiscard]] static HRESULT createFromMemory(UINT width, UINT height, const rt::guid& format, UINT stride,
                                                  UINT bufferSize, const BYTE* buffer,
                                                  rt::com_ptr<Bitmap>& out) noexcept;

    HRESULT GetSize(UINT* width, UINT* height) noexcept override;
    HRESULT GetPixelFormat(WICPixelFormatGUID* format) noexcept override;
    HRESULT GetResolution(double* dpiX, double* dpiY) noexcept override;
    HRESULT CopyPalette(IWICPalette* palette) noexcept override;
    HRESULT CopyPixels(const WICRect* rect, UINT stride, UINT bufferSize, BYTE* buffer) noexcept override;
    HRESULT Lock(const WICRect* rect, DWORD flags, IWICBitmapLock** lock) noexcept override;
    HRESULT SetPalette(IWICPalette* palette) noexcept override;
    HRESULT SetResolution(double dpiX, double dpiY) noexcept override;

    void unlock(bool write) noexcept;

private:
    // Copies the on-demand source in, once; called with m_lock held.
    [[nodiscard]] HRESULT materialize() noexcept;

    std::mutex m_lock;
    const UINT m_width, m_height;
    const rt::guid m_format;
    const UINT m_bitsPerPixel;
    const UINT m_stride;
    const rt::large_buffer m_pixels;
    std::optional<std::vector<WICColor>> m_palette;
    double m_dpiX = 96.0, m_dpiY = 96.0;
    int m_readers = 0;
    bool m_writer = false;
    rt::com_ptr<IWICBitmapSource> m_pending;  // the source still to copy, for cache on demand
    WICRect m_pendingRect{};
};

}  // namespace imaging::wic
