/*
 * Carries pixels through a full round trip for the encoder tests. pattern builds an Image,
 * bitmapOf wraps it as a WIC bitmap, and encode drives a Session until its MemoryStream holds the
 * finished file; decode and read then turn those bytes back into an Image. The order inside a
 * Session is fixed: options, Initialize, format and metadata, rows, then finish. The helpers check
 * platform calls with EXPECT, which records a failure and goes on, so a pointer they return can be
 * null after one.
 */
#pragma once
// Encoding into memory and decoding back, through the imaging factory as callers do.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

#include "platform/imaging/PixelFormats.h"
#include "platform/imaging/wicapi/IWICBitmapEncoder.h"
#include "platform/imaging/wicapi/IWICImagingFactory.h"
#include "platform/runtime/implements.h"

namespace encoder_test {

// A byte stream in memory whose writes can be made to fail.
class MemoryStream : public rt::implements<MemoryStream, IStream> {
public:
    MemoryStream() = default;
    explicit MemoryStream(std::vector<BYTE> bytes) : bytes(std::move(bytes)) {}

    HRESULT Read(void* buffer, ULONG count, ULONG* read) noexcept override {
        // Near the end the read is cut short: with 10 bytes, position 6 and count 8, n is 4 and
        // the result is S_FALSE.
        const std::size_t n = position < bytes.size() ? std::min<std::size_t>(count, bytes.size() - position) : 0;
        std::memcpy(buffer, bytes.data() + position, n);
        position += n;
        if (read) *read = static_cast<ULONG>(n);
        return n == count ? S_OK : S_FALSE;
    }
    HRESULT Write(const void* buffer, ULONG count, ULONG* written) noexcept override {
        // Tested before anything is touched, so a failed write leaves both the bytes and the
        // position alone. Only negative codes count as failures.
        if (writeFailure < 0) return writeFailure;
        // The buffer grows but never shrinks here, so overwriting a header keeps what follows it.
        // Writing after a seek past the end fills the gap with zeros.
        if (bytes.size() < position + count) bytes.resize(position + count);
        std::memcpy(bytes.data() + position, buffer, count);
        position += count;
        if (written) *written = count;
        return S_OK;
    }
    HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) noexcept override {
        const std::int64_t base = origin == STREAM_SEEK_SET   ? 0
                                  : origin == STREAM_SEEK_CUR ? std::int64_t(position)
                                                              : std::int64_t(bytes.size());
        // With 10 bytes, moving -4 from the end gives position 6, while -11 is refused and the
        // position stays. Moving past the end is allowed.
        if (base + move.QuadPart < 0) return STG_E_INVALIDFUNCTION;
        position = static_cast<std::size_t>(base + move.QuadPart);
        if (newPosition) newPosition->QuadPart = position;
        return S_OK;
    }
    HRESULT SetSize(ULARGE_INTEGER size) noexcept override {
        // Cuts or zero-extends the bytes; the position is not adjusted.
        bytes.resize(size.QuadPart);
        return S_OK;
    }
    HRESULT CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) noexcept override { return E_NOTIMPL; }
    // Writes land in bytes at once, so there is nothing to flush.
    HRESULT Commit(DWORD) noexcept override { return S_OK; }
    HRESULT Revert() noexcept override { return S_OK; }
    HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) noexcept override { return STG_E_INVALIDFUNCTION; }
    HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) noexcept override { return STG_E_INVALIDFUNCTION; }
    HRESULT Stat(STATSTG* stat, DWORD) noexcept override {
        *stat = STATSTG{};
        stat->type = STGTY_STREAM;
        stat->cbSize.QuadPart = bytes.size();
        return S_OK;
    }
    HRESULT Clone(IStream**) noexcept override { return E_NOTIMPL; }

    std::vector<BYTE> bytes;
    std::size_t position = 0;
    // A test sets this to a failing HRESULT at the moment from which writes should fail; reads and
    // seeks are not affected.
    HRESULT writeFailure = S_OK;
};

