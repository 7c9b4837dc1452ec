/*
 * Builds factory objects in memory and reads sources back as plain bytes, so that a test can state
 * its pixels as literals. Each helper asks factory() for a new factory. bitmap() and readAll()
 * compute the row length in the same way, so bytes put in by one come back in the same layout from
 * the other. A failed call is recorded as a test failure, but the helper does not stop the test.
 */
#pragma once
// Bitmaps in memory and whole-image reads through the imaging factory, as the component uses them.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/imaging/PixelFormats.h"
#include "platform/imaging/wicapi/IWICImagingFactory.h"
#include "platform/runtime/com_ptr.h"

namespace transform_test {

using Bytes = std::vector<std::uint8_t>;

inline rt::com_ptr<IWICImagingFactory> factory() {
    rt::com_ptr<IWICImagingFactory> f;
    EXPECT_EQ(CoCreateInstance(CLSID_WICImagingFactory2, nullptr, CLSCTX_INPROC_SERVER, IWICImagingFactory::iid, f.put_void()), S_OK);
    return f;
}

// A bitmap of tightly packed rows.
inline rt::com_ptr<IWICBitmap> bitmap(UINT width, UINT height, const rt::guid& format, Bytes pixels,
                                      const std::vector<WICColor>& palette = {}) {
    // Rounds the row up to whole bytes: 5 pixels of 4 bits give (20 + 7) / 8 = 3. The sum is done
    // in 64 bits so a large width cannot wrap. The format must be in the catalogue.
    const UINT stride = static_cast<UINT>((std::uint64_t{width} * imaging::FindPixelFormat(format)->bitsPerPixel + 7) / 8);
    rt::com_ptr<IWICBitmap> b;
    EXPECT_EQ(factory()->CreateBitmapFromMemory(width, height, format, stride, static_cast<UINT>(pixels.size()),
                                                pixels.data(), b.put()),
              S_OK);
    if (b && !palette.empty()) {
        rt::com_ptr<IWICPalette> p;
        EXPECT_EQ(factory()->CreatePalette(p.put()), S_OK);
        EXPECT_EQ(p->InitializeCustom(palette.data(), static_cast<UINT>(palette.size())), S_OK);
        EXPECT_EQ(b->SetPalette(p.get()), S_OK);
    }
    return b;
}

// Every pixel of a source, rows tightly packed.
inline Bytes readAll(IWICBitmapSource* source, const WICRect* rect = nullptr) {
    UINT width = 0, height = 0;
    EXPECT_EQ(source->GetSize(&width, &height), S_OK);
    WICPixelFormatGUID format{};
    EXPECT_EQ(source->GetPixelFormat(&format), S_OK);
    // Only the size is taken from the rectangle here; CopyPixels applies its origin.
    if (rect) {
        width = static_cast<UINT>(rect->Width);
        height = static_cast<UINT>(rect->Height);
    }
    const UINT stride = static_cast<UINT>((std::uint64_t{width} * imaging::FindPixelFormat(format)->bitsPerPixel + 7) / 8);
    // The 0xCD fill makes bytes that CopyPixels leaves unwritten differ from zero pixels.
    Bytes out(std::size_t{stride} * height, 0xCD);
    EXPECT_EQ(source->CopyPixels(rect, stride, static_cast<UINT>(out.size()), out.data()), S_OK);
    return out;
}

inline std::vector<float> floatsOf(const Bytes& b) {
    // A tail shorter than four bytes is dropped.
    std::vector<float> f(b.size() / 4);
    std::memcpy(f.data(), b.data(), f.size() * 4);
    return f;
}

inline rt::com_ptr<IWICColorContext> exifContext(UINT space) {
    rt::com_ptr<IWICColorContext> c;
    EXPECT_EQ(factory()->CreateColorContext(c.put()), S_OK);
    EXPECT_EQ(c->InitializeFromExifColorSpace(space), S_OK);
    return c;
}

inline rt::com_ptr<IWICColorContext> iccContext(const Bytes& profile) {
    rt::com_ptr<IWICColorContext> c;
    EXPECT_EQ(factory()->CreateColorContext(c.put()), S_OK);
    EXPECT_EQ(c->InitializeFromMemory(profile.data(), static_cast<UINT>(profile.size())), S_OK);
    return c;
}

}  // namespace transform_test
