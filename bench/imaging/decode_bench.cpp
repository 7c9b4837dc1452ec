// Decoding a 24-megapixel JPEG, PNG, WebP, HEIF and LZW TIFF to 32bppPBGRA through the imaging
// factory, as the component does, beside the codec library's own fastest decode to 32 bits a
// pixel (BGRA where the library writes it, else RGBA). The images are made and encoded here once;
// the ratio of the medians is printed after the run.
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

#include "bench/support/MemoryStream.h"
#include "platform/imaging/PixelFormats.h"
#include "platform/imaging/wicapi/IWICFormatConverter.h"
#include "platform/imaging/wicapi/IWICImagingFactory.h"
#include "platform/runtime/combaseapi.h"
#include "platform/storage/StreamInterop.h"
#include "platform/storage/Windows.Storage.Streams.g.h"

// After the platform's headers: jpeglib, under the test image, defines TRUE and FALSE as macros.
#include "bench/support/PhotoImage.h"
#include "bench/support/PngFile.h"
#include <png.h>

#include "bench/imaging/LibraryCodecs.h"

namespace {

// Both decode paths write straight into buffers sized from these constants, and nothing here
// checks them against the header of an encoded file. Every file therefore has to be made at
// exactly this size.
constexpr std::uint32_t kWidth = 6000, kHeight = 4000;  // 24 MP
// Four bytes a pixel with no row padding: 6000 * 4 = 24,000 bytes a row, 96,000,000 for the
// picture.
constexpr std::size_t kStride = std::size_t{kWidth} * 4;

using bench_support::Check;
using bench_support::MemoryStreamOver;

// Built on the first call and kept until exit, so the encoders below all start from the same
// pixels and the returned reference stays valid.
const std::vector<std::uint8_t>& sourcePixels() {
    static const std::vector<std::uint8_t> rgb = bench_support::PhotoLikeRgb(kWidth, kHeight);
    return rgb;
}

// Encodes on the first call only. samePixels makes that call from main, which keeps the encoding
// out of the timed loops.
const std::vector<std::uint8_t>& jpegFile() {
    static const std::vector<std::uint8_t> bytes = bench_support::EncodeJpeg(sourcePixels(), kWidth, kHeight, 90);
    return bytes;
}

const std::vector<std::uint8_t>& pngFile() {
    static const std::vector<std::uint8_t> bytes = bench_support::EncodePngWithLibpng(sourcePixels().data(), kWidth, kHeight, false);
    return bytes;
}

const std::vector<std::uint8_t>& webpFile() {
    static const std::vector<std::uint8_t> bytes = bench_support::EncodeWebp(sourcePixels(), kWidth, kHeight, 90);
    return bytes;
}

const std::vector<std::uint8_t>& heifFile() {
    static const std::vector<std::uint8_t> bytes = bench_support::EncodeHeif(sourcePixels(), kWidth, kHeight, 90);
    return bytes;
}

const std::vector<std::uint8_t>& tiffFile() {
    static const std::vector<std::uint8_t> bytes = bench_support::EncodeTiffLzw(sourcePixels(), kWidth, kHeight);
    return bytes;
}

// One destination for every run, touched once so that page faults stay out of the timings.
std::vector<std::uint8_t>& target() {
    // The checks and the benchmarks all write here, each over the last one's pixels, so two
    // decodes must not run at the same time.
    static std::vector<std::uint8_t> pixels(kStride * kHeight, 0);
    return pixels;
}

// These wrappers give each library decode the one signature that Codec::library can point to.
void libjpegToBgra(const std::vector<std::uint8_t>& file, std::uint8_t* dst) { bench_support::DecodeJpegToBgra(file, dst, kStride); }
void libwebpToBgra(const std::vector<std::uint8_t>& file, std::uint8_t* dst) { bench_support::DecodeWebpToBgra(file, dst, kStride, kHeight); }
void libheifToRgba(const std::vector<std::uint8_t>& file, std::uint8_t* dst) { bench_support::DecodeHeifToRgba(file, dst, kStride); }
void libtiffToRgba(const std::vector<std::uint8_t>& file, std::uint8_t* dst) { bench_support::DecodeTiffToRgba(file, dst, kWidth, kHeight); }

// A read position within bytes it does not own; the file's vector must outlive the decode.
struct MemoryReader {
    const std::uint8_t* data;
    std::size_t left;
};

// libpng calls this whenever it wants more bytes. png_error does not return: it jumps back to the
// setjmp in libpngToBgra, so a short file never reaches the memcpy.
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
    // setjmp returns 0 at first and non-zero when png_error jumps back, so the exception starts in
    // this function and not inside libpng's C frames. The reader and rows are built above it,
    // which keeps the jump from crossing their construction.
    if (setjmp(png_jmpbuf(png))) throw std::runtime_error("PNG decoding failed");
    png_set_read_fn(png, &reader, readPng);
    png_read_info(png, info);
    // Transformations are asked for after the header is read and before png_read_update_info,
    // which works out the new row layout. An RGB pixel 10, 20, 30 comes out as 30, 20, 10, 255;
    // with full alpha, straight and premultiplied values are the same.
    png_set_bgr(png);
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    png_read_update_info(png, info);
    // The row pointers aim into dst itself, so no copy follows the decode; row 2 starts at byte
    // 48,000.
    for (std::uint32_t y = 0; y < kHeight; ++y) rows[y] = dst + std::size_t{y} * kStride;
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
}

