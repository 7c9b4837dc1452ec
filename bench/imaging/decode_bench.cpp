// Decoding a 24-megapixel JPEG and PNG to 32bppPBGRA through the imaging factory, as the
// component does, beside the codec library's own fastest decode to BGRA. The images are made and
// encoded here once; the ratio of the medians is printed after the run.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/imaging/PixelFormats.h"
#include "platform/imaging/wic/IWICFormatConverter.h"
#include "platform/imaging/wic/IWICImagingFactory.h"
#include "platform/runtime/combaseapi.h"
#include "platform/storage/StreamInterop.h"
#include "platform/storage/Windows.Storage.Streams.g.h"

// After the platform's headers: jpeglib defines TRUE and FALSE as macros.
#include <jpeglib.h>
#include <png.h>

namespace {

constexpr std::uint32_t kWidth = 6000, kHeight = 4000;  // 24 MP
constexpr std::size_t kStride = std::size_t{kWidth} * 4;

void check(HRESULT hr, const char* what) {
    if (hr < 0) throw std::runtime_error(std::string(what) + " failed: " + std::to_string(hr));
}

// Smooth colour gradients with a few broad waves and fine noise: close enough to a photograph
// for the entropy coders, and the same bytes every run.
std::vector<std::uint8_t> photoLikeRgb() {
    std::vector<std::uint8_t> rgb(std::size_t{kWidth} * kHeight * 3);
    std::uint32_t seed = 0x2545F491u;
    for (std::uint32_t y = 0; y < kHeight; ++y) {
        const float fy = float(y) / kHeight;
        std::uint8_t* row = rgb.data() + std::size_t{y} * kWidth * 3;
        for (std::uint32_t x = 0; x < kWidth; ++x) {
            const float fx = float(x) / kWidth;
            seed ^= seed << 13, seed ^= seed >> 17, seed ^= seed << 5;
            const float noise = float(int(seed & 15) - 8);
            const float wave = 30.0f * std::sin(9.0f * fx + 4.0f * fy) * std::cos(5.0f * fy - 3.0f * fx);
            const float base[3] = {200.0f * fx + 30.0f, 170.0f * fy + 40.0f, 120.0f * (1.0f - fx * fy) + 60.0f};
            for (int c = 0; c < 3; ++c)
                row[3 * x + c] = std::uint8_t(std::clamp(base[c] + wave * (c == 1 ? -0.7f : 1.0f) + noise, 0.0f, 255.0f));
        }
    }
    return rgb;
}

const std::vector<std::uint8_t>& sourcePixels() {
    static const std::vector<std::uint8_t> rgb = photoLikeRgb();
    return rgb;
}

const std::vector<std::uint8_t>& jpegFile() {
    static const std::vector<std::uint8_t> bytes = [] {
        jpeg_compress_struct c{};
        jpeg_error_mgr err{};
        c.err = jpeg_std_error(&err);
        jpeg_create_compress(&c);
        unsigned char* out = nullptr;
        unsigned long size = 0;
        jpeg_mem_dest(&c, &out, &size);
        c.image_width = kWidth;
        c.image_height = kHeight;
        c.input_components = 3;
        c.in_color_space = JCS_RGB;
        jpeg_set_defaults(&c);
        jpeg_set_quality(&c, 90, TRUE);
        jpeg_start_compress(&c, TRUE);
        const std::vector<std::uint8_t>& rgb = sourcePixels();
        while (c.next_scanline < kHeight) {
            JSAMPROW row = const_cast<JSAMPROW>(rgb.data() + std::size_t{c.next_scanline} * kWidth * 3);
            jpeg_write_scanlines(&c, &row, 1);
        }
        jpeg_finish_compress(&c);
        std::vector<std::uint8_t> file(out, out + size);
        jpeg_destroy_compress(&c);
        std::free(out);
        return file;
    }();
    return bytes;
}

void appendPng(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

const std::vector<std::uint8_t>& pngFile() {
    static const std::vector<std::uint8_t> bytes = [] {
        std::vector<std::uint8_t> file;
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        if (setjmp(png_jmpbuf(png))) throw std::runtime_error("PNG encoding failed");
        png_set_write_fn(png, &file, appendPng, nullptr);
        png_set_IHDR(png, info, kWidth, kHeight, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        const std::vector<std::uint8_t>& rgb = sourcePixels();
        for (std::uint32_t y = 0; y < kHeight; ++y)
            png_write_row(png, const_cast<png_bytep>(rgb.data() + std::size_t{y} * kWidth * 3));
        png_write_end(png, info);
        png_destroy_write_struct(&png, &info);
        return file;
    }();
    return bytes;
}

// One destination for every run, touched once so that page faults stay out of the timings.
std::vector<std::uint8_t>& target() {
    static std::vector<std::uint8_t> pixels(kStride * kHeight, 0);
    return pixels;
}

void libjpegToBgra(const std::vector<std::uint8_t>& file, std::uint8_t* dst) {
    jpeg_decompress_struct d{};
    jpeg_error_mgr err{};
    d.err = jpeg_std_error(&err);
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, file.data(), static_cast<unsigned long>(file.size()));
    jpeg_read_header(&d, TRUE);
    d.out_color_space = JCS_EXT_BGRA;
    jpeg_start_decompress(&d);
    JSAMPROW rows[16];
    while (d.output_scanline < d.output_height) {
        const JDIMENSION n = std::min<JDIMENSION>(16, d.output_height - d.output_scanline);
        for (JDIMENSION i = 0; i < n; ++i) rows[i] = dst + (std::size_t{d.output_scanline} + i) * kStride;
        jpeg_read_scanlines(&d, rows, n);
    }
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
}

struct MemoryReader {
    const std::uint8_t* data;
    std::size_t left;
};

void readPng(png_structp png, png_bytep out, png_size_t length) {
    auto* r = static_cast<MemoryReader*>(png_get_io_ptr(png));
    if (length > r->left) png_error(png, "truncated");
    std::memcpy(out, r->data, length);
    r->data += length;
    r->left -= length;
}

void libpngToBgra(const std::vector<std::uint8_t>& file, std::uint8_t* dst) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    MemoryReader reader{file.data(), file.size()};
    std::vector<png_bytep> rows(kHeight);
    if (setjmp(png_jmpbuf(png))) throw std::runtime_error("PNG decoding failed");
    png_set_read_fn(png, &reader, readPng);
    png_read_info(png, info);
    png_set_bgr(png);
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    png_read_update_info(png, info);
    for (std::uint32_t y = 0; y < kHeight; ++y) rows[y] = dst + std::size_t{y} * kStride;
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
}

// The encoded file in an in-memory random-access stream, as the component receives it.
Windows::Storage::Streams::IRandomAccessStream memoryStream(const std::vector<std::uint8_t>& file) {
    Windows::Storage::Streams::InMemoryRandomAccessStream stream;
    rt::com_ptr<IStream> com;
    check(CreateStreamOverRandomAccessStream(stream.abi(), IStream::iid, com.put_void()), "CreateStreamOverRandomAccessStream");
    ULONG written = 0;
    check(com->Write(file.data(), static_cast<ULONG>(file.size()), &written), "IStream::Write");
    return stream;
}

void imagingToPbgra(const Windows::Storage::Streams::IRandomAccessStream& stream, std::uint8_t* dst) {
    rt::com_ptr<IWICImagingFactory> factory;
    check(CoCreateInstance(CLSID_WICImagingFactory2, nullptr, CLSCTX_INPROC_SERVER, IWICImagingFactory::iid, factory.put_void()),
          "CoCreateInstance");
    stream.Seek(0);
    rt::com_ptr<IStream> com;
    check(CreateStreamOverRandomAccessStream(stream.abi(), IStream::iid, com.put_void()), "CreateStreamOverRandomAccessStream");
    rt::com_ptr<IWICBitmapDecoder> decoder;
    check(factory->CreateDecoderFromStream(com.get(), nullptr, WICDecodeMetadataCacheOnDemand, decoder.put()),
          "CreateDecoderFromStream");
    rt::com_ptr<IWICBitmapFrameDecode> frame;
    check(decoder->GetFrame(0, frame.put()), "GetFrame");
    rt::com_ptr<IWICFormatConverter> converter;
    check(factory->CreateFormatConverter(converter.put()), "CreateFormatConverter");
    check(converter->Initialize(frame.get(), GUID_WICPixelFormat32bppPBGRA, WICBitmapDitherTypeNone, nullptr, 0.0,
                                WICBitmapPaletteTypeMedianCut),
          "IWICFormatConverter::Initialize");
    check(converter->CopyPixels(nullptr, static_cast<UINT>(kStride), static_cast<UINT>(kStride * kHeight), dst), "CopyPixels");
}

// One codec's pair: its file and the library's own decode of it.
struct Codec {
    const char* name;
    const std::vector<std::uint8_t>& (*file)();
    void (*library)(const std::vector<std::uint8_t>& file, std::uint8_t* dst);
};

const Codec kCodecs[] = {{"Jpeg", jpegFile, libjpegToBgra}, {"Png", pngFile, libpngToBgra}};

std::string libraryName(const Codec& c) { return std::string("BM_") + c.name + "LibraryBgra"; }
std::string imagingName(const Codec& c) { return std::string("BM_") + c.name + "ImagingPbgra"; }

void timed(benchmark::State& state, const Codec& codec, auto&& decode) {
    std::uint8_t* dst = target().data();
    for (auto _ : state) {
        decode(dst);
        benchmark::ClobberMemory();
    }
    state.counters["MPps"] = benchmark::Counter(double(kWidth) * kHeight / 1e6, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["file_MB"] = double(codec.file().size()) / 1e6;
}

void registerPair(const Codec& codec) {
    benchmark::RegisterBenchmark(libraryName(codec).c_str(), [&codec](benchmark::State& state) {
        timed(state, codec, [&](std::uint8_t* dst) { codec.library(codec.file(), dst); });
    })->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark(imagingName(codec).c_str(), [&codec](benchmark::State& state) {
        const auto stream = memoryStream(codec.file());
        timed(state, codec, [&](std::uint8_t* dst) { imagingToPbgra(stream, dst); });
    })->Unit(benchmark::kMillisecond)->UseRealTime();
}

// The console report, plus the ratio of each imaging median to its library's.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                m_medians[run.run_name.function_name] = {run.GetAdjustedRealTime(), run.GetAdjustedCPUTime()};
        ConsoleReporter::ReportRuns(runs);
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        for (const Codec& codec : kCodecs) ratio(codec);
    }

private:
    void ratio(const Codec& codec) {
        const auto ours = m_medians.find(imagingName(codec)), library = m_medians.find(libraryName(codec));
        if (ours == m_medians.end() || library == m_medians.end()) return;
        const Times& a = ours->second;
        const Times& b = library->second;
        std::printf("%s medians: imaging %.1f ms / library %.1f ms = %.3fx real time; %.1f / %.1f ms = %.3fx CPU time\n", codec.name,
                    a.real, b.real, a.real / b.real, a.cpu, b.cpu, a.cpu / b.cpu);
    }

    struct Times {
        double real, cpu;
    };
    std::map<std::string, Times> m_medians;
};

// Both paths of a pair must give the same pixels, or the comparison means nothing.
bool samePixels(const Codec& codec) {
    std::vector<std::uint8_t> expected(kStride * kHeight, 1);
    codec.library(codec.file(), expected.data());
    imagingToPbgra(memoryStream(codec.file()), target().data());
    if (expected == target()) return true;
    std::fprintf(stderr, "%s: the imaging layer's pixels differ from the library's\n", codec.name);
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    // Seven repetitions in random order, so that a change in the machine's load hits both of a
    // pair; flags given on the command line come later and win.
    std::vector<char*> args(argv, argv + argc);
    char repetitions[] = "--benchmark_repetitions=7";
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, {repetitions, interleave});
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
    // The images are made, and both paths checked, before any timing starts.
    for (const Codec& codec : kCodecs) {
        if (!samePixels(codec)) return 1;
        registerPair(codec);
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
