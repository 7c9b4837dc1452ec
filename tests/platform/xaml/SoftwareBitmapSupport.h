#pragma once
// WIC bitmaps of known pixels and software bitmaps over them, for the tests of this directory.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/imaging/PixelFormats.h"
#include "platform/imaging/SoftwareBitmapNative.h"
#include "platform/imaging/Windows.Graphics.Imaging.g.h"
#include "platform/imaging/wicapi/IWICImagingFactory.h"
#include "platform/runtime/error.h"
#include "tests/support/HresultOf.h"

namespace software_bitmap_support {

// width x height pixels whose bytes count up from 0, in the given format.
inline rt::com_ptr<IWICBitmap> CountingBitmap(UINT width, UINT height, const rt::guid& format = GUID_WICPixelFormat32bppPBGRA,
                                              UINT bytesPerPixel = 4) {
    rt::com_ptr<IWICImagingFactory> factory;
    EXPECT_EQ(CoCreateInstance(CLSID_WICImagingFactory2, nullptr, CLSCTX_INPROC_SERVER, IWICImagingFactory::iid,
                               factory.put_void()),
              S_OK);
    const UINT stride = width * bytesPerPixel;
    std::vector<BYTE> bytes(std::size_t{stride} * height);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<BYTE>(i);
    rt::com_ptr<IWICBitmap> bitmap;
    EXPECT_EQ(factory->CreateBitmapFromMemory(width, height, format, stride, static_cast<UINT>(bytes.size()), bytes.data(),
                                              bitmap.put()),
              S_OK);
    return bitmap;
}

inline rt::com_ptr<ISoftwareBitmapNativeFactory> NativeFactory() {
    rt::com_ptr<ISoftwareBitmapNativeFactory> factory;
    EXPECT_EQ(CoCreateInstance(CLSID_SoftwareBitmapNativeFactory, nullptr, CLSCTX_INPROC_SERVER,
                               ISoftwareBitmapNativeFactory::iid, factory.put_void()),
              S_OK);
    return factory;
}

inline Windows::Graphics::Imaging::SoftwareBitmap Wrap(IWICBitmap* bitmap, bool readOnly = false) {
    void* made = nullptr;
    rt::check_hresult(NativeFactory()->CreateFromWICBitmap(
        bitmap, readOnly ? TRUE : FALSE, rt::guid_of<Windows::Graphics::Imaging::ISoftwareBitmap>(), &made));
    return Windows::Graphics::Imaging::SoftwareBitmap(made, rt::take_ownership);
}

}  // namespace software_bitmap_support
