// Encoding a 24-megapixel photograph to PNG through the imaging factory, on all cores and in an
// arena of one thread, beside libpng's own writer at the settings the encoder had before it
// compressed in chunks (level 4, adaptive filters). File sizes are reported with the times.
// ORV_BENCH_RGB names a 6000x4000 raw RGB file to encode instead of the made-up photograph
// (for example `convert -size 6000x4000 plasma: -depth 8 rgb:photo.rgb`); ORV_BENCH_PNG_OUT names
// a file the last encode is saved to, for pngcheck or ImageMagick's compare.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

#include <tbb/task_arena.h>

#include "bench/support/MemoryStream.h"
#include "platform/imaging/PixelFormats.h"
#include "platform/imaging/wicapi/IWICBitmapEncoder.h"
#include "platform/imaging/wicapi/IWICImagingFactory.h"

// After the platform's headers: jpeglib, under the test image, defines TRUE and FALSE as macros.
#include "bench/support/PhotoImage.h"
#include "bench/support/PngFile.h"

namespace {

constexpr std::uint32_t kWidth = 6000, kHeight = 4000;
constexpr std::size_t kStride = std::size_t{kWidth} * 3;

using bench_support::Check;

const std::vector<std::uint8_t>& pixels() {
    static const std::vector<std::uint8_t> bytes = [] {
        if (const char* path = std::getenv("ORV_BENCH_RGB")) {
            std::ifstream in(path, std::ios::binary);
            std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            if (file.size() != kStride * kHeight) throw std::runtime_error("ORV_BENCH_RGB is not 6000x4000 RGB");
            return file;
        }
        return bench_support::PhotoLikeRgb(kWidth, kHeight);
    }();
    return bytes;
}

rt::com_ptr<IWICImagingFactory> factory() {
    rt::com_ptr<IWICImagingFactory> f;
    Check(CoCreateInstance(CLSID_WICImagingFactory2, nullptr, CLSCTX_INPROC_SERVER, IWICImagingFactory::iid, f.put_void()),
          "CoCreateInstance");
    return f;
}

// The whole encode as a caller makes it: a bitmap over the pixels, WriteSource (in bands), Commit.
std::size_t encodeOurs() {
    static const rt::com_ptr<IWICImagingFactory> f = factory();
    rt::com_ptr<IWICBitmap> bitmap;
    Check(f->CreateBitmapFromMemory(kWidth, kHeight, GUID_WICPixelFormat24bppBGR, UINT(kStride), UINT(pixels().size()),
                                    const_cast<BYTE*>(pixels().data()), bitmap.put()),
          "CreateBitmapFromMemory");
    Windows::Storage::Streams::InMemoryRandomAccessStream target;
    rt::com_ptr<IStream> stream;
    Check(CreateStreamOverRandomAccessStream(target.abi(), IStream::iid, stream.put_void()), "CreateStreamOverRandomAccessStream");
    rt::com_ptr<IWICBitmapEncoder> encoder;
    Check(f->CreateEncoder(GUID_ContainerFormatPng, nullptr, encoder.put()), "CreateEncoder");
    Check(encoder->Initialize(stream.get(), WICBitmapEncoderNoCache), "Initialize");
    rt::com_ptr<IWICBitmapFrameEncode> frame;
    rt::com_ptr<IPropertyBag2> bag;
    Check(encoder->CreateNewFrame(frame.put(), bag.put()), "CreateNewFrame");
    Check(frame->Initialize(bag.get()), "frame Initialize");
    Check(frame->WriteSource(bitmap.get(), nullptr), "WriteSource");
    Check(frame->Commit(), "frame Commit");
    Check(encoder->Commit(), "Commit");
    STATSTG stat{};
    Check(stream->Stat(&stat, 0), "Stat");
    if (const char* path = std::getenv("ORV_BENCH_PNG_OUT")) {
        std::vector<std::uint8_t> file(std::size_t(stat.cbSize.QuadPart));
        LARGE_INTEGER zero{};
        ULONG read = 0;
        Check(stream->Seek(zero, STREAM_SEEK_SET, nullptr), "Seek");
        Check(stream->Read(file.data(), ULONG(file.size()), &read), "Read");
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), std::streamsize(read));
    }
    return std::size_t(stat.cbSize.QuadPart);
}

// The encoder before it compressed in chunks: libpng at level 4 with its adaptive filters.
std::size_t encodeLibpng() { return bench_support::EncodePngWithLibpng(pixels().data(), kWidth, kHeight, true, 4).size(); }

template <typename Encode>
void run(benchmark::State& state, Encode encode) {
    pixels();
    std::size_t bytes = 0;
    for (auto _ : state) bytes = encode();
    state.counters["MB_out"] = double(bytes) / 1e6;
    state.counters["MPps"] = benchmark::Counter(double(kWidth) * kHeight / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_PngLibpngOneCore(benchmark::State& state) { run(state, encodeLibpng); }
void BM_PngOursOneCore(benchmark::State& state) {
    tbb::task_arena one(1);
    run(state, [&] { return one.execute(encodeOurs); });
}
void BM_PngOursAllCores(benchmark::State& state) { run(state, encodeOurs); }

// Interleaved so that the machine's load falls on all three alike.
BENCHMARK(BM_PngLibpngOneCore)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3);
BENCHMARK(BM_PngOursOneCore)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3);
BENCHMARK(BM_PngOursAllCores)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3)->Repetitions(3);

}  // namespace

BENCHMARK_MAIN();
