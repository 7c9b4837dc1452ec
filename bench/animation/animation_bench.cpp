// Showing every frame of a 100-frame 1080p animation in turn through CustomMultiFrameBitmap, beside
// the codec library's own decode and composition of the same frames in the same run: giflib
// (DGifSlurp and a composition loop) for a GIF of partial frames, libwebp's WebPAnimDecoder for an
// animated WebP made from the composed GIF frames. Each frame is requested and waited for, since
// playback at a high speed would skip frames between two timer ticks. Peak memory of each path is
// measured in a forked child of its own before any timing starts.
#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <vector>

#include <gif_lib.h>
#include <webp/demux.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include "bench/support/Await.h"
#include "bench/support/BenchmarkMain.h"
#include "bench/support/ChildPeak.h"
#include "bench/support/MemoryStream.h"
#include "component/MultiFrameImages/CustomMultiFrameBitmap.h"
#include "component/MultiFrameImages/CustomMultiFrameBitmapFrameReference.h"
#include "component/Win2DCore/DeviceWrapper.h"

namespace {

using OrvinellComponent::MultiFrameImages::CustomMultiFrameBitmap;
using OrvinellComponent::MultiFrameImages::CustomMultiFrameBitmapFrameChangedArgs;
using OrvinellComponent::MultiFrameImages::CustomMultiFrameBitmapFrameFailedArgs;
using MultiFrameBitmapImpl = OrvinellComponent::MultiFrameImages::implementation::CustomMultiFrameBitmap;
using DeviceWrapperImpl = OrvinellComponent::Win2DCore::implementation::DeviceWrapper;

// Both generated files take this size and count. ShowEveryFrame throws when the loaded bitmap does
// not report kFrames frames, so dividing by kFrames for ms_per_frame holds there too.
constexpr int kWidth = 1920, kHeight = 1080, kFrames = 100;
// A quarter of the screen each way, so a patch has 129,600 of the 2,073,600 pixels. It must stay
// smaller than the screen, since MakeGif takes remainders by the difference.
constexpr int kPatchWidth = 480, kPatchHeight = 270;  // the part of the screen later frames change
// A palette index, not an alpha value. MakeGif takes its painted indices modulo 255, giving 0 to
// 254, so a painted pixel cannot become a hole by chance.
constexpr int kTransparent = 255;

// Frame 0 fills the screen; every later frame paints a patch with holes (transparent pixels) at
// its own place and leaves the rest (disposal 1), as screen recordings do.
std::vector<std::uint8_t> MakeGif() {
    std::vector<std::uint8_t> file;
    int error = 0;
    GifFileType* gif = EGifOpen(
        &file,
        [](GifFileType* g, const GifByteType* data, int size) {
            // UserData is the &file given to EGifOpen. Returning the full size reports success;
            // giflib takes a smaller count as a write error.
            auto* out = static_cast<std::vector<std::uint8_t>*>(g->UserData);
            out->insert(out->end(), data, data + size);
            return size;
        },
        &error);
    if (!gif) throw std::runtime_error("EGifOpen failed");
    std::vector<GifColorType> colours(256);
    // Entry 100, for example, is red 100, green 700 & 255 = 188, blue 155. Red differs in every
    // entry, so no two indices share a colour.
    for (int i = 0; i < 256; ++i) colours[i] = {GifByteType(i), GifByteType((i * 7) & 255), GifByteType(255 - i)};
    ColorMapObject* map = GifMakeMapObject(256, colours.data());
    // Must precede EGifPutScreenDesc, which writes the version stamp: true selects GIF89a, the
    // version that has extension blocks.
    EGifSetGifVersion(gif, true);
    bool ok = EGifPutScreenDesc(gif, kWidth, kHeight, 8, 0, map) == GIF_OK;
    // Sub-block id 1, then the loop count as two little-endian bytes; a count of 0 means loop
    // forever.
    GifByteType loop[] = {1, 0, 0};
    ok = ok && EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) == GIF_OK &&
         EGifPutExtensionBlock(gif, 11, "NETSCAPE2.0") == GIF_OK && EGifPutExtensionBlock(gif, 3, loop) == GIF_OK &&
         EGifPutExtensionTrailer(gif) == GIF_OK;
    std::vector<GifPixelType> row(kWidth);
    for (int k = 0; ok && k < kFrames; ++k) {
        const bool full = k == 0;
        // The remainders keep the patch on the screen: left is at most 1439, and 1439 + 480 =
        // 1919. At k = 40 it wraps, 1480 % 1440 = 40.
        const int left = full ? 0 : (k * 37) % (kWidth - kPatchWidth);
        const int top = full ? 0 : (k * 23) % (kHeight - kPatchHeight);
        const int width = full ? kWidth : kPatchWidth, height = full ? kHeight : kPatchHeight;
        // The delay is in hundredths of a second, so 4 is the 40 ms by which MakeWebp advances its
        // timestamps.
        GraphicsControlBlock control{DISPOSE_DO_NOT, false, 4, full ? NO_TRANSPARENT_COLOR : kTransparent};
        GifByteType extension[4];
        EGifGCBToExtension(&control, extension);
        // A control block applies to the image after it, so it goes before the descriptor. The
        // null colour map makes the image use the screen's palette.
        ok = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, extension) == GIF_OK &&
             EGifPutImageDesc(gif, left, top, width, height, false, nullptr) == GIF_OK;
        for (int y = 0; ok && y < height; ++y) {
            // Frame 0 is made of 8-pixel squares: x = 80, y = 16 gives (10 + 2) * 7 = 84. In a
            // patch, a pixel is a hole where x and y agree in their low four bits, one in sixteen:
            // x = 21, y = 5 is a hole, while x = 5, y = 2 in frame 1 gives (7 + 13) / 4 = 5.
            for (int x = 0; x < width; ++x)
                row[x] = full                  ? GifPixelType(((x / 8 + y / 8) * 7) % 255)
                         : ((x ^ y) & 15) == 0 ? GifPixelType(kTransparent)
                                               : GifPixelType(((x + y + k * 13) / 4) % 255);
            ok = EGifPutLine(gif, row.data(), width) == GIF_OK;
        }
    }
    GifFreeMapObject(map);
    // The close comes first in the condition, so that the handle is released even when an earlier
    // write failed. It also writes the trailer, so its own result counts.
    if (EGifCloseFile(gif, &error) != GIF_OK || !ok) throw std::runtime_error("writing the GIF failed");
    return file;
}

