#pragma once
// Calls of SoftwareImageDecodingHelper through the module's factory, images written in the test,
// and the pixels of the software bitmaps that come back.
#include <gtest/gtest.h>

#include <cstdint>
#include <future>
#include <vector>

#include "AwaitResult.h"
#include "WicSupport.h"
#include "component/SoftwareImages/SoftwareImageDecodingHelper.g.h"
#include "component/module/Module.h"
#include "platform/runtime/IMemoryBufferByteAccess.h"

namespace software_decoding {

using namespace OrvinellComponent::SoftwareImages;
using OrvinellComponent::ImageInfoReadWriteCore::CustomExifColorSpace;
using OrvinellComponent::SoftwareImageProcessingCore::CustomWICColorManagementMode;
using OrvinellComponent::SoftwareImageProcessingCore::CustomWICInterpolationMode;
using Windows::Foundation::AsyncStatus;
using Windows::Foundation::IAsyncOperation;
using Windows::Graphics::Imaging::SoftwareBitmap;
using Windows::Storage::Streams::IRandomAccessStream;

// The arguments of one decode, defaulting to the whole frame 0 as it is.
struct DecodeArgs {
    std::uint32_t frameIndex = 0;
    bool composeFrame = false;
    bool clampFrameIndex = false;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool sizeRefersToFrame = false;
    DecodeImageDimensionsMode dimensionsMode = DecodeImageDimensionsMode::FitWithin;
    CustomWICInterpolationMode interpolation = CustomWICInterpolationMode::Fant;
    std::vector<std::uint8_t> targetIccProfile;
    CustomExifColorSpace targetColorSpace = CustomExifColorSpace::Unknown;
    CustomWICColorManagementMode colorManagement = CustomWICColorManagementMode::None;
    DecodeImageEmbeddedThumbnailMode thumbnailMode = DecodeImageEmbeddedThumbnailMode::None;
};

inline ISoftwareImageDecodingHelperStatics Statics() {
    rt::IInspectable factory(
        OrvinellComponent::module::GetActivationFactoryForClass(u"OrvinellComponent.SoftwareImages.SoftwareImageDecodingHelper"),
        rt::take_ownership);
    return factory.as<ISoftwareImageDecodingHelperStatics>();
}

inline IRandomAccessStream StreamOf(const std::vector<std::uint8_t>& bytes) { return wic_support::RandomAccessStreamOver(bytes); }

inline IAsyncOperation<SoftwareBitmap> StartDecode(const ISoftwareImageDecodingHelperStatics& statics,
                                                   const IRandomAccessStream& stream, const DecodeArgs& a) {
    return statics.DecodeImageToSoftwareBitmapAsync(stream, a.frameIndex, a.composeFrame, a.clampFrameIndex, a.width, a.height,
                                                    a.sizeRefersToFrame, a.dimensionsMode, a.interpolation, a.targetIccProfile,
                                                    a.targetColorSpace, a.colorManagement, a.thumbnailMode);
}

// The operation's result and the HRESULT it ended with, both taken in its Completed handler so
// that no exception object crosses threads.
template <typename T>
std::pair<T, HRESULT> Outcome(const IAsyncOperation<T>& operation) {
    std::promise<std::pair<T, HRESULT>> done;
    operation.Completed([&](const IAsyncOperation<T>& sender, AsyncStatus) {
        T value{nullptr};
        const HRESULT code = CodeOf([&] { value = sender.GetResults(); });
        done.set_value({value, code});
    });
    return done.get_future().get();
}

inline std::pair<SoftwareBitmap, HRESULT> Decode(const std::vector<std::uint8_t>& bytes, const DecodeArgs& args = {}) {
    return Outcome(StartDecode(Statics(), StreamOf(bytes), args));
}

// A decode that must succeed.
inline SoftwareBitmap Decoded(const std::vector<std::uint8_t>& bytes, const DecodeArgs& args = {}) {
    auto [bitmap, code] = Decode(bytes, args);
    EXPECT_EQ(code, S_OK);
    return bitmap;
}

// Pixels as 0xAARRGGBB words, row by row.
struct Pixels {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint32_t> argb;
    std::uint32_t at(std::uint32_t x, std::uint32_t y) const { return argb[std::size_t{y} * width + x]; }
};

inline Pixels PixelsOf(const SoftwareBitmap& bitmap) {
    Pixels out;
    if (!bitmap) return out;
    EXPECT_EQ(bitmap.BitmapPixelFormat(), Windows::Graphics::Imaging::BitmapPixelFormat::Bgra8);
    EXPECT_EQ(bitmap.BitmapAlphaMode(), Windows::Graphics::Imaging::BitmapAlphaMode::Premultiplied);
    const auto buffer = bitmap.LockBuffer(Windows::Graphics::Imaging::BitmapBufferAccessMode::Read);
    const auto plane = buffer.GetPlaneDescription(0);
    const auto reference = buffer.CreateReference();
    rt::com_ptr<Windows::Foundation::IMemoryBufferByteAccess> access;
    EXPECT_EQ(reference.abi()->QueryInterface(Windows::Foundation::IMemoryBufferByteAccess::iid, access.put_void()), S_OK);
    BYTE* data = nullptr;
    UINT capacity = 0;
    EXPECT_EQ(access->GetBuffer(&data, &capacity), S_OK);
    out.width = static_cast<std::uint32_t>(plane.Width);
    out.height = static_cast<std::uint32_t>(plane.Height);
    for (std::uint32_t y = 0; y < out.height; ++y)
        for (std::uint32_t x = 0; x < out.width; ++x) {
            const BYTE* p = data + std::size_t(plane.Stride) * y + x * 4;
            out.argb.push_back(std::uint32_t{p[3]} << 24 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0]);
        }
    return out;
}

// True when every channel of two 0xAARRGGBB colours differs by at most tolerance.
inline bool Near(std::uint32_t a, std::uint32_t b, int tolerance) {
    for (int shift = 0; shift < 32; shift += 8) {
        const int d = int(a >> shift & 0xFF) - int(b >> shift & 0xFF);
        if (d > tolerance || d < -tolerance) return false;
    }
    return true;
}

// An opaque 24-bit BMP of the given 0xRRGGBB pixels, row by row from the top.
inline std::vector<std::uint8_t> Bmp24(std::uint32_t width, std::uint32_t height, const std::vector<std::uint32_t>& rgb) {
    const std::uint32_t stride = (width * 3 + 3) & ~3u;
    const std::uint32_t size = 54 + stride * height;
    std::vector<std::uint8_t> out(size, 0);
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    out[0] = 'B';
    out[1] = 'M';
    put32(2, size);
    put32(10, 54);
    put32(14, 40);
    put32(18, width);
    put32(22, height);
    out[26] = 1;
    out[28] = 24;
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::uint32_t c = rgb[std::size_t{y} * width + x];
            std::uint8_t* p = &out[54 + std::size_t{height - 1 - y} * stride + x * 3];
            p[0] = static_cast<std::uint8_t>(c);
            p[1] = static_cast<std::uint8_t>(c >> 8);
            p[2] = static_cast<std::uint8_t>(c >> 16);
        }
    return out;
}

}  // namespace software_decoding
