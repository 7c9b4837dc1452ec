/*
 * Draws images into bitmaps and reads them back as colours, stored pixels or histograms. Each
 * reading or drawing call checks its arguments, prepares the image once, splits the region into
 * tiles that run in parallel, and marks the image as drawn after the last tile has finished. Tiles
 * are rendered into per-thread scratch and then handed to a body that copies, converts, composites
 * or counts them. Because bodies run at the same time, each writes only its own tile's part of the
 * output or a per-thread store.
 */
#include "platform/graphics/render/Renderer.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include <tbb/combinable.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include "platform/graphics/render/ByteSink.h"
#include "platform/graphics/render/Composite.h"
#include "platform/graphics/render/RowKernels.h"
#include "platform/graphics/render/Scratch.h"
#include "platform/runtime/error.h"
#include "platform/runtime/hresult.h"
#include "platform/threading/processor_count.h"

namespace gfx::render {
namespace {

// The build for ThreadSanitizer uses plain threads and never calls this, hence the attribute.
[[maybe_unused]] tbb::task_arena& renderArena() {
    // The one compute pool of the process: sized to the hardware, created on first use.
    static tbb::task_arena arena(renderConcurrency());
    return arena;
}

void prepareForSink(Image& image, const RenderOptions& options) {
    // Every sink call takes a new epoch, and it must prepare before the first tile renders, since
    // the tiles share the image across threads.
    PrepareContext ctx{nextPrepareEpoch(), options.sessionPrecision};
    image.prepare(ctx);
}

// Renders one tile into per-thread scratch and hands it to a sink body.
template <typename Body>
void renderTile(const Image& image, const RectI& t, Scratch& scratch, Body&& body) {
    // The view points into this buffer, so it is valid only until the body returns; a body must
    // copy out what it keeps.
    Scratch::Buffer buffer = scratch.acquire(std::size_t(t.area()));
    TileView view{buffer.data(), t.width(), t.x0, t.y0, t.width(), t.height()};
    image.render(view, scratch);
    body(view, scratch);
}

// Runs a sink body over a region in tiles.
template <typename Body>
void renderTiles(Image& image, const RectI& region, const RenderOptions& options, Body&& body) {
    forEachTile(region, options.tileWidth, options.tileHeight,
                [&](const RectI& t, Scratch& scratch) { renderTile(image, t, scratch, body); });
}

void checkRegion(const RectI& region) {
    // An infinite or reversed region is refused because it cannot size an output. An empty one
    // passes and gives an empty result, or all-zero bins for a histogram.
    if (region.isInfinite() || region.x1 < region.x0 || region.y1 < region.y0) rt::throw_hresult(E_INVALIDARG);
}

// Modes whose transparent source still changes the destination act on the whole clip.
bool unbounded(CompositeMode mode) noexcept {
    return mode == CompositeMode::SourceIn || mode == CompositeMode::DestinationIn ||
           mode == CompositeMode::SourceOut || mode == CompositeMode::DestinationAtop || mode == CompositeMode::Copy;
}

constexpr RectI moved(const RectI& r, std::int32_t dx, std::int32_t dy) noexcept {
    // An empty rectangle is returned unmoved, so its coordinates take no part in the additions.
    return r.empty() ? r : RectI{r.x0 + dx, r.y0 + dy, r.x1 + dx, r.y1 + dy};
}

}  // namespace

int renderConcurrency() noexcept { return int(rt::processor_count()); }

void forEachTile(const RectI& region, int tileWidth, int tileHeight,
                 const std::function<void(const RectI&, Scratch&)>& fn) {
    if (region.empty()) return;
    // Sizes below 1 are raised to 1, as the counts below divide by them.
    tileWidth = std::max(1, tileWidth);
    tileHeight = std::max(1, tileHeight);
    // The division rounds up: a width of 1000 in tiles of 256 gives 4 columns, the last 232 wide.
    // The 64-bit sums keep the rounding and the product of columns and rows from overflowing.
    const std::int64_t cols = (std::int64_t(region.width()) + tileWidth - 1) / tileWidth;
    const std::int64_t rows = (std::int64_t(region.height()) + tileHeight - 1) / tileHeight;
    auto runTile = [&](std::int64_t i) {
        // Tiles are numbered row by row: with 4 columns, tile 6 is column 2 of row 1.
        std::int32_t x = region.x0 + std::int32_t(i % cols) * tileWidth;
        std::int32_t y = region.y0 + std::int32_t(i / cols) * tileHeight;
        RectI t{x, y, std::min(region.x1, x + tileWidth), std::min(region.y1, y + tileHeight)};
        // The scratch is fetched inside the tile so that it belongs to whichever thread runs it.
        fn(t, threadScratch());
    };
    // A single tile runs on the calling thread and avoids the cost of entering the pool.
    if (cols * rows == 1) {
        runTile(0);
        return;
    }
#if defined(__SANITIZE_THREAD__)
    // oneTBB's own synchronisation is invisible to ThreadSanitizer (Debian's library is not
    // instrumented), so a checked build hands the tiles out itself, on plain threads, and the
    // checker sees every hand-off while it watches the kernels.
    std::atomic<std::int64_t> next{0};
    auto worker = [&] {
        // The atomic increment gives each index to exactly one thread, and a thread stops at the
        // first index past the end.
        for (std::int64_t i; (i = next.fetch_add(1)) < cols * rows;) runTile(i);
    };
    // One fewer helper than the tiles or processors allow, because the calling thread works as
    // well. All are joined before returning, since they use this function's locals by reference.
    std::vector<std::thread> helpers(std::size_t(std::min<std::int64_t>(renderConcurrency(), cols * rows) - 1));
    for (auto& t : helpers) t = std::thread(worker);
    worker();
    for (auto& t : helpers) t.join();
#else
    // The call returns only after every tile is done, so capturing locals by reference is sound. A
    // grain of 1 with the simple partitioner splits the work down to single tiles.
    renderArena().execute([&] {
        tbb::parallel_for(
            tbb::blocked_range<std::int64_t>(0, cols * rows, 1),
            [&](const tbb::blocked_range<std::int64_t>& r) {
                for (std::int64_t i = r.begin(); i != r.end(); ++i) runTile(i);
            },
            tbb::simple_partitioner());
    });
#endif
}

std::vector<Pixel> readColors(Image& image, const RectI& region, const RenderOptions& options) {
    checkRegion(region);
    prepareForSink(image, options);
    // The output is sized before the tiles start and never grows, so they can fill their separate
    // parts without a lock.
    std::vector<Pixel> out(std::size_t(region.area()));
    renderTiles(image, region, options, [&](const TileView& v, Scratch&) {
        for (int y = v.y0; y < v.y0 + v.height; ++y)
            std::copy_n(v.row(y), v.width,
                        out.data() + std::size_t(y - region.y0) * region.width() + (v.x0 - region.x0));
    });
    image.markDrawn(options.device);
    return out;
}

std::vector<std::uint8_t> readPixels(Image& image, const RectI& region, DxgiFormat format,
                                     const RenderOptions& options) {
    checkRegion(region);
    const std::size_t bpp = bytesPerPixel(format);
    // A format without a pixel size is refused before the image is prepared.
    if (bpp == 0) rt::throw_hresult(E_INVALIDARG);
    prepareForSink(image, options);
    // Rows are packed without padding, so row y starts at y * stride, counted from the region's
    // top.
    const std::size_t stride = bpp * std::size_t(region.width());
    std::vector<std::uint8_t> out(stride * std::size_t(region.height()));
    renderTiles(image, region, options, [&](const TileView& v, Scratch&) {
        for (int y = v.y0; y < v.y0 + v.height; ++y)
            storeRow(format, v.row(y),
                     out.data() + std::size_t(y - region.y0) * stride + bpp * std::size_t(v.x0 - region.x0), v.width);
    });
    image.markDrawn(options.device);
    return out;
}

void drawImage(Bitmap& target, Image& image, const RectI& clip, float opacity, CompositeMode mode,
               const RenderOptions& options, PixelOffset offset) {
    target.checkOpen();
    // The unsigned cast also catches negative values, and the check guards the table lookup below.
    if (std::uint32_t(mode) >= kCompositeRows.size()) rt::throw_hresult(E_INVALIDARG);
    // The region is in the image's pixels from here on.
    RectI region = moved(intersect(clip, target.pixelBounds()), -offset.x, -offset.y);
    // With an offset of 10, a clip from x = 0 to 100 is now -10 to 90 in the image. Other modes
    // can be cut to the image's bounds, as a transparent source leaves the target alone.
    if (!unbounded(mode)) region = intersect(region, image.pixelBounds());
    // Nothing to draw means the image is neither prepared nor marked, and the target is not
    // invalidated.
    if (region.empty()) return;
    prepareForSink(image, options);
    const DxgiFormat format = target.format();
    const std::size_t bpp = bytesPerPixel(format);
    const CompositeRowFn compositeRow = kCompositeRows[std::uint32_t(mode)];
    auto composite = [&](const TileView& v, Scratch& scratch) {
        Scratch::Buffer row = scratch.acquire(std::size_t(v.width));
        for (int y = v.y0; y < v.y0 + v.height; ++y) {
            // The view is in image pixels and the target in its own, so the offset taken off the
            // region is added back here.
            std::uint8_t* bytes = target.pixelRow(y + offset.y) + bpp * std::size_t(v.x0 + offset.x);
            Pixel* d = row.data();
            // When the mode ignores the destination, the row is left unfilled and the compositor
            // must write every pixel of it.
            if (!ignoresDestination(mode)) {
                loadRow(format, bytes, d, v.width);
                applyStoredAlpha(target.alphaMode(), d, v.width);
            }
            compositeRow(v.row(y), d, v.width, opacity);
            // Compositing works on premultiplied colour, so a straight-alpha target needs the
            // division before storing.
            if (target.alphaMode() == AlphaMode::Straight)
                for (int i = 0; i < v.width; ++i) d[i] = unpremultiply(d[i]);
            storeRow(format, d, bytes, v.width);
        }
    };
    const std::optional<ByteSink> bytes = ByteSink::of(target, image, mode);
    // If the byte sink covers the whole region it also chooses the tile size. Otherwise the usual
    // tiles are used and each one takes the byte path only when it is covered entirely.
    if (bytes && bytes->covered().contains(region)) {
        int tileWidth = 0, tileHeight = 0;
        bytes->tileFor(region.width(), options, tileWidth, tileHeight);
        forEachTile(region, tileWidth, tileHeight,
                    [&](const RectI& t, Scratch& scratch) { bytes->run(target, t, opacity, offset, scratch); });
    } else {
        forEachTile(region, options.tileWidth, options.tileHeight, [&](const RectI& t, Scratch& scratch) {
            if (bytes && bytes->covered().contains(t)) {
                bytes->run(target, t, opacity, offset, scratch);
            } else {
                renderTile(image, t, scratch, composite);
            }
        });
    }
    image.markDrawn(options.device);
    // The region is moved back to the target's pixels, since that is where the change happened.
    target.invalidate(moved(region, offset.x, offset.y));
}

void clearBitmap(Bitmap& target, const Pixel& color, const RectI& region) {
    target.checkOpen();
    RectI r = intersect(region, target.pixelBounds());
    if (r.empty()) return;
    const std::size_t bpp = bytesPerPixel(target.format());
    // The colour comes in premultiplied and is converted once if the target stores straight alpha.
    std::vector<Pixel> row(std::size_t(r.width()),
                           target.alphaMode() == AlphaMode::Straight ? unpremultiply(color) : color);
    std::vector<std::uint8_t> bytes(bpp * row.size());
    // One row is converted to stored bytes and then copied to every line, so the format conversion
    // runs once however tall the region is.
    storeRow(target.format(), row.data(), bytes.data(), r.width());
    for (int y = r.y0; y < r.y1; ++y)
        std::copy(bytes.begin(), bytes.end(), target.pixelRow(y) + bpp * std::size_t(r.x0));
    target.invalidate(r);
}

std::vector<float> computeHistogram(Image& image, const RectI& region, Channel channel, std::uint32_t bins,
                                    const RenderOptions& options) {
    if (bins < 2 || bins > 1024 || std::uint32_t(channel) > 3) rt::throw_hresult(E_INVALIDARG);
    checkRegion(region);
    prepareForSink(image, options);
    // Each thread counts into its own zeroed bins, so tiles need no lock or atomic; the bins are
    // added up after all tiles are done.
    tbb::combinable<std::vector<std::uint64_t>> counts([&] { return std::vector<std::uint64_t>(bins, 0); });
    renderTiles(image, region, options, [&](const TileView& v, Scratch&) {
        std::vector<std::uint64_t>& local = counts.local();
        const float n = float(bins);
        for (int y = v.y0; y < v.y0 + v.height; ++y) {
            const Pixel* p = v.row(y);
            for (int i = 0; i < v.width; ++i) {
                // Colour channels are counted as straight values, while alpha needs no division.
                Pixel s = channel == Channel::Alpha ? p[i] : unpremultiply(p[i]);
                float c = channel == Channel::Red     ? s.r
                          : channel == Channel::Green ? s.g
                          : channel == Channel::Blue  ? s.b
                                                      : s.a;
                c = c > 0.0f ? (c < 1.0f ? c : 1.0f) : 0.0f;  // NaN lands in bin 0
                // A value of 1 would fall one past the end: with 4 bins, 0.5 goes to bin 2 and 1.0
                // gives 4, held at 3.
                std::uint32_t bin = std::min(bins - 1, std::uint32_t(c * n));
                ++local[bin];
            }
        }
    });
    std::vector<std::uint64_t> total(bins, 0);
    counts.combine_each([&](const std::vector<std::uint64_t>& c) {
        for (std::uint32_t i = 0; i < bins; ++i) total[i] += c[i];
    });
    image.markDrawn(options.device);
    std::vector<float> out(bins, 0.0f);
    // Every pixel of the region is counted once, so dividing by the area gives fractions that add
    // up to about 1. An empty region skips the division and returns zeros.
    const double sum = double(region.area());
    if (sum > 0)
        for (std::uint32_t i = 0; i < bins; ++i) out[i] = float(double(total[i]) / sum);
    return out;
}

}  // namespace gfx::render
