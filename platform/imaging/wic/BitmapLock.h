#pragma once
// A locked rectangle of a bitmap; the lock ends when the last reference goes.
#include "platform/imaging/wic/Bitmap.h"
#include "platform/imaging/wicapi/OutParam.h"

namespace imaging::wic {

class BitmapLock : public rt::implements<BitmapLock, IWICBitmapLock> {
public:
    BitmapLock(rt::com_ptr<Bitmap> owner, bool write, UINT width, UINT height, UINT stride, BYTE* data, UINT size,
               const rt::guid& format)
        : m_owner(std::move(owner)), m_write(write), m_width(width), m_height(height), m_stride(stride), m_data(data),
          m_size(size), m_format(format) {}
    ~BitmapLock() { m_owner->unlock(m_write); }

    HRESULT GetSize(UINT* width, UINT* height) noexcept override { return give(width, height, m_width, m_height); }
    HRESULT GetStride(UINT* stride) noexcept override { return give(stride, m_stride); }
    HRESULT GetDataPointer(UINT* size, WICInProcPointer* data) noexcept override {
        if (!size || !data) return E_INVALIDARG;
        *size = m_size;
        *data = m_data;
        return S_OK;
    }
    HRESULT GetPixelFormat(WICPixelFormatGUID* format) noexcept override { return give(format, m_format); }

private:
    const rt::com_ptr<Bitmap> m_owner;
    const bool m_write;
    const UINT m_width, m_height, m_stride;
    BYTE* const m_data;
    const UINT m_size;
    const rt::guid m_format;
};

}  // namespace imaging::wic
