/*
 * Opens image fixtures through the imaging factory and reads pixels and strings back for the
 * tests. A fixture name becomes a path, a random-access stream, a COM stream, a decoder and at
 * last a frame, with each helper building on the one before. A step that fails records a gtest
 * failure and passes a null pointer on, so callers check the result before using it.
 */
#pragma once
// Opening fixtures through the imaging factory, as the component does.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/imaging/PixelFormats.h"
#include "platform/imaging/wicapi/IWICImagingFactory.h"
#include "platform/storage/StreamInterop.h"
#include "platform/storage/Windows.Storage.Streams.g.h"

namespace wic_test {

inline rt::com_ptr<IWICImagingFactory> factory() {
    rt::com_ptr<IWICImagingFactory> f;
    EXPECT_EQ(CoCreateInstance(CLSID_WICImagingFactory2, nullptr, CLSCTX_INPROC_SERVER, IWICImagingFactory::iid, f.put_void()), S_OK);
    return f;
}

inline std::u16string fixturePath(const char* name) {
    const std::string path = std::string(FIXTURE_DIR) + "/" + name;
    // Widens byte by byte, so the directory and the name have to be plain ASCII.
    return std::u16string(path.begin(), path.end());
}

inline rt::com_ptr<IStream> fixtureStream(const char* name) {
    Windows::Storage::Streams::IRandomAccessStream file;
    EXPECT_EQ(CreateRandomAccessStreamOnFile(fixturePath(name).c_str(), 0,
                                             rt::guid_of<Windows::Storage::Streams::IRandomAccessStream>(), file.put_void()),
              S_OK)
        << name;
    rt::com_ptr<IStream> stream;
    if (file) {
        EXPECT_EQ(CreateStreamOverRandomAccessStream(file.abi(), IStream::iid, stream.put_void()), S_OK);
    }
    return stream;
}

// A COM stream over an in-memory random-access stream holding bytes, at position 0.
inline rt::com_ptr<IStream> memoryStream(std::string_view bytes) {
    Windows::Storage::Streams::InMemoryRandomAccessStream memory;
    rt::com_ptr<IStream> stream;
    EXPECT_EQ(CreateStreamOverRandomAccessStream(memory.abi(), IStream::iid, stream.put_void()), S_OK);
    if (!stream) return stream;
    stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), nullptr);
    // Writing leaves the position behind the last byte, and a reader would find nothing from
    // there.
    stream->Seek(LARGE_INTEGER{0}, STREAM_SEEK_SET, nullptr);
    return stream;
}

inline rt::com_ptr<IWICBitmapDecoder> openFixture(const char* name) {
    auto stream = fixtureStream(name);
    rt::com_ptr<IWICBitmapDecoder> decoder;
    if (stream) {
        EXPECT_EQ(factory()->CreateDecoderFromStream(stream.get(), nullptr, WICDecodeMetadataCacheOnDemand, decoder.put()), S_OK)
            << name;
    }
    return decoder;
}

inline rt::com_ptr<IWICBitmapFrameDecode> frameOf(const char* name, UINT index = 0) {
    auto decoder = openFixture(name);
    rt::com_ptr<IWICBitmapFrameDecode> frame;
    if (decoder) {
        EXPECT_EQ(decoder->GetFrame(index, frame.put()), S_OK) << name;
    }
    return frame;
}

inline std::vector<BYTE> copyAll(IWICBitmapSource* source, UINT bitsPerPixel, UINT* strideOut = nullptr) {
    UINT w = 0, h = 0;
    source->GetSize(&w, &h);
    // Rounds up to whole bytes without further alignment: 13 pixels of 1 bit take 2 bytes, and 13
    // of 24 bits take 39.
    const UINT stride = (w * bitsPerPixel + 7) / 8;
    std::vector<BYTE> pixels(std::size_t{stride} * h);
    EXPECT_EQ(source->CopyPixels(nullptr, stride, static_cast<UINT>(pixels.size()), pixels.data()), S_OK);
    if (strideOut) *strideOut = stride;
    return pixels;
}

// A string read the platform's way: its length first, then into a buffer of that length.
template <typename F>
std::u16string readString(F&& get) {
    UINT length = 0;
    EXPECT_EQ(get(0u, nullptr, &length), S_OK);
    std::u16string text(length, u'\0');
    EXPECT_EQ(get(length, text.data(), &length), S_OK);
    // The reported length counts the terminator, so /app1/ifd arrives as 10 characters and leaves
    // as 9. The check guards pop_back, which must not run on an empty string.
    if (!text.empty()) text.pop_back();
    return text;
}

inline std::string formatName(const rt::guid& format) {
    const imaging::PixelFormatFacts* facts = imaging::FindPixelFormat(format);
    // An unknown format still gets a readable name in failure messages, its GUID as text.
    return facts ? std::string(facts->name) : format.to_string();
}

}  // namespace wic_test
