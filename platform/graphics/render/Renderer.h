#pragma once
// The sinks: the only places where pixels are computed. Each prepares the graph on the calling
// thread, then hands tiles of the requested region to the render arena.
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "platform/graphics/render/Bitmap.h"
#include "platform/graphics/render/Image.h"

#pragma GCC visibility push(default)  // the renderer is part of the platform library's interface

namespace gfx::render {

class Scratch;

struct RenderOptions {
    int tileWidth = 256;
    int tileHeight = 128;
    std::optional<BufferPrecision> sessionPrecision;  // the drawing session's EffectBufferPrecision
    RealizationId device = 0;                         // whose invalid regions the sink clears
};

// Number of workers of the render arena (the hardware thread count).
int renderConcurrency() noexcept;

// Runs `fn` for every tile of `region`, in parallel on the render arena; the first exception
// thrown by a tile is rethrown here.
void forEachTile(const RectI& region, int tileWidth, int tileHeight,
                 const std::function<void(const RectI& tile, Scratch& scratch)>& fn);

// Working pixels of a region, premultiplied, row after row.
std::vector<Pixel> readColors(Image& image, const RectI& region, const RenderOptions& options = {});
// Stored pixels of a region in a format, tightly packed.
std::vector<std::uint8_t> readPixels(Image& image, const RectI& region, DxgiFormat format,
                                     const RenderOptions& options = {});

// Win2D's CanvasComposite values.
enum class CompositeMode : std::uint32_t {
    SourceOver = 0,
    DestinationOver,
    SourceIn,
    DestinationIn,
    SourceOut,
    DestinationOut,
    SourceAtop,
    DestinationAtop,
    Xor,
    Add,
    Copy,
    BoundedCopy,
    MaskInvert,
};

// Where an image's pixel (0, 0) lands on a target: a whole-pixel move needs no resampling, so a
// band-sized target can take any band of a large image.
struct PixelOffset {
    std::int32_t x = 0, y = 0;
};

// Composites an image (in the target's pixel coordinates once moved by `offset`) onto a bitmap
// within `clip` (target pixels).
void drawImage(Bitmap& target, Image& image, const RectI& clip, float opacity = 1.0f,
               CompositeMode mode = CompositeMode::SourceOver, const RenderOptions& options = {},
               PixelOffset offset = {});

// Fills a rectangle of a bitmap with a premultiplied colour (Clear).
void clearBitmap(Bitmap& target, const Pixel& color, const RectI& region);

// Direct2D's channel selector.
enum class Channel : std::uint32_t { Red = 0, Green = 1, Blue = 2, Alpha = 3 };

// Normalised histogram of one channel of the straight (unpremultiplied) colours, values clamped
// to [0, 1]; bins sum to 1. Fails with E_INVALIDARG for a bin count outside 2..1024.
std::vector<float> computeHistogram(Image& image, const RectI& region, Channel channel, std::uint32_t bins,
                                    const RenderOptions& options = {});

}  // namespace gfx::render

#pragma GCC visibility pop