inline rt::com_ptr<IWICImagingFactory> factory() {
    rt::com_ptr<IWICImagingFactory> f;
    EXPECT_EQ(CoCreateInstance(CLSID_WICImagingFactory2, nullptr, CLSCTX_INPROC_SERVER, IWICImagingFactory::iid,
                               f.put_void()),
              S_OK);
    return f;
}

inline std::uint32_t rowBytes(std::uint32_t width, const rt::guid& format) {
    // Rounds bits up to whole bytes: 4 pixels at 24 bits give (96 + 7) / 8 = 12, and 3 pixels at 1
    // bit give 1. The format must be in the imaging table, because the lookup's result is used
    // unchecked.
    return (width * imaging::FindPixelFormat(format)->bitsPerPixel + 7) / 8;
}

struct Image {
    UINT width = 0, height = 0;
    rt::guid format{};
    std::vector<BYTE> pixels;  // rows packed rowBytes apart
    std::vector<WICColor> palette;
};

inline rt::com_ptr<IWICBitmap> bitmapOf(const Image& image) {
    rt::com_ptr<IWICBitmap> bitmap;
    // The stride passed here has to match how Image packs its rows, with no padding between them.
    // The cast is needed because the WIC signature takes a non-const buffer.
    EXPECT_EQ(factory()->CreateBitmapFromMemory(
                  image.width, image.height, image.format, rowBytes(image.width, image.format),
                  static_cast<UINT>(image.pixels.size()), const_cast<BYTE*>(image.pixels.data()), bitmap.put()),
              S_OK);
    // Only images that carry colours get a palette; for the others the bitmap keeps whatever it
    // was created with.
    if (bitmap && !image.palette.empty()) {
        rt::com_ptr<IWICPalette> palette;
        EXPECT_EQ(factory()->CreatePalette(palette.put()), S_OK);
        EXPECT_EQ(palette->InitializeCustom(image.palette.data(), static_cast<UINT>(image.palette.size())), S_OK);
        EXPECT_EQ(bitmap->SetPalette(palette.get()), S_OK);
    }
    return bitmap;
}

// An encoder on a fresh memory stream, and its one frame, initialised after configure has
// written the frame's options.
struct Session {
    rt::com_ptr<MemoryStream> stream = rt::make_self<MemoryStream>();
    rt::com_ptr<IWICBitmapEncoder> encoder;
    rt::com_ptr<IWICBitmapFrameEncode> frame;
    rt::com_ptr<IPropertyBag2> bag;

    explicit Session(const GUID& container, const std::function<void(IPropertyBag2*)>& configure = {}) {
        EXPECT_EQ(factory()->CreateEncoder(container, nullptr, encoder.put()), S_OK);
        EXPECT_EQ(encoder->Initialize(stream.get(), WICBitmapEncoderNoCache), S_OK);
        EXPECT_EQ(encoder->CreateNewFrame(frame.put(), bag.put()), S_OK);
        // The options must be in the bag before Initialize is given it, so configure has to run
        // exactly here.
        if (configure) configure(bag.get());
        EXPECT_EQ(frame->Initialize(bag.get()), S_OK);
    }

    std::vector<BYTE> finish() {
        // The frame goes first, because an encoder with an open frame refuses to commit. The
        // result is a copy of the stream's bytes.
        EXPECT_EQ(frame->Commit(), S_OK);
        EXPECT_EQ(encoder->Commit(), S_OK);
        return stream->bytes;
    }
};

template <typename T>
void writeOption(IPropertyBag2* bag, const char16_t* name, VARTYPE vt, T value, HRESULT expected = S_OK) {
    PROPBAG2 property{};
    property.pstrName = const_cast<char16_t*>(name);
    VARIANT v{};
    v.vt = vt;
    // Copies the raw value to the start of the VARIANT's union, whichever member vt selects. T
    // must therefore have the size that vt implies, such as BYTE for VT_UI1 and the two-byte
    // VARIANT_BOOL for VT_BOOL.
    std::memcpy(&v.bVal, &value, sizeof value);
    EXPECT_EQ(bag->Write(1, &property, &v), expected)
        << "option " << std::string(name, name + std::char_traits<char16_t>::length(name));
}

