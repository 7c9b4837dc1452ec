#pragma once
// Decoding what our encoders wrote with tools that share no code with ours: ImageMagick, and
// jxrlib's own JxrDecApp for JPEG XR (ImageMagick has no JPEG XR reader here).
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "EncoderTestSupport.h"
#include "platform/imaging/wicapi/IWICFormatConverter.h"

namespace encoder_test {

struct Rgba {
    UINT width = 0, height = 0;
    std::vector<BYTE> pixels;  // 8-bit RGBA, rows packed
};

inline bool haveTool(const char* name) {
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

inline std::string run(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[65536];
        for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

// What command prints for bytes written to a file of that extension, the file's quoted path
// standing in for each "{}".
inline std::string runOnBytes(const std::vector<BYTE>& bytes, const std::string& extension, std::string command) {
    const std::string file = ::testing::TempDir() + "orv-tool-" + std::to_string(::getpid()) + extension;
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    for (std::size_t at = 0; (at = command.find("{}", at)) != std::string::npos;) {
        command.replace(at, 2, "'" + file + "'");
        at += file.size() + 2;
    }
    const std::string out = run(command);
    std::remove(file.c_str());
    return out;
}

// The frame the tools read from bytes (frame index 'frame'), or an empty image when they fail.
inline Rgba independentDecode(const std::vector<BYTE>& bytes, const std::string& extension, int frame = 0) {
    const auto dir =
        std::filesystem::temp_directory_path() / ("orv-encoder-" + std::to_string(::getpid()) + "-" +
                                                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir);
    std::string file = (dir / ("image" + extension)).string();
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (extension == ".jxr") {
        const std::string tif = (dir / "image.tif").string();
        run("JxrDecApp -i '" + file + "' -o '" + tif + "' >/dev/null 2>&1");
        file = tif;
    }
    const std::string source = "'" + file + "[" + std::to_string(frame) + "]'";
    Rgba image;
    if (std::sscanf(run("identify -format '%w %h' " + source + " 2>/dev/null").c_str(), "%u %u", &image.width,
                    &image.height) == 2) {
        const std::string pixels = run("convert " + source + " -depth 8 rgba:- 2>/dev/null");
        image.pixels.assign(pixels.begin(), pixels.end());
    }
    std::filesystem::remove_all(dir);
    return image;
}

// Our decoder's reading of the same bytes, converted to the same layout.
inline Rgba ourDecode(const std::vector<BYTE>& bytes, UINT frameIndex = 0) {
    auto decoder = decoderOf(bytes);
    Rgba image;
    if (!decoder) return image;
    rt::com_ptr<IWICBitmapFrameDecode> frame;
    EXPECT_EQ(decoder->GetFrame(frameIndex, frame.put()), S_OK);
    rt::com_ptr<IWICFormatConverter> converter;
    EXPECT_EQ(factory()->CreateFormatConverter(converter.put()), S_OK);
    EXPECT_EQ(converter->Initialize(frame.get(), GUID_WICPixelFormat32bppRGBA, WICBitmapDitherTypeNone, nullptr, 0.0,
                                    WICBitmapPaletteTypeCustom),
              S_OK);
    EXPECT_EQ(converter->GetSize(&image.width, &image.height), S_OK);
    image.pixels.resize(std::size_t{image.width} * image.height * 4);
    EXPECT_EQ(
        converter->CopyPixels(nullptr, image.width * 4, static_cast<UINT>(image.pixels.size()), image.pixels.data()),
        S_OK);
    return image;
}

// The largest difference of any byte; alpha is left out when the format has none to keep. The
// colour of premultiplied pixels is compared where they are at least half opaque, since undoing
// premultiplication magnifies each decoder's rounding by 1 / alpha.
inline int worstDifference(const Rgba& a, const Rgba& b, bool alpha, bool premultiplied = false) {
    if (a.width != b.width || a.height != b.height || a.pixels.size() != b.pixels.size()) return 256;
    int worst = 0;
    for (std::size_t i = 0; i < a.pixels.size(); ++i) {
        const std::size_t pixelAlpha = i / 4 * 4 + 3;
        const bool faint = premultiplied && (a.pixels[pixelAlpha] < 128 || b.pixels[pixelAlpha] < 128);
        if ((alpha || i % 4 != 3) && (i == pixelAlpha || !faint))
            worst = std::max(worst, std::abs(a.pixels[i] - b.pixels[i]));
    }
    return worst;
}

}  // namespace encoder_test
