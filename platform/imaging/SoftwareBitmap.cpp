/*
 * Wraps a WIC bitmap as a Windows Runtime SoftwareBitmap and supplies the native factory that
 * creates such wrappers. Creation reads the format, size and resolution once and matches the
 * format against a fixed table; the accessors then answer from these stored values. The held WIC
 * pointer doubles as the open flag: Close empties it, and the other members test it under the same
 * mutex before doing their work.
 */
#include "platform/imaging/SoftwareBitmap.h"

#include <array>

#include "platform/imaging/BitmapBuffer.h"
#include "platform/imaging/PixelFormats.h"

namespace Windows::Graphics::Imaging::implementation {
namespace {

// Ties a WIC GUID to the two values that together describe it in the Windows Runtime. One pixel
// format can appear in several rows that differ only in alpha mode, as Bgra8 does.
struct FormatPair {
    const rt::guid* wic;
    Imaging::BitmapPixelFormat format;
    Imaging::BitmapAlphaMode alpha;
};

// The WIC formats a software bitmap can stand for.
const std::array<FormatPair, 9> kFormats{{
    {&GUID_WICPixelFormat32bppPBGRA, BitmapPixelFormat::Bgra8, BitmapAlphaMode::Premultiplied},
    {&GUID_WICPixelFormat32bppBGRA, BitmapPixelFormat::Bgra8, BitmapAlphaMode::Straight},
    {&GUID_WICPixelFormat32bppBGR, BitmapPixelFormat::Bgra8, BitmapAlphaMode::Ignore},
    {&GUID_WICPixelFormat32bppPRGBA, BitmapPixelFormat::Rgba8, BitmapAlphaMode::Premultiplied},
    {&GUID_WICPixelFormat32bppRGBA, BitmapPixelFormat::Rgba8, BitmapAlphaMode::Straight},
    {&GUID_WICPixelFormat64bppPRGBA, BitmapPixelFormat::Rgba16, BitmapAlphaMode::Premultiplied},
    {&GUID_WICPixelFormat64bppRGBA, BitmapPixelFormat::Rgba16, BitmapAlphaMode::Straight},
    {&GUID_WICPixelFormat8bppGray, BitmapPixelFormat::Gray8, BitmapAlphaMode::Ignore},
    {&GUID_WICPixelFormat16bppGray, BitmapPixelFormat::Gray16, BitmapAlphaMode::Ignore},
}};

class NativeFactory : public rt::implements<NativeFactory, ISoftwareBitmapNativeFactory> {
public:
    HRESULT CreateFromWICBitmap(IWICBitmap* data, BOOL forceReadOnly, const rt::guid& riid, void** ppv) noexcept override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        // Creation reports failure by throwing, while this method is noexcept and returns an
        // HRESULT, so the work runs inside boundary.
        return rt::impl::boundary([&] {
            const auto bitmap = SoftwareBitmap::CreateFromWicBitmap(data, forceReadOnly != FALSE);
            rt::check_hresult(bitmap.abi()->QueryInterface(riid, ppv));
        });
    }
    HRESULT CreateFromMF2DBuffer2(IMF2DBuffer2*, const rt::guid&, UINT, UINT, BOOL, const MFVideoArea*, const rt::guid&,
                                  void** ppv) noexcept override {
        // The output is cleared even though the call is refused, so the caller never sees a stale
        // pointer.
        if (ppv) *ppv = nullptr;
        return E_NOTIMPL;
    }
};

}  // namespace

Imaging::SoftwareBitmap SoftwareBitmap::CreateFromWicBitmap(IWICBitmap* bitmap, bool readOnly) {
    if (!bitmap) rt::throw_hresult(E_INVALIDARG);
    WICPixelFormatGUID wic{};
    rt::check_hresult(bitmap->GetPixelFormat(&wic));
    UINT width = 0, height = 0;
    rt::check_hresult(bitmap->GetSize(&width, &height));
    // Placeholders only: a successful GetResolution overwrites them, and a failed one throws.
    double dpiX = 96.0, dpiY = 96.0;
    rt::check_hresult(bitmap->GetResolution(&dpiX, &dpiY));
    for (const auto& pair : kFormats) {
        if (*pair.wic != wic) continue;
        auto made = rt::make_self<SoftwareBitmap>(rt::com_ptr<IWICBitmap>(bitmap), pair.format, pair.alpha, width, height,
                                                  readOnly);
        // The resolution is not a constructor argument, so it is set here, before the object is
        // handed out and can be used by another thread.
        made->m_dpiX = dpiX;
        made->m_dpiY = dpiY;
        return rt::as_projected<Imaging::SoftwareBitmap>(made);
    }
    // Reached when no row matched, for example for 24bppBGR; nothing is converted to a supported
    // format.
    rt::throw_hresult(WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT);
}