const std::vector<std::uint8_t>& GifFile() {
    // Built on the first call and kept for the whole run; later calls cost no more than returning
    // the reference.
    static const std::vector<std::uint8_t> bytes = MakeGif();
    return bytes;
}

// giflib's decode of the whole file, then each frame composed onto a BGRA screen in turn; `frame`
// sees the screen after each one.
template <typename F>
void GiflibDecodeAndCompose(const std::vector<std::uint8_t>& file, F&& frame) {
    struct Reader {
        const std::vector<std::uint8_t>* file;
        std::size_t offset;
    } reader{&file, 0};
    int error = 0;
    GifFileType* gif = DGifOpen(
        &reader,
        [](GifFileType* g, GifByteType* out, int size) {
            auto* r = static_cast<Reader*>(g->UserData);
            // Shortens the read at the end of the file. The offset never passes the size, so the
            // subtraction cannot wrap; at the end 0 is returned, which giflib sees as a failed
            // read.
            const auto n = std::min<std::size_t>(std::size_t(size), r->file->size() - r->offset);
            std::memcpy(out, r->file->data() + r->offset, n);
            r->offset += n;
            return int(n);
        },
        &error);
    // Every frame's indices are held at once, a byte a pixel: 2,073,600 for frame 0 and 99 times
    // 129,600 for the patches, about 14.9 MB in all.
    if (!gif || DGifSlurp(gif) != GIF_OK) throw std::runtime_error("DGifSlurp failed");
    // Carried over from frame to frame and never cleared, which is what disposal 1 asks for. The
    // disposal mode itself is not looked at, so a file with other modes would need more code here.
    std::vector<std::uint32_t> screen(std::size_t(gif->SWidth) * gif->SHeight, 0);
    for (int i = 0; i < gif->ImageCount; ++i) {
        const SavedImage& image = gif->SavedImages[i];
        GraphicsControlBlock control{};
        DGifSavedExtensionToGCB(gif, i, &control);
        const ColorMapObject* map = image.ImageDesc.ColorMap ? image.ImageDesc.ColorMap : gif->SColorMap;
        // Indices past the end of the palette read as 0. A word is 0xAARRGGBB, which a
        // little-endian machine stores as B, G, R, A: entry 100 of MakeGif's palette becomes
        // 0xFF64BC9B.
        std::uint32_t bgra[256]{};
        for (int c = 0; c < map->ColorCount; ++c) {
            const GifColorType& colour = map->Colors[c];
            bgra[c] = 0xFF000000u | std::uint32_t(colour.Red) << 16 | std::uint32_t(colour.Green) << 8 | colour.Blue;
        }
        const GifImageDesc& d = image.ImageDesc;
        for (int y = 0; y < d.Height; ++y) {
            const GifByteType* src = image.RasterBits + std::size_t(y) * d.Width;
            std::uint32_t* dst = screen.data() + std::size_t(d.Top + y) * gif->SWidth + d.Left;
            // Frame 0 has NO_TRANSPARENT_COLOR, -1, which equals no byte, so all its pixels are
            // painted. In later frames a hole keeps what earlier frames left there.
            for (int x = 0; x < d.Width; ++x)
                if (src[x] != control.TransparentColor) dst[x] = bgra[src[x]];
        }
        // The same buffer is handed over each time and the next frame paints on it, so the
        // callback must finish with the pixels before it returns.
        frame(screen);
    }
    DGifCloseFile(gif, &error);
}

