#pragma once
// Anything that can be drawn: bitmaps, pulled sources and effect nodes. Pixels are produced
// only on demand, one output rectangle at a time.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/graphics/render/Geometry.h"
#include "platform/graphics/render/Pixel.h"
#include "platform/graphics/render/Precision.h"

#pragma GCC visibility push(default)  // the renderer is part of the platform library's interface

namespace gfx::render {

class EffectNode;
class Scratch;

// What a sink passes down before its tiles run (on the sink's thread).
// Direct2D keeps an image's invalid regions in its realization on a device, which every device
// context of that device reads; sinks name the device they draw for (0: none in particular).
using RealizationId = std::uint64_t;

struct PrepareContext {
    std::uint64_t epoch = 0;
    std::optional<BufferPrecision> sessionPrecision;  // the drawing session's default, if any
};

class Image {
public:
    Image() = default;
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;
    virtual ~Image();

    // Local bounds in pixels; infinite for images that cover the plane.
    virtual RectF bounds() const = 0;
    RectI pixelBounds() const { return roundOut(bounds()); }

    // Readies the image and what it depends on for rendering; fails with RO_E_CLOSED when a
    // closed image is reached. Runs once per epoch.
    void prepare(const PrepareContext& ctx);

    // Fills every pixel of `out` (transparent outside the bounds). Thread-safe after prepare;
    // takes no lock on the common path.
    virtual void render(const TileView& out, Scratch& scratch) const = 0;

    // The precision the image's pixels have after prepare (used by effects without their own).
    virtual BufferPrecision outputPrecision() const = 0;

    // Regions of the output changed since the image was last drawn for `device`. An image never
    // drawn for it reports its whole bounds (clipped to a finite rectangle when unbounded).
    std::vector<RectI> invalidRectangles(RealizationId device = 0) const;
    // Forgets the invalid regions for `device` of this image and all it depends on (after a draw).
    void markDrawn(RealizationId device = 0);

    // Records a changed output region and passes it on to the effects using this image.
    void invalidate(const RectI& region);
    // Bumped on every invalidation; caches compare it.
    std::uint64_t generation() const noexcept { return m_generation.load(std::memory_order_acquire); }

    // Point-wise effects fuse with their source; see PointwiseNode.
    virtual bool fusable() const noexcept { return false; }

protected:
    virtual void prepareSelf(const PrepareContext&) {}
    virtual void prepareSources(const PrepareContext&) {}
    virtual void markSourcesDrawn(RealizationId) {}
    virtual void onInvalidated(const RectI&) {}
    // Helpers for one-source-or-more graphs.
    friend class EffectNode;
    void addDependent(EffectNode* node, std::uint32_t index);
    void removeDependent(EffectNode* node, std::uint32_t index);

private:
    struct Dependent {
        EffectNode* node;
        std::uint32_t index;
    };
    // The regions changed since the image was last drawn for one device.
    struct Realization {
        RealizationId device;
        std::vector<RectI> invalid;
    };
    mutable std::mutex m_mutex;  // guards the lists below; never held while rendering
    std::vector<Dependent> m_dependents;
    std::vector<Realization> m_realizations;  // the devices it was drawn for, most recent last
    std::atomic<std::uint64_t> m_generation{1};
    std::atomic<std::uint64_t> m_preparedEpoch{0};
};

using ImagePtr = std::shared_ptr<Image>;

// Fills a view with transparent black.
void clearTile(const TileView& view) noexcept;

// Renders an image into a view restricted to a region: pixels outside `region` are cleared.
void renderClipped(const Image& image, const TileView& out, const RectI& region, Scratch& scratch);

// A new epoch for a sink's prepare pass.
std::uint64_t nextPrepareEpoch() noexcept;

}  // namespace gfx::render

#pragma GCC visibility pop