SoftwareBitmap::SoftwareBitmap(rt::com_ptr<IWICBitmap> bitmap, Imaging::BitmapPixelFormat format,
                               Imaging::BitmapAlphaMode alpha, UINT width, UINT height, bool readOnly)
    : m_bitmap(std::move(bitmap)), m_format(format), m_alpha(alpha), m_width(width), m_height(height), m_readOnly(readOnly) {}

Imaging::BitmapPixelFormat SoftwareBitmap::BitmapPixelFormat() const {
    // The field is const, so the lock is not for its value but for the check that the bitmap is
    // still open. The other getters of const fields work the same way.
    return whileOpen([&] { return m_format; });
}
Imaging::BitmapAlphaMode SoftwareBitmap::BitmapAlphaMode() const {
    return whileOpen([&] { return m_alpha; });
}
std::int32_t SoftwareBitmap::PixelWidth() const {
    return whileOpen([&] { return static_cast<std::int32_t>(m_width); });
}
std::int32_t SoftwareBitmap::PixelHeight() const {
    return whileOpen([&] { return static_cast<std::int32_t>(m_height); });
}
bool SoftwareBitmap::IsReadOnly() const {
    return whileOpen([&] { return m_readOnly; });
}
double SoftwareBitmap::DpiX() const {
    return whileOpen([&] { return m_dpiX; });
}
void SoftwareBitmap::DpiX(double value) {
    // Changes only the wrapper's copy; the resolution of the WIC bitmap stays as it was.
    whileOpen([&] { m_dpiX = value; });
}
double SoftwareBitmap::DpiY() const {
    return whileOpen([&] { return m_dpiY; });
}
void SoftwareBitmap::DpiY(double value) {
    whileOpen([&] { m_dpiY = value; });
}

Imaging::BitmapBuffer SoftwareBitmap::LockBuffer(Imaging::BitmapBufferAccessMode mode) {
    // Takes a second reference under the mutex, so a Close on another thread cannot free the
    // bitmap while Lock runs below without the mutex. A closed bitmap fails here, before the
    // read-only check.
    const auto bitmap = whileOpen([&] { return m_bitmap; });
    // Any mode other than Read counts as writing, and a write lock also asks for read access.
    const bool write = mode != BitmapBufferAccessMode::Read;
    if (write && m_readOnly) rt::throw_hresult(E_ACCESSDENIED, u"The software bitmap is read-only.");
    rt::com_ptr<IWICBitmapLock> lock;
    // The null rectangle locks the whole bitmap.
    rt::check_hresult(bitmap->Lock(nullptr, write ? WICBitmapLockRead | WICBitmapLockWrite : WICBitmapLockRead, lock.put()));
    return rt::make<BitmapBuffer>(std::move(lock));
}

void SoftwareBitmap::Close() {
    // Declared before the guard so that it is destroyed after it: the reference is released once
    // the mutex is free. A second Close moves an empty pointer and does nothing.
    rt::com_ptr<IWICBitmap> released;
    std::lock_guard guard(m_lock);
    released = std::move(m_bitmap);
}

HRESULT SoftwareBitmap::GetData(const rt::guid& riid, void** ppv) noexcept {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // Repeats the check of whileOpen by hand, since that one throws and this method must return a
    // code. The read-only flag is not consulted.
    std::lock_guard guard(m_lock);
    if (!m_bitmap) return RO_E_CLOSED;
    return m_bitmap->QueryInterface(riid, ppv);
}

}  // namespace Windows::Graphics::Imaging::implementation

namespace imaging {

HRESULT CreateSoftwareBitmapNativeFactory(const rt::guid& iid, void** object) noexcept {
    if (!object) return E_POINTER;
    *object = nullptr;
    return rt::impl::boundary([&] {
        const auto factory = rt::make_self<Windows::Graphics::Imaging::implementation::NativeFactory>();
        // The query takes the caller's own reference, so the factory outlives the local one
        // dropped on return.
        rt::check_hresult(factory->QueryInterface(iid, object));
    });
}

}  // namespace imaging