// The factory, decoder, frame and converter are made anew on each call, so the timings include
// their creation as well as the decoding.
void imagingToPbgra(const Windows::Storage::Streams::IRandomAccessStream& stream, std::uint8_t* dst) {
    rt::com_ptr<IWICImagingFactory> factory;
    Check(CoCreateInstance(CLSID_WICImagingFactory2, nullptr, CLSCTX_INPROC_SERVER, IWICImagingFactory::iid, factory.put_void()),
          "CoCreateInstance");
    // A benchmark passes the same stream on every iteration, so it has to be rewound before it is
    // wrapped.
    stream.Seek(0);
    rt::com_ptr<IStream> com;
    Check(CreateStreamOverRandomAccessStream(stream.abi(), IStream::iid, com.put_void()), "CreateStreamOverRandomAccessStream");
    rt::com_ptr<IWICBitmapDecoder> decoder;
    Check(factory->CreateDecoderFromStream(com.get(), nullptr, WICDecodeMetadataCacheOnDemand, decoder.put()),
          "CreateDecoderFromStream");
    rt::com_ptr<IWICBitmapFrameDecode> frame;
    Check(decoder->GetFrame(0, frame.put()), "GetFrame");
    rt::com_ptr<IWICFormatConverter> converter;
    Check(factory->CreateFormatConverter(converter.put()), "CreateFormatConverter");
    Check(converter->Initialize(frame.get(), GUID_WICPixelFormat32bppPBGRA, WICBitmapDitherTypeNone, nullptr, 0.0,
                                WICBitmapPaletteTypeMedianCut),
          "IWICFormatConverter::Initialize");
    // A null rectangle asks for the whole picture. The buffer size of 96,000,000 still fits the
    // 32-bit UINT.
    Check(converter->CopyPixels(nullptr, static_cast<UINT>(kStride), static_cast<UINT>(kStride * kHeight), dst), "CopyPixels");
}

// One codec's pair: its file and the library's own decode of it, in BGRA or RGBA order.
struct Codec {
    const char* name;
    // A function and not the bytes, so that building the table encodes nothing. Its address also
    // tells the reporter which codecs share a file.
    const std::vector<std::uint8_t>& (*file)();
    void (*library)(const std::vector<std::uint8_t>& file, std::uint8_t* dst);
    // Set when the library puts red first. It changes the benchmark's name and makes samePixels
    // swap the channels before comparing.
    bool libraryRgba = false;
};

// The registered benchmarks keep references to these entries, so the table must live until the run
// is over.
const Codec kCodecs[] = {{"Jpeg", jpegFile, libjpegToBgra},
                         {"Png", pngFile, libpngToBgra},
                         {"Webp", webpFile, libwebpToBgra},
                         {"Heif", heifFile, libheifToRgba, true},
                         {"TiffLzw", tiffFile, libtiffToRgba, true}};

// The LZW strips alone, decoded to their stored RGB: the floor under both TIFF paths.
const Codec kTiffStrips{"TiffLzwStrips", tiffFile,
                        [](const std::vector<std::uint8_t>& file, std::uint8_t* dst) { bench_support::DecodeTiffStrips(file, dst); },
                        true};

// Gives names such as BM_JpegLibraryBgra or BM_HeifLibraryRgba. The reporter looks medians up by
// the same strings, so registration and lookup must both go through these two functions.
std::string libraryName(const Codec& c) { return std::string("BM_") + c.name + (c.libraryRgba ? "LibraryRgba" : "LibraryBgra"); }
std::string imagingName(const Codec& c) { return std::string("BM_") + c.name + "ImagingPbgra"; }