// Lossy WebP of the composed GIF frames, at libwebp's fastest method.
std::vector<std::uint8_t> MakeWebp() {
    WebPAnimEncoderOptions options;
    if (!WebPAnimEncoderOptionsInit(&options)) throw std::runtime_error("libwebp version mismatch");
    WebPAnimEncoder* encoder = WebPAnimEncoderNew(kWidth, kHeight, &options);
    WebPConfig config;
    WebPConfigInit(&config);
    config.quality = 75;
    config.method = 0;
    int timestamp = 0;
    bool ok = encoder != nullptr;
    GiflibDecodeAndCompose(GifFile(), [&](const std::vector<std::uint32_t>& screen) {
        WebPPicture picture;
        WebPPictureInit(&picture);
        // Makes the import keep ARGB pixels instead of converting them to YUV.
        picture.use_argb = 1;
        picture.width = kWidth;
        picture.height = kHeight;
        // After one failure the remaining frames are still decoded but no longer encoded. This
        // test also keeps a null encoder from being used.
        ok = ok && WebPPictureImportBGRA(&picture, reinterpret_cast<const std::uint8_t*>(screen.data()), kWidth * 4) &&
             WebPAnimEncoderAdd(encoder, &picture, timestamp, &config);
        WebPPictureFree(&picture);
        timestamp += 40;
    });
    WebPData data;
    WebPDataInit(&data);
    // The null frame marks the end, at 4000 ms, and so gives the last frame, which began at 3960,
    // its duration. It has to come before the assembly.
    ok = ok && WebPAnimEncoderAdd(encoder, nullptr, timestamp, nullptr) && WebPAnimEncoderAssemble(encoder, &data);
    WebPAnimEncoderDelete(encoder);
    // If a step before the assembly failed, data is still empty and so is this vector. The throw
    // waits until the encoder and the data have been released.
    std::vector<std::uint8_t> file(data.bytes, data.bytes + data.size);
    WebPDataClear(&data);
    if (!ok) throw std::runtime_error("writing the WebP failed");
    return file;
}

const std::vector<std::uint8_t>& WebpFile() {
    static const std::vector<std::uint8_t> bytes = MakeWebp();
    return bytes;
}

void LibwebpDecodeAll(const std::vector<std::uint8_t>& file) {
    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options)) throw std::runtime_error("libwebp version mismatch");
    options.color_mode = MODE_BGRA;
    options.use_threads = 0;
    // Borrows the caller's bytes without copying, so the file must outlive the decoder.
    const WebPData data{file.data(), file.size()};
    WebPAnimDecoder* decoder = WebPAnimDecoderNew(&data, &options);
    if (!decoder) throw std::runtime_error("WebPAnimDecoderNew failed");
    while (WebPAnimDecoderHasMoreFrames(decoder)) {
        // Set by GetNext to the decoder's own canvas with the whole composed frame. It is not
        // freed here, and the next call overwrites it.
        std::uint8_t* pixels = nullptr;
        int timestamp = 0;
        if (!WebPAnimDecoderGetNext(decoder, &pixels, &timestamp)) break;
        benchmark::DoNotOptimize(pixels);
    }
    WebPAnimDecoderDelete(decoder);
}

