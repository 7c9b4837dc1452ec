#pragma once
// A bitmap in memory for Windows Runtime code: a WIC bitmap wrapped without copying, whose pixels
// are reached through LockBuffer. Agile; Close drops the pixels, after which every member fails
// with RO_E_CLOSED.
#include <mutex>

#include "platform/imaging/SoftwareBitmapNative.h"
#include "platform/imaging/Windows.Graphics.Imaging.g.h"

namespace Windows::Graphics::Imaging::implementation {

class SoftwareBitmap : public SoftwareBitmapT<SoftwareBitmap, ISoftwareBitmapNative> {
public:
    // E_INVALIDARG for a null bitmap; WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT for a WIC format that has
    // no BitmapPixelFormat.
    static Imaging::SoftwareBitmap CreateFromWicBitmap(IWICBitmap* bitmap, bool readOnly);

    SoftwareBitmap(rt::com_ptr<IWICBitmap> bitmap, Imaging::BitmapPixelFormat format, Imaging::BitmapAlphaMode alpha,
                   UINT width, UINT height, bool readOnly);

    Imaging::BitmapPixelFormat BitmapPixelFormat() const;
    Imaging::BitmapAlphaMode BitmapAlphaMode() const;
    std::int32_t PixelWidth() const;
    std::int32_t PixelHeight() const;
    bool IsReadOnly() const;
    double DpiX() const;
    void DpiX(double value);
    double DpiY() const;
    void DpiY(double value);
    // E_ACCESSDENIED for a write lock on a read-only bitmap; WINCODEC_ERR_ALREADYLOCKED while a
    // conflicting lock is held.
    Imaging::BitmapBuffer LockBuffer(Imaging::BitmapBufferAccessMode mode);
    void Close();

    HRESULT GetData(const rt::guid& riid, void** ppv) noexcept override;

private:
    // Runs f under the lock; RO_E_CLOSED once closed.
    template <typename F>
    auto whileOpen(F f) const {
        std::lock_guard guard(m_lock);
        if (!m_bitmap) rt::throw_hresult(RO_E_CLOSED);
        return f();
    }

    mutable std::mutex m_lock;
    rt::com_ptr<IWICBitmap> m_bitmap;
    const Imaging::BitmapPixelFormat m_format;
    const Imaging::BitmapAlphaMode m_alpha;
    const UINT m_width, m_height;
    const bool m_readOnly;
    double m_dpiX = 96.0, m_dpiY = 96.0;
};

}  // namespace Windows::Graphics::Imaging::implementation
