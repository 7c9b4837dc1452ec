#pragma once
// The base of every effect: typed sources, a property set from the kind's table, buffer
// precision emulated at the output, an optional output cache, and region mapping.
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/graphics/render/Image.h"
#include "platform/graphics/render/Property.h"
#include "platform/graphics/render/RowKernels.h"

#pragma GCC visibility push(default)  // the renderer is part of the platform library's interface

namespace gfx::render {

class OutputCache;
struct PointwiseChain;

// What distinguishes one effect kind from another, besides its kernel.
struct EffectKind {
    std::string_view name;
    PropertyTable properties;
    std::uint32_t sourceCount;
};

class EffectNode : public Image {
public:
    EffectNode(const EffectKind& kind, std::uint32_t sourceCount);
    explicit EffectNode(const EffectKind& kind) : EffectNode(kind, kind.sourceCount) {}
    ~EffectNode() override;

    const EffectKind& kind() const noexcept { return m_kind; }

    std::uint32_t sourceCount() const noexcept { return std::uint32_t(m_sources.size()); }
    const ImagePtr& source(std::uint32_t index) const;
    // Fails with E_INVALIDARG for an index out of range or a source that would close a cycle.
    void setSource(std::uint32_t index, ImagePtr image);
    // Grows or shrinks the list of sources (a composite's list); sources past the end are dropped.
    void setSourceCount(std::uint32_t count);

    const PropertySet& properties() const noexcept { return m_properties; }
    const PropertyValue& property(std::uint32_t index) const { return m_properties.get(index); }
    // Validated against the table; a real change invalidates the output.
    void setProperty(std::uint32_t index, const PropertyValue& value);

    std::optional<BufferPrecision> bufferPrecision() const noexcept { return m_precision; }
    void setBufferPrecision(std::optional<BufferPrecision> precision);
    bool cacheOutput() const noexcept { return m_cacheOutput; }
    void setCacheOutput(bool cache);

    RectF bounds() const override;
    BufferPrecision outputPrecision() const override { return m_effectivePrecision; }
    void render(const TileView& out, Scratch& scratch) const final;

    // The part of source `index` needed to produce `output` (Direct2D's MapOutputRectToInputRects).
    virtual RectI requiredSourceRect(std::uint32_t index, const RectI& output) const;
    // The part of the output affected by a change of `changed` in source `index`.
    virtual RectI invalidatedOutputRect(std::uint32_t index, const RectI& changed) const;

    // Called by a source when part of it changed.
    void sourceInvalidated(std::uint32_t index, const RectI& changed);

    // How often the kernel ran for a tile (a measure for tests of laziness and caching).
    std::uint64_t tilesRendered() const noexcept { return m_tilesRendered.load(std::memory_order_relaxed); }
    // After prepare: how output pixels come from source 0's when the effect only moves them and
    // keeps 8-bit values as they are (no requantisation to sRGB levels, no output cache), so a
    // sink may move stored bytes instead of rendering working pixels.
    virtual std::optional<PixelMove> pixelMove() const noexcept { return std::nullopt; }
    // Counts a tile that a sink produced from the node's sources itself.
    void countTile() const noexcept { m_tilesRendered.fetch_add(1, std::memory_order_relaxed); }

protected:
    // Produces the effect's pixels for `out`, before precision emulation unless quantizesItself().
    virtual void renderEffect(const TileView& out, Scratch& scratch) const = 0;
    virtual bool quantizesItself() const noexcept { return false; }
    // Bounds from the sources' bounds (default: the first source's, empty without one).
    virtual RectF boundsFromSources() const;
    // Called when a property changed, before the output is invalidated.
    virtual void propertyChanged(std::uint32_t) {}

    void prepareSelf(const PrepareContext& ctx) override;
    void prepareSources(const PrepareContext& ctx) override;
    void markSourcesDrawn(RealizationId device) override;
    void onInvalidated(const RectI& region) override;

    // The part of `out` inside the prepared bounds, with the rest of `out` cleared; false when
    // that part is empty or source 0 is unset (then all of `out` is cleared).
    bool boundedPart(const TileView& out, TileView& part) const noexcept;
    // Renders source `index` into `out`, transparent when the source is unset.
    void renderSource(std::uint32_t index, const TileView& out, Scratch& scratch) const;
    const Image* sourceRaw(std::uint32_t index) const noexcept { return m_sources[index].get(); }
    // Bounds captured at prepare, valid while tiles run.
    const RectI& preparedBounds() const noexcept { return m_preparedBounds; }
    template <typename T>
    const T& prop(std::uint32_t index) const {
        return m_properties.as<T>(index);
    }

private:
    friend class PointwiseNode;
    friend struct PointwiseChain;
    bool dependsOn(const Image* image) const;
    void renderUncached(const TileView& out, Scratch& scratch) const;
    void invalidateAll(const RectI& before);

    const EffectKind& m_kind;
    std::vector<ImagePtr> m_sources;
    PropertySet m_properties;
    std::optional<BufferPrecision> m_precision;
    bool m_cacheOutput = false;
    BufferPrecision m_effectivePrecision = BufferPrecision::Precision32Float;
    RectI m_preparedBounds;
    std::unique_ptr<OutputCache> m_cache;
    mutable std::atomic<std::uint64_t> m_tilesRendered{0};
};

// A point-wise effect: one source, same bounds, and a per-row kernel working in place. A chain
// of these over one tile runs as one pass, each row going through every kernel while it is hot.
class PointwiseNode : public EffectNode {
public:
    explicit PointwiseNode(const EffectKind& kind) : EffectNode(kind, 1) {}
    bool fusable() const noexcept override { return !cacheOutput(); }

    // Transforms `count` pixels of row `y` starting at column `x`, in place. A kind overrides at
    // least one of the two: the fused pass calls processPlanes, which by default goes through
    // processRow on interleaved pixels, and processRow by default goes through processPlanes.
    virtual void processRow(Pixel* row, int count, int x, int y) const;
    virtual void processPlanes(Planes& planes, int count, int x, int y) const;
    // processPlanes with the output then held at `precision` as quantizePlanes holds it; a kind
    // whose kernel can round in its own pass overrides it to save the pass.
    virtual void processPlanesAt(BufferPrecision precision, Planes& planes, int count, int x, int y) const;
    // Whether the kernel and its rounding give every pixel of `region` back as it came, so the
    // fused pass can leave the effect out there (a crop over the pixels it keeps).
    virtual bool leavesUnchanged(const RectI&) const noexcept { return false; }

protected:
    PointwiseNode(const EffectKind& kind, std::uint32_t sourceCount) : EffectNode(kind, sourceCount) {}
    void renderEffect(const TileView& out, Scratch& scratch) const override;
    bool quantizesItself() const noexcept override { return true; }
    void prepareSelf(const PrepareContext& ctx) override;

    // What a kernel may assume of the values its source hands over, known at prepare: all
    // finite, or all already levels of this effect's own normalised precision.
    struct InputValues {
        bool finite = false;
        bool onLevels = false;
    };
    const InputValues& inputValues() const noexcept { return m_input; }

private:
    InputValues m_input;
};

}  // namespace gfx::render

#pragma GCC visibility pop