inline std::vector<BYTE> encode(const GUID& container, const Image& image,
                                const std::function<void(IPropertyBag2*)>& configure = {},
                                const std::function<void(IWICBitmapFrameEncode*)>& setUp = {}) {
    Session s(container, configure);
    WICPixelFormatGUID format = image.format;
    EXPECT_EQ(s.frame->SetPixelFormat(&format), S_OK);
    // A codec may answer with another format; the round trip would then compare different pixels,
    // so this counts as a failure.
    EXPECT_EQ(format, image.format);
    // Runs before the first rows, since a frame may write its metadata out with them and refuse
    // changes afterwards.
    if (setUp) setUp(s.frame.get());
    EXPECT_EQ(s.frame->WriteSource(bitmapOf(image).get(), nullptr), S_OK);
    return s.finish();
}

inline rt::com_ptr<IWICBitmapDecoder> decoderOf(const std::vector<BYTE>& bytes) {
    // The stream gets its own copy, so the decoder does not depend on the caller's vector.
    auto stream = rt::make_self<MemoryStream>(bytes);
    rt::com_ptr<IWICBitmapDecoder> decoder;
    EXPECT_EQ(factory()->CreateDecoderFromStream(stream.get(), nullptr, WICDecodeMetadataCacheOnDemand, decoder.put()),
              S_OK);
    return decoder;
}

inline UINT frameCount(IWICBitmapDecoder* decoder) {
    UINT count = 0;
    EXPECT_EQ(decoder->GetFrameCount(&count), S_OK);
    return count;
}

inline rt::com_ptr<IWICBitmapFrameDecode> decode(const std::vector<BYTE>& bytes) {
    auto decoder = decoderOf(bytes);
    rt::com_ptr<IWICBitmapFrameDecode> frame;
    if (decoder) {
        EXPECT_EQ(decoder->GetFrame(0, frame.put()), S_OK);
    }
    return frame;
}

// Takes the pixels in the source's own format without conversion. The palette is not read, so it
// stays empty for indexed images.
inline Image read(IWICBitmapSource* source) {
    Image image;
    EXPECT_EQ(source->GetSize(&image.width, &image.height), S_OK);
    EXPECT_EQ(source->GetPixelFormat(&image.format), S_OK);
    const UINT stride = rowBytes(image.width, image.format);
    image.pixels.resize(std::size_t{stride} * image.height);
    EXPECT_EQ(source->CopyPixels(nullptr, stride, static_cast<UINT>(image.pixels.size()), image.pixels.data()), S_OK);
    return image;
}

// Deterministic bytes; smooth ones are what a lossy codec keeps close.
inline Image pattern(UINT width, UINT height, const rt::guid& format, bool smooth) {
    Image image{width, height, format, {}, {}};
    const UINT stride = rowBytes(width, format);
    image.pixels.resize(std::size_t{stride} * height);
    // The seed is fixed, so equal arguments give equal bytes on every run.
    std::uint32_t state = 12345;
    for (UINT y = 0; y < height; ++y)
        for (UINT x = 0; x < stride; ++x) {
            state = state * 1103515245u + 12345u;
            // The smooth ramp stays below 250 and never wraps: for 16 x 8 at 24 bits the last byte
            // is 47 * 200 / 48 + 7 * 50 / 8 = 195 + 43 = 238. The noisy branch takes bits 16 to
            // 23, because the low bits of such a generator repeat quickly.
            image.pixels[std::size_t{y} * stride + x] =
                smooth ? BYTE(x * 200 / stride + y * 50 / height) : BYTE(state >> 16);
        }
    return image;
}

}  // namespace encoder_test