// Loads the file and asks for every frame in turn, each shown before the next is asked for.
void ShowEveryFrame(const std::vector<std::uint8_t>& file) {
    const auto stream = bench_support::MemoryStreamOver(file);
    stream.Seek(0);
    const auto device = DeviceWrapperImpl::GetOrCreate(DeviceWrapperImpl::kSharedDeviceKey, false);
    auto bitmap =
        bench_support::AwaitResults(MultiFrameBitmapImpl::LoadAsync(device, stream, nullptr, false, 0, true, false));
    if (bitmap.FrameCount() != std::uint32_t(kFrames)) throw std::runtime_error("wrong frame count");
    std::mutex lock;
    std::condition_variable changed;
    // Frame 0 is never requested, so starting at 0 cannot satisfy the wait for k = 1 too early.
    std::uint32_t shown = 0;
    bool failed = false;
    bitmap.FrameChanged([&](const auto&, const CustomMultiFrameBitmapFrameChangedArgs& args) {
        std::lock_guard guard(lock);
        shown = args.FrameIndex();
        changed.notify_all();
    });
    bitmap.FrameFailed([&](const auto&, const CustomMultiFrameBitmapFrameFailedArgs&) {
        std::lock_guard guard(lock);
        failed = true;
        changed.notify_all();
    });
    for (std::uint32_t k = 1; k < std::uint32_t(kFrames); ++k) {
        // Called without the lock, because the handlers take it: one that ran inside this call
        // would otherwise deadlock. If the event comes before the wait starts, the predicate finds
        // shown == k and does not sleep.
        bitmap.RequestFrame(k);
        std::unique_lock guard(lock);
        // Waking on failure as well matters, since a failed frame may never set shown to k and the
        // wait would not end.
        changed.wait(guard, [&] { return shown == k || failed; });
        if (failed) throw std::runtime_error("a frame failed");
    }
    bitmap.Close();
}

// Average seconds of one pass by the library row that ran last. It stays 0 when none has run, for
// instance under a benchmark filter, and x_library is then left out.
double g_librarySeconds = 0;

// Measures with its own clock because the caller needs the average while it can still set
// counters. A pass of 0.5 s gives 5 ms_per_frame.
template <typename F>
double TimedLoop(benchmark::State& state, F&& body) {
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        body();
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    const double seconds = total / double(state.iterations());
    state.counters["ms_per_frame"] = seconds * 1e3 / kFrames;
    return seconds;
}

void BM_GiflibDecodeCompose(benchmark::State& state) {
    g_librarySeconds = TimedLoop(state, [] {
        GiflibDecodeAndCompose(GifFile(), [](const auto& screen) { benchmark::DoNotOptimize(screen.data()); });
    });
}

void BM_LibwebpAnimDecode(benchmark::State& state) {
    g_librarySeconds = TimedLoop(state, [] { LibwebpDecodeAll(WebpFile()); });
}

void ShowEveryFrameBenchmark(benchmark::State& state, const std::vector<std::uint8_t>& file) {
    ShowEveryFrame(file);  // pools and caches warm
    const double seconds = TimedLoop(state, [&] { ShowEveryFrame(file); });
    // Above 1 the component is slower than the library: 0.6 s against 0.4 s gives 1.5.
    if (g_librarySeconds > 0) state.counters["x_library"] = seconds / g_librarySeconds;
}

void BM_MultiFrameBitmapGif(benchmark::State& state) { ShowEveryFrameBenchmark(state, GifFile()); }
void BM_MultiFrameBitmapWebp(benchmark::State& state) { ShowEveryFrameBenchmark(state, WebpFile()); }

// Each library row just before the component's row that divides by it.
BENCHMARK(BM_GiflibDecodeCompose)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MultiFrameBitmapGif)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LibwebpAnimDecode)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MultiFrameBitmapWebp)->Unit(benchmark::kMillisecond)->UseRealTime();

void ReportPeaks() {
    // Both files are made in the parent before the first child is forked, so that no child's work
    // includes encoding them.
    const auto& gif = GifFile();
    const auto& webp = WebpFile();
    const double idle = bench_support::ChildPeakMiB([] {});
    const double giflib = bench_support::ChildPeakMiB([&] { GiflibDecodeAndCompose(gif, [](const auto&) {}); });
    const double ourGif = bench_support::ChildPeakMiB([&] { ShowEveryFrame(gif); });
    const double libwebp = bench_support::ChildPeakMiB([&] { LibwebpDecodeAll(webp); });
    const double ourWebp = bench_support::ChildPeakMiB([&] { ShowEveryFrame(webp); });
    std::printf("%d frames of %dx%d; GIF %.1f MB, WebP %.1f MB. Peak resident memory (MiB), each in a child:\n",
                kFrames, kWidth, kHeight, double(gif.size()) / 1e6, double(webp.size()) / 1e6);
    // 1920 * 1080 * 4 bytes is 7.9 MiB. Memory is counted in MiB of 1,048,576 bytes, file sizes
    // above in MB of a million.
    std::printf("  child that does nothing %.1f; one BGRA frame is %.1f\n", idle,
                double(kWidth) * kHeight * 4 / (1024.0 * 1024.0));
    std::printf("  GIF: giflib %.1f, ours %.1f; WebP: libwebp %.1f, ours %.1f\n", giflib, ourGif, libwebp, ourWebp);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) { return bench_support::RunAfterPeaks(argc, argv, ReportPeaks); }
