/*
 * Puts bytes into uniquely named temporary files, opens those as random access streams, runs shell
 * commands on them, and extracts or decodes their image data, so that a test can compare a file
 * before and after an edit. A TempFile owns its file on disk, so its path is of use only while the
 * object lives. ImageDataOf compares at the level of stored bytes and DecodedFrames at the level
 * of pixels; the second also covers images that were coded anew but look the same.
 */
#pragma once
// Files the writer tests edit: a temporary copy of a fixture that the writers and exiftool both
// open, its bytes and hash, what exiftool reads of it, and the bytes of its image data.
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "WicSupport.h"
#include "platform/imaging/wicapi/IWICFormatConverter.h"
#include "platform/runtime/box.h"
#include "platform/runtime/collections/map.h"
#include "platform/storage/StreamInterop.h"

namespace writer_files {

// The shell's exit status is 0 when it can resolve the name. The name is pasted in as it stands,
// so it must be a single plain word.
inline bool HaveTool(const char* tool) {
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// Gives back standard output alone. The result is empty both when the command prints nothing and
// when the pipe cannot be opened.
inline std::string RunCommand(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        std::array<char, 4096> chunk;
        for (std::size_t n; (n = std::fread(chunk.data(), 1, chunk.size(), pipe)) > 0;) out.append(chunk.data(), n);
        pclose(pipe);
    }
    return out;
}

class TempFile {
public:
    TempFile(const std::vector<std::uint8_t>& bytes, const std::string& extension) {
        // The process id separates test processes running side by side, and the counter separates
        // the files of one process.
        static int serial = 0;
        m_path = (std::filesystem::temp_directory_path() /
                  ("orv-metawrite-" + std::to_string(::getpid()) + "-" + std::to_string(serial++) + extension))
                     .string();
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before anything else opens it.
        std::ofstream(m_path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    // Two objects with one path would each remove the file, the first while the other still needs
    // it.
    TempFile(const TempFile&) = delete;
    ~TempFile() { std::filesystem::remove(m_path); }

    const std::string& path() const { return m_path; }
    std::vector<std::uint8_t> bytes() const {
        std::ifstream in(m_path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    // FileAccessMode: 0 read, 1 read-write.
    Windows::Storage::Streams::IRandomAccessStream open(DWORD mode = 1) const {
        Windows::Storage::Streams::IRandomAccessStream stream;
        EXPECT_EQ(CreateRandomAccessStreamOnFile(std::u16string(m_path.begin(), m_path.end()).c_str(), mode,
                                                 rt::guid_of<Windows::Storage::Streams::IRandomAccessStream>(),
                                                 stream.put_void()),
                  S_OK);
        return stream;
    }
    // exiftool's -s -s -s answer for the tags, one line each.
    std::string exif(const std::string& tags) const {
        // The quotes keep a path with spaces in one piece; the tags stay unquoted so that one
        // string can name several.
        return RunCommand("exiftool -s -s -s " + tags + " '" + m_path + "'");
    }

private:
    std::string m_path;
};

// Good for comparing within one run only, since std::hash need not give the same value in another.
inline std::size_t HashOf(const std::vector<std::uint8_t>& bytes) {
    return std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// The coded pixels as the file stores them: a JPEG's scans, a PNG's IDAT data, a little-endian
// TIFF's first strip (the fixtures have one).
inline std::vector<std::uint8_t> ImageDataOf(const std::vector<std::uint8_t>& b, const std::string& extension) {
    // The top byte is widened to unsigned first, because a byte of 0x80 or more shifted by 24
    // would not fit a signed int.
    auto u32be = [&](std::size_t at) {
        return std::uint32_t{b[at]} << 24 | b[at + 1] << 16 | b[at + 2] << 8 | b[at + 3];
    };
    auto u16le = [&](std::size_t at) { return std::uint32_t{b[at]} | b[at + 1] << 8; };
    auto u32le = [&](std::size_t at) { return u16le(at) | u16le(at + 2) << 16; };
    std::vector<std::uint8_t> out;
    if (extension == ".jpg") {
        // Starts behind the two-byte start-of-image marker. The first FF DA, the start of a scan,
        // begins the result, which runs to the end of the file.
        for (std::size_t i = 2; i + 1 < b.size(); ++i)
            if (b[i] == 0xFF && b[i + 1] == 0xDA) return {b.begin() + i, b.end()};
    } else if (extension == ".png") {
        // Chunks follow the 8-byte signature, each with 4 bytes of length, 4 of type, n of data
        // and 4 of checksum. An IHDR chunk with 13 data bytes at 8 thus leads to the next chunk at
        // 8 + 12 + 13 = 33.
        for (std::size_t at = 8; at + 12 <= b.size();) {
            const std::uint32_t n = u32be(at);
            if (std::string_view(reinterpret_cast<const char*>(&b[at + 4]), 4) == "IDAT")
                out.insert(out.end(), b.begin() + at + 8, b.begin() + at + 8 + n);
            at += 12 + n;
        }
    } else if (extension == ".tif") {
        const std::uint32_t ifd = u32le(4);
        std::uint32_t offset = 0, count = 0;
        for (std::uint32_t i = 0; i < u16le(ifd); ++i) {
            // The directory starts with a two-byte entry count, followed by entries of 12 bytes:
            // tag, type, count and value.
            const std::size_t e = ifd + 2 + 12 * i;
            // Tag 273 gives the strip's offset and 279 its byte count. Type 3 is a 16-bit value,
            // which fills only the first two bytes of the value field at e + 8.
            if (u16le(e) == 273) offset = u16le(e + 2) == 3 ? u16le(e + 8) : u32le(e + 8);
            if (u16le(e) == 279) count = u16le(e + 2) == 3 ? u16le(e + 8) : u32le(e + 8);
        }
        if (offset + count <= b.size()) out.assign(b.begin() + offset, b.begin() + offset + count);
    }
    // Empty for another extension or when no image data was found. Two empty results compare
    // equal, so a test should also check that it got some bytes.
    return out;
}

// 32bppPBGRA pixels of each frame, decoded by our WIC.
inline std::vector<std::vector<std::uint32_t>> DecodedFrames(const std::vector<std::uint8_t>& bytes) {
    const auto factory = wic_support::Factory();
    const auto decoder = wic_support::DecoderOver(factory.get(), bytes);
    std::vector<std::vector<std::uint32_t>> frames;
    UINT count = 0;
    // Bytes that no decoder accepts give an empty list, so compare the number of frames too.
    if (!decoder || decoder->GetFrameCount(&count) < 0) return frames;
    for (UINT i = 0; i < count; ++i) {
        rt::com_ptr<IWICFormatConverter> converter;
        EXPECT_EQ(factory->CreateFormatConverter(converter.put()), S_OK);
        // One common format makes frames comparable pixel by pixel, whatever format each is stored
        // in.
        EXPECT_EQ(converter->Initialize(wic_support::FrameOf(decoder.get(), i).get(), GUID_WICPixelFormat32bppPBGRA,
                                        WICBitmapDitherTypeNone, nullptr, 0, WICBitmapPaletteTypeCustom),
                  S_OK);
        frames.push_back(wic_support::PbgraPixels(converter.get()));
    }
    return frames;
}

using Values = Windows::Foundation::Collections::IMap<rt::hstring, rt::IInspectable>;

inline Values ValuesOf(std::initializer_list<std::pair<const char16_t*, rt::IInspectable>> entries) {
    Values values = rt::single_threaded_map<rt::hstring, rt::IInspectable>();
    // A name listed twice keeps its later value, since Insert replaces.
    for (const auto& [name, value] : entries) values.Insert(name, value);
    return values;
}

inline rt::IInspectable Strings(std::vector<rt::hstring> items) {
    return Windows::Foundation::PropertyValue::CreateStringArray(items);
}

}  // namespace writer_files
