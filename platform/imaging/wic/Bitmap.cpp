#include "platform/imaging/wic/Bitmap.h"

#include <cstring>
#include <limits>
#include <new>

#include "platform/imaging/wic/BitmapLock.h"
#include "platform/imaging/wic/LayoutFormats.h"
#include "platform/imaging/wic/Palette.h"
#include "platform/imaging/wic/PixelCopy.h"
#include "platform/imaging/wicapi/OutParam.h"

namespace imaging::wic {
namespace {

struct Layout {
    UINT bitsPerPixel = 0;
    UINT stride = 0;
    std::uint64_t bytes = 0;
};

[[nodiscard]] HRESULT layoutFor(UINT width, UINT height, const rt::guid& format, Layout& out) {
    if (width == 0 || height == 0) return E_INVALIDARG;
    out.bitsPerPixel = bitsPerPixelOfFormat(format);
    if (out.bitsPerPixel == 0) return WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT;
    const std::uint64_t stride = (rowBytesOf(width, out.bitsPerPixel) + 3) & ~std::uint64_t{3};
    out.bytes = stride * height;
    // Locks report their size as 32 bits: larger bitmaps cannot be made.
    if (out.bytes > std::numeric_limits<UINT>::max()) return E_OUTOFMEMORY;
    out.stride = static_cast<UINT>(stride);
    return S_OK;
}

// Frame-sized pixels are mapped on their own: freed, they go back at once rather than staying
// in the allocating thread's malloc arena.
rt::large_buffer allocate(std::uint64_t bytes) { return rt::large_buffer(static_cast<std::size_t>(bytes)); }

[[nodiscard]] HRESULT readPalette(IWICPalette* palette, std::vector<WICColor>& colors) {
    UINT count = 0;
    HRESULT hr = palette->GetColorCount(&count);
    if (rt::failed(hr)) return hr;
    colors.assign(count, 0);
    UINT actual = 0;
    if (count) hr = palette->GetColors(count, colors.data(), &actual);
    colors.resize(actual);
    return hr;
}

}  // namespace

Bitmap::Bitmap(UINT width, UINT height, const rt::guid& format, UINT bitsPerPixel, UINT stride, rt::large_buffer pixels)
    : m_width(width),
      m_height(height),
      m_format(format),
      m_bitsPerPixel(bitsPerPixel),
      m_stride(stride),
      m_pixels(std::move(pixels)) {}

HRESULT Bitmap::create(UINT width, UINT height, const rt::guid& format, rt::com_ptr<Bitmap>& out) noexcept {
    Layout layout;
    HRESULT hr = layoutFor(width, height, format, layout);
    if (rt::failed(hr)) return hr;
    auto pixels = allocate(layout.bytes);
    if (!pixels) return E_OUTOFMEMORY;
    return rt::impl::boundary([&] {
        out = rt::make_self<Bitmap>(width, height, format, layout.bitsPerPixel, layout.stride, std::move(pixels));
    });
}

HRESULT Bitmap::createFromSource(IWICBitmapSource* source, WICBitmapCreateCacheOption option, const WICRect* rect,
                                 rt::com_ptr<Bitmap>& out) noexcept {
    if (!source) return E_INVALIDARG;
    if (option != WICBitmapNoCache && option != WICBitmapCacheOnDemand && option != WICBitmapCacheOnLoad)
        return E_INVALIDARG;
    UINT width = 0, height = 0;
    rt::guid format;
    HRESULT hr = source->GetSize(&width, &height);
    if (rt::succeeded(hr)) hr = source->GetPixelFormat(&format);
    if (rt::failed(hr)) return hr;
    WICRect area{0, 0, static_cast<INT>(width), static_cast<INT>(height)};
    if (rect) {
        if (rect->X < 0 || rect->Y < 0 || rect->Width <= 0 || rect->Height <= 0 ||
            std::uint64_t(rect->X) + std::uint64_t(rect->Width) > width ||
            std::uint64_t(rect->Y) + std::uint64_t(rect->Height) > height)
            return E_INVALIDARG;
        area = *rect;
    }
    rt::com_ptr<Bitmap> bitmap;
    hr = create(static_cast<UINT>(area.Width), static_cast<UINT>(area.Height), format, bitmap);
    if (rt::failed(hr)) return hr;
    source->GetResolution(&bitmap->m_dpiX, &bitmap->m_dpiY);
    if (isIndexedFormat(format)) {
        auto palette = rt::make_self<Palette>();
        if (rt::succeeded(source->CopyPalette(palette.get()))) bitmap->m_palette = palette->colors();
    }
    bitmap->m_pending = rt::com_ptr<IWICBitmapSource>(source);
    bitmap->m_pendingRect = area;
    // A source that never changes may be read later; the others are copied now.
    if (option != WICBitmapCacheOnDemand) {
        std::lock_guard lock(bitmap->m_lock);
        hr = bitmap->materialize();
        if (rt::failed(hr)) return hr;
    }
    out = std::move(bitmap);
    return S_OK;
}

HRESULT Bitmap::createFromMemory(UINT width, UINT height, const rt::guid& format, UINT stride, UINT bufferSize,
                                 const BYTE* buffer, rt::com_ptr<Bitmap>& out) noexcept {
    if (!buffer) return E_INVALIDARG;
    rt::com_ptr<Bitmap> bitmap;
    HRESULT hr = create(width, height, format, bitmap);
    if (rt::failed(hr)) return hr;
    const std::uint64_t row = rowBytesOf(width, bitmap->m_bitsPerPixel);
    WICRect whole;
    hr = checkCopyRequest(width, height, bitmap->m_bitsPerPixel, nullptr, stride, bufferSize, buffer, whole);
    if (rt::failed(hr)) return hr;
    for (UINT y = 0; y < height; ++y)
        std::memcpy(bitmap->m_pixels.data() + std::uint64_t(y) * bitmap->m_stride, buffer + std::uint64_t(y) * stride,
                    row);
    out = std::move(bitmap);
    return S_OK;
}

HRESULT Bitmap::materialize() noexcept {
    if (!m_pending) return S_OK;
    const HRESULT hr = m_pending->CopyPixels(&m_pendingRect, m_stride,
                                             static_cast<UINT>(std::uint64_t(m_stride) * m_height), m_pixels.data());
    if (rt::succeeded(hr)) m_pending = nullptr;
    return hr;
}

HRESULT Bitmap::GetSize(UINT* width, UINT* height) noexcept { return give(width, height, m_width, m_height); }

HRESULT Bitmap::GetPixelFormat(WICPixelFormatGUID* format) noexcept { return give(format, m_format); }

HRESULT Bitmap::GetResolution(double* dpiX, double* dpiY) noexcept {
    if (!dpiX || !dpiY) return E_INVALIDARG;
    std::lock_guard lock(m_lock);
    *dpiX = m_dpiX;
    *dpiY = m_dpiY;
    return S_OK;
}

HRESULT Bitmap::SetResolution(double dpiX, double dpiY) noexcept {
    if (!(dpiX > 0) || !(dpiY > 0)) return E_INVALIDARG;
    std::lock_guard lock(m_lock);
    m_dpiX = dpiX;
    m_dpiY = dpiY;
    return S_OK;
}

HRESULT Bitmap::CopyPalette(IWICPalette* palette) noexcept {
    if (!palette) return E_INVALIDARG;
    std::vector<WICColor> colors;
    {
        std::lock_guard lock(m_lock);
        if (!m_palette) return WINCODEC_ERR_PALETTEUNAVAILABLE;
        colors = *m_palette;
    }
    return palette->InitializeCustom(colors.data(), static_cast<UINT>(colors.size()));
}

HRESULT Bitmap::SetPalette(IWICPalette* palette) noexcept {
    if (!palette) return E_INVALIDARG;
    std::vector<WICColor> colors;
    const HRESULT hr = rt::impl::boundary([&] { rt::check_hresult(readPalette(palette, colors)); });
    if (rt::failed(hr)) return hr;
    std::lock_guard lock(m_lock);
    m_palette = std::move(colors);
    return S_OK;
}

HRESULT Bitmap::CopyPixels(const WICRect* rect, UINT stride, UINT bufferSize, BYTE* buffer) noexcept {
    WICRect area;
    const HRESULT hr = checkCopyRequest(m_width, m_height, m_bitsPerPixel, rect, stride, bufferSize, buffer, area);
    if (rt::failed(hr)) return hr;
    std::lock_guard lock(m_lock);
    if (m_writer) return WINCODEC_ERR_ALREADYLOCKED;
    const HRESULT loaded = materialize();
    if (rt::failed(loaded)) return loaded;
    copyRect(m_pixels.data(), m_stride, m_bitsPerPixel, area, buffer, stride);
    return S_OK;
}

HRESULT Bitmap::Lock(const WICRect* rect, DWORD flags, IWICBitmapLock** result) noexcept {
    if (!result) return E_INVALIDARG;
    *result = nullptr;
    if (!(flags & (WICBitmapLockRead | WICBitmapLockWrite)) || (flags & ~DWORD(WICBitmapLockRead | WICBitmapLockWrite)))
        return E_INVALIDARG;
    WICRect area = rect ? *rect : WICRect{0, 0, static_cast<INT>(m_width), static_cast<INT>(m_height)};
    if (area.X < 0 || area.Y < 0 || area.Width <= 0 || area.Height <= 0 ||
        std::uint64_t(area.X) + std::uint64_t(area.Width) > m_width ||
        std::uint64_t(area.Y) + std::uint64_t(area.Height) > m_height ||
        (std::uint64_t(area.X) * m_bitsPerPixel) % 8 != 0)
        return E_INVALIDARG;
    const bool write = flags & WICBitmapLockWrite;
    {
        std::lock_guard lock(m_lock);
        if (m_writer || (write && m_readers > 0)) return WINCODEC_ERR_ALREADYLOCKED;
        const HRESULT loaded = materialize();
        if (rt::failed(loaded)) return loaded;
        if (write)
            m_writer = true;
        else
            ++m_readers;
    }
    BYTE* data = m_pixels.data() + std::uint64_t(area.Y) * m_stride + std::uint64_t(area.X) * m_bitsPerPixel / 8;
    const auto size =
        static_cast<UINT>(std::uint64_t(m_stride) * (area.Height - 1) + rowBytesOf(area.Width, m_bitsPerPixel));
    const HRESULT hr = rt::impl::boundary([&] {
        auto made = rt::make_self<BitmapLock>(rt::com_ptr<Bitmap>(this), write, UINT(area.Width), UINT(area.Height),
                                              m_stride, data, size, m_format);
        *result = made.detach();
    });
    if (rt::failed(hr)) unlock(write);
    return hr;
}

void Bitmap::unlock(bool write) noexcept {
    std::lock_guard lock(m_lock);
    if (write)
        m_writer = false;
    else if (m_readers > 0)
        --m_readers;
}

}  // namespace imaging::wic
