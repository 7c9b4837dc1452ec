#pragma once
// The imaging factory and decoders over bytes or committed fixtures, for the component's tests.
#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/imaging/PixelFormats.h"
#include "platform/imaging/wicapi/IWICImagingFactory.h"
#include "platform/storage/StreamInterop.h"
#include "platform/storage/Windows.Storage.Streams.g.h"

namespace wic_support {

inline rt::com_ptr<IWICImagingFactory> Factory() {
    rt::com_ptr<IWICImagingFactory> factory;
    EXPECT_EQ(CoCreateInstance(CLSID_WICImagingFactory2, nullptr, CLSCTX_INPROC_SERVER, IWICImagingFactory::iid,
                               factory.put_void()),
              S_OK);
    return factory;
}

// The bytes through a file stream, as an application's file would come.
inline Windows::Storage::Streams::IRandomAccessStream RandomAccessStreamOver(const std::vector<std::uint8_t>& bytes) {
    char path[] = "/tmp/orv-imaging-XXXXXX";
    const int fd = mkstemp(path);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(fd);
    const std::string name(path);
    Windows::Storage::Streams::IRandomAccessStream file;
    EXPECT_EQ(
        CreateRandomAccessStreamOnFile(std::u16string(name.begin(), name.end()).c_str(), 0,
                                       rt::guid_of<Windows::Storage::Streams::IRandomAccessStream>(), file.put_void()),
        S_OK);
    unlink(path);  // the open stream keeps the file's bytes
    return file;
}

inline rt::com_ptr<IStream> StreamOver(const std::vector<std::uint8_t>& bytes) {
    const auto file = RandomAccessStreamOver(bytes);
    rt::com_ptr<IStream> stream;
    if (file) {
        EXPECT_EQ(CreateStreamOverRandomAccessStream(file.abi(), IStream::iid, stream.put_void()), S_OK);
    }
    return stream;
}

inline rt::com_ptr<IWICBitmapDecoder> DecoderOver(IWICImagingFactory* factory, const std::vector<std::uint8_t>& bytes) {
    rt::com_ptr<IWICBitmapDecoder> decoder;
    auto stream = StreamOver(bytes);
    EXPECT_EQ(factory->CreateDecoderFromStream(stream.get(), nullptr, WICDecodeMetadataCacheOnDemand, decoder.put()),
              S_OK);
    return decoder;
}

// A colour context of an EXIF colour space (1 sRGB, 2 Adobe RGB).
inline rt::com_ptr<IWICColorContext> ExifContext(IWICImagingFactory* factory, UINT space) {
    rt::com_ptr<IWICColorContext> context;
    EXPECT_EQ(factory->CreateColorContext(context.put()), S_OK);
    EXPECT_EQ(context->InitializeFromExifColorSpace(space), S_OK);
    return context;
}

inline std::vector<std::uint8_t> FixtureBytes(const char* name) {
    const std::string path = std::string(FIXTURE_DIR) + "/" + name;
    std::vector<std::uint8_t> bytes;
    if (FILE* file = std::fopen(path.c_str(), "rb")) {
        std::uint8_t chunk[65536];
        for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;)
            bytes.insert(bytes.end(), chunk, chunk + n);
        std::fclose(file);
    }
    EXPECT_FALSE(bytes.empty()) << path;
    return bytes;
}

// The names of the damaged and hostile fixtures, each relative to FIXTURE_DIR.
inline std::vector<std::string> HostileFixtureNames() {
    std::vector<std::string> names;
    for (const std::string folder : {"damaged", "set2/damaged", "fuzz"}) {
        if (DIR* dir = opendir((std::string(FIXTURE_DIR) + "/" + folder).c_str())) {
            while (const dirent* entry = readdir(dir))
                if (entry->d_name[0] != '.') names.push_back(folder + "/" + entry->d_name);
            closedir(dir);
        }
    }
    return names;
}

inline rt::com_ptr<IWICBitmapFrameDecode> FrameOf(IWICBitmapDecoder* decoder, UINT index = 0) {
    rt::com_ptr<IWICBitmapFrameDecode> frame;
    EXPECT_EQ(decoder->GetFrame(index, frame.put()), S_OK);
    return frame;
}

// 32bppPBGRA pixels as 0xAARRGGBB words, row by row.
inline std::vector<std::uint32_t> PbgraPixels(IWICBitmapSource* source) {
    UINT width = 0, height = 0;
    EXPECT_EQ(source->GetSize(&width, &height), S_OK);
    WICPixelFormatGUID format{};
    EXPECT_EQ(source->GetPixelFormat(&format), S_OK);
    EXPECT_EQ(format, GUID_WICPixelFormat32bppPBGRA);
    std::vector<std::uint32_t> pixels(std::size_t{width} * height);
    EXPECT_EQ(source->CopyPixels(nullptr, width * 4, width * height * 4, reinterpret_cast<BYTE*>(pixels.data())), S_OK);
    return pixels;
}

}  // namespace wic_support