void timed(benchmark::State& state, const Codec& codec, auto&& decode) {
    std::uint8_t* dst = target().data();
    for (auto _ : state) {
        decode(dst);
        // Makes the compiler assume the written memory is read, so the stores into dst cannot be
        // dropped.
        benchmark::ClobberMemory();
    }
    // The rate is 24 divided by the seconds one iteration takes: 100 ms shows as 240.
    state.counters["MPps"] = benchmark::Counter(double(kWidth) * kHeight / 1e6, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["file_MB"] = double(codec.file().size()) / 1e6;
}

// The lambdas run only later, inside RunSpecifiedBenchmarks, and hold the codec by reference, so a
// temporary must not be passed. Wall-clock time is used because a decoder may work on other
// threads.
void registerPair(const Codec& codec) {
    benchmark::RegisterBenchmark(libraryName(codec).c_str(), [&codec](benchmark::State& state) {
        timed(state, codec, [&](std::uint8_t* dst) { codec.library(codec.file(), dst); });
    })->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark(imagingName(codec).c_str(), [&codec](benchmark::State& state) {
        // Made once, outside the timed loop; imagingToPbgra rewinds it for each decode.
        const auto stream = MemoryStreamOver(codec.file());
        timed(state, codec, [&](std::uint8_t* dst) { imagingToPbgra(stream, dst); });
    })->Unit(benchmark::kMillisecond)->UseRealTime();
}

// The console report, plus the ratio of each imaging median to its library's.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        // Aggregates exist only when a benchmark is repeated. function_name is the bare registered
        // name, without suffixes for options such as real time, so it matches what ratio looks up.
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                m_medians[run.run_name.function_name] = {run.GetAdjustedRealTime(), run.GetAdjustedCPUTime()};
        ConsoleReporter::ReportRuns(runs);
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        for (const Codec& codec : kCodecs) {
            ratio(codec, codec);
            // The TIFF codec shares its file function with kTiffStrips, so it gets a second line
            // against the bare strips.
            if (codec.file == kTiffStrips.file) ratio(codec, kTiffStrips);
        }
    }

private:
    void ratio(const Codec& codec, const Codec& against) {
        const auto ours = m_medians.find(imagingName(codec)), library = m_medians.find(libraryName(against));
        // A median is missing when a filter left out one side or there was a single repetition; no
        // ratio is printed then.
        if (ours == m_medians.end() || library == m_medians.end()) return;
        const Times& a = ours->second;
        const Times& b = library->second;
        // Medians of 150 ms for imaging and 100 ms for the library print as 1.500x, so above 1 the
        // imaging path is the slower.
        std::printf("%s medians: imaging %.1f ms / %s %.1f ms = %.3fx real time; %.1f / %.1f ms = %.3fx CPU time\n", codec.name,
                    a.real, libraryName(against).c_str(), b.real, a.real / b.real, a.cpu, b.cpu, a.cpu / b.cpu);
    }

    struct Times {
        double real, cpu;
    };
    std::map<std::string, Times> m_medians;
};

// Both paths of a pair must give the same pixels, or the comparison means nothing.
bool samePixels(const Codec& codec) {
    // Filled with 1 while target() starts at 0, so for the first codec a byte that neither decode
    // writes still shows up as a difference.
    std::vector<std::uint8_t> expected(kStride * kHeight, 1);
    codec.library(codec.file(), expected.data());
    // Brings RGBA into BGRA order: 10, 20, 30, 255 becomes 30, 20, 10, 255. The comparison below
    // is exact, byte for byte.
    if (codec.libraryRgba)
        for (std::size_t i = 0; i < expected.size(); i += 4) std::swap(expected[i], expected[i + 2]);
    imagingToPbgra(MemoryStreamOver(codec.file()), target().data());
    if (expected == target()) return true;
    std::fprintf(stderr, "%s: the imaging layer's pixels differ from the library's\n", codec.name);
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    // Seven repetitions in random order, so that a change in the machine's load hits both of a
    // pair; flags given on the command line come later and win.
    std::vector<char*> args(argv, argv + argc);
    // Writable arrays, since argv holds char* and not const char*. They live as long as main, and
    // so do the pointers put into args.
    char repetitions[] = "--benchmark_repetitions=7";
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, {repetitions, interleave});
    int count = static_cast<int>(args.size());
    // Initialize takes out the flags it knows and lowers count, so whatever is left is an unknown
    // argument and ends the program.
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
    // The images are made, and both paths checked, before any timing starts.
    for (const Codec& codec : kCodecs) {
        if (!samePixels(codec)) return 1;
        registerPair(codec);
    }
    // Registered alone because it has no imaging counterpart; it also skips samePixels, whose
    // comparison needs four bytes a pixel.
    benchmark::RegisterBenchmark(libraryName(kTiffStrips).c_str(), [](benchmark::State& state) {
        timed(state, kTiffStrips, [](std::uint8_t* dst) { kTiffStrips.library(kTiffStrips.file(), dst); });
    })->Unit(benchmark::kMillisecond)->UseRealTime();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
