#include <gtest/gtest.h>

#include "platform/runtime/IMemoryBufferByteAccess.h"
#include "tests/platform/xaml/SoftwareBitmapSupport.h"

using namespace Windows::Graphics::Imaging;
using namespace software_bitmap_support;

namespace {

std::pair<BYTE*, UINT> BytesOf(const Windows::Foundation::IMemoryBufferReference& reference) {
    rt::com_ptr<Windows::Foundation::IMemoryBufferByteAccess> access;
    EXPECT_EQ(reference.abi()->QueryInterface(Windows::Foundation::IMemoryBufferByteAccess::iid, access.put_void()), S_OK);
    BYTE* data = nullptr;
    UINT capacity = 0;
    EXPECT_EQ(access->GetBuffer(&data, &capacity), S_OK);
    return {data, capacity};
}

TEST(SoftwareBitmap, WrapsTheWicBitmapWithoutCopying) {
    const auto wic = CountingBitmap(3, 2);
    const SoftwareBitmap bitmap = Wrap(wic.get());
    EXPECT_EQ(bitmap.PixelWidth(), 3);
    EXPECT_EQ(bitmap.PixelHeight(), 2);
    EXPECT_EQ(bitmap.BitmapPixelFormat(), BitmapPixelFormat::Bgra8);
    EXPECT_EQ(bitmap.BitmapAlphaMode(), BitmapAlphaMode::Premultiplied);
    EXPECT_FALSE(bitmap.IsReadOnly());
    EXPECT_EQ(bitmap.DpiX(), 96.0);

    rt::com_ptr<ISoftwareBitmapNative> native;
    ASSERT_EQ(bitmap.abi()->QueryInterface(ISoftwareBitmapNative::iid, native.put_void()), S_OK);
    rt::com_ptr<IWICBitmap> inner;
    ASSERT_EQ(native->GetData(IWICBitmap::iid, inner.put_void()), S_OK);
    EXPECT_EQ(inner.get(), wic.get());

    const BitmapBuffer buffer = bitmap.LockBuffer(BitmapBufferAccessMode::Read);
    EXPECT_EQ(buffer.GetPlaneCount(), 1);
    const BitmapPlaneDescription plane = buffer.GetPlaneDescription(0);
    EXPECT_EQ(plane.StartIndex, 0);
    EXPECT_EQ(plane.Width, 3);
    EXPECT_EQ(plane.Height, 2);
    EXPECT_EQ(plane.Stride, 12);
    EXPECT_EQ(CodeOf([&] { buffer.GetPlaneDescription(1); }), E_INVALIDARG);
    const auto [data, capacity] = BytesOf(buffer.CreateReference());
    ASSERT_NE(data, nullptr);
    EXPECT_GE(capacity, 24u);
    EXPECT_EQ(data[12 + 5], 17);  // row 1, byte 5 of the counting pattern
}

TEST(SoftwareBitmap, LocksFollowTheWicRulesAndReadOnlyRefusesWriting) {
    const auto wic = CountingBitmap(2, 2);
    const SoftwareBitmap bitmap = Wrap(wic.get());
    {
        const BitmapBuffer reading = bitmap.LockBuffer(BitmapBufferAccessMode::Read);
        EXPECT_EQ(CodeOf([&] { bitmap.LockBuffer(BitmapBufferAccessMode::Read); }), S_OK);
        EXPECT_EQ(CodeOf([&] { bitmap.LockBuffer(BitmapBufferAccessMode::ReadWrite); }), WINCODEC_ERR_ALREADYLOCKED);
        reading.Close();
    }
    EXPECT_EQ(CodeOf([&] { bitmap.LockBuffer(BitmapBufferAccessMode::Write).Close(); }), S_OK);

    const SoftwareBitmap readOnly = Wrap(wic.get(), true);
    EXPECT_TRUE(readOnly.IsReadOnly());
    EXPECT_EQ(CodeOf([&] { readOnly.LockBuffer(BitmapBufferAccessMode::Write); }), E_ACCESSDENIED);
    EXPECT_EQ(CodeOf([&] { readOnly.LockBuffer(BitmapBufferAccessMode::Read).Close(); }), S_OK);
}

TEST(SoftwareBitmap, ClosingTheBufferClosesItsReferencesAndEndsTheLock) {
    const auto wic = CountingBitmap(2, 2);
    const SoftwareBitmap bitmap = Wrap(wic.get());
    const BitmapBuffer buffer = bitmap.LockBuffer(BitmapBufferAccessMode::ReadWrite);
    const auto reference = buffer.CreateReference();
    int closedEvents = 0;
    reference.Closed([&](const Windows::Foundation::IMemoryBufferReference& sender, const rt::IInspectable&) {
        EXPECT_EQ(sender, reference);
        ++closedEvents;
    });
    EXPECT_EQ(reference.Capacity(), 16u);

    buffer.Close();
    EXPECT_EQ(closedEvents, 1);
    EXPECT_EQ(BytesOf(reference).first, nullptr);
    EXPECT_EQ(reference.Capacity(), 0u);
    EXPECT_EQ(CodeOf([&] { buffer.GetPlaneCount(); }), RO_E_CLOSED);
    EXPECT_EQ(CodeOf([&] { buffer.CreateReference(); }), RO_E_CLOSED);
    // The write lock is gone with the buffer.
    EXPECT_EQ(CodeOf([&] { bitmap.LockBuffer(BitmapBufferAccessMode::ReadWrite).Close(); }), S_OK);

    bitmap.Close();
    EXPECT_EQ(CodeOf([&] { bitmap.PixelWidth(); }), RO_E_CLOSED);
    EXPECT_EQ(CodeOf([&] { bitmap.LockBuffer(BitmapBufferAccessMode::Read); }), RO_E_CLOSED);
}

TEST(SoftwareBitmap, MapsWicFormatsAndRefusesOthers) {
    struct Case {
        const rt::guid* wic;
        UINT bytesPerPixel;
        HRESULT expected;
        BitmapPixelFormat format;
        BitmapAlphaMode alpha;
    };
    const Case cases[] = {
        {&GUID_WICPixelFormat32bppBGRA, 4, S_OK, BitmapPixelFormat::Bgra8, BitmapAlphaMode::Straight},
        {&GUID_WICPixelFormat32bppBGR, 4, S_OK, BitmapPixelFormat::Bgra8, BitmapAlphaMode::Ignore},
        {&GUID_WICPixelFormat32bppRGBA, 4, S_OK, BitmapPixelFormat::Rgba8, BitmapAlphaMode::Straight},
        {&GUID_WICPixelFormat64bppPRGBA, 8, S_OK, BitmapPixelFormat::Rgba16, BitmapAlphaMode::Premultiplied},
        {&GUID_WICPixelFormat8bppGray, 1, S_OK, BitmapPixelFormat::Gray8, BitmapAlphaMode::Ignore},
        {&GUID_WICPixelFormat24bppBGR, 3, WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT, {}, {}},
    };
    for (const auto& c : cases) {
        const auto wic = CountingBitmap(4, 1, *c.wic, c.bytesPerPixel);
        SoftwareBitmap bitmap{nullptr};
        EXPECT_EQ(CodeOf([&] { bitmap = Wrap(wic.get()); }), c.expected);
        if (c.expected != S_OK) continue;
        EXPECT_EQ(bitmap.BitmapPixelFormat(), c.format);
        EXPECT_EQ(bitmap.BitmapAlphaMode(), c.alpha);
    }
    void* made = nullptr;
    EXPECT_EQ(NativeFactory()->CreateFromWICBitmap(nullptr, FALSE, rt::guid_of<ISoftwareBitmap>(), &made), E_INVALIDARG);
    EXPECT_EQ(NativeFactory()->CreateFromMF2DBuffer2(nullptr, IWICBitmap::iid, 1, 1, FALSE, nullptr,
                                                     rt::guid_of<ISoftwareBitmap>(), &made),
              E_NOTIMPL);
    EXPECT_EQ(made, nullptr);
}

}  // namespace
