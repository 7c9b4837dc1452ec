/*
 * Runs an effect as a node in a graph of images. Edits to sources, properties or precision
 * invalidate the output, prepare fixes the values that tiles then read, and render fills one tile
 * from them, so it needs a prepare before it. Render goes through the output cache when there is
 * one, and otherwise straight to the kernel and its rounding. Point-wise nodes that feed one
 * another collapse into a chain: the image below the deepest one is rendered into the tile, and
 * the kernels then run over it in place.
 */
#include "platform/graphics/render/EffectNode.h"

#include <algorithm>
#include <array>

#include "platform/graphics/render/Bitmap.h"
#include "platform/graphics/render/OutputCache.h"
#include "platform/graphics/render/PointwiseChain.h"
#include "platform/graphics/render/Scratch.h"
#include "platform/runtime/error.h"
#include "platform/runtime/hresult.h"

namespace gfx::render {

EffectNode::EffectNode(const EffectKind& kind, std::uint32_t sourceCount)
    : m_kind(kind), m_sources(sourceCount), m_properties(kind.properties) {}

// Each source holds this node as a dependent under a slot index, so an image set in two slots has
// to be removed once for each.
EffectNode::~EffectNode() {
    for (std::uint32_t i = 0; i < m_sources.size(); ++i)
        if (m_sources[i]) m_sources[i]->removeDependent(this, i);
}

const ImagePtr& EffectNode::source(std::uint32_t index) const {
    if (index >= m_sources.size()) rt::throw_hresult(E_INVALIDARG);
    return m_sources[index];
}

// Looks through effects only, as other images end the search. The recursion ends because setSource
// refuses cycles.
bool EffectNode::dependsOn(const Image* image) const {
    for (const ImagePtr& s : m_sources) {
        if (!s) continue;
        if (s.get() == image) return true;
        if (auto* node = dynamic_cast<const EffectNode*>(s.get()); node && node->dependsOn(image)) return true;
    }
    return false;
}

void EffectNode::setSource(std::uint32_t index, ImagePtr image) {
    if (index >= m_sources.size()) rt::throw_hresult(E_INVALIDARG);
    if (image.get() == m_sources[index].get()) return;
    // dependsOn starts at a node's sources and never compares the node itself, so setting an
    // effect as its own source needs this separate test.
    if (image.get() == this) rt::throw_hresult(E_INVALIDARG);
    if (auto* node = dynamic_cast<const EffectNode*>(image.get()); node && node->dependsOn(this))
        rt::throw_hresult(E_INVALIDARG);
    // Taken before the slot changes: if the bounds shrink from 100 to 40 columns, columns 40 to 99
    // must be invalidated too, and the new bounds no longer cover them.
    RectI before = pixelBounds();
    // The old source is unregistered while the slot still holds it; after the assignment the
    // pointer to it is gone.
    if (m_sources[index]) m_sources[index]->removeDependent(this, index);
    m_sources[index] = std::move(image);
    if (m_sources[index]) m_sources[index]->addDependent(this, index);
    invalidateAll(before);
}

void EffectNode::setSourceCount(std::uint32_t count) {
    if (count == m_sources.size()) return;
    RectI before = pixelBounds();
    // Does nothing when the list grows; resize then adds unset slots.
    for (std::uint32_t i = count; i < m_sources.size(); ++i)
        if (m_sources[i]) m_sources[i]->removeDependent(this, i);
    m_sources.resize(count);
    invalidateAll(before);
}

void EffectNode::setProperty(std::uint32_t index, const PropertyValue& value) {
    RectI before = pixelBounds();
    if (!m_properties.set(index, value)) return;
    // Comes before the bounds are taken again in invalidateAll, so whatever a kind derives from
    // the property is already up to date there.
    propertyChanged(index);
    invalidateAll(before);
}

void EffectNode::setBufferPrecision(std::optional<BufferPrecision> precision) {
    if (precision == m_precision) return;
    m_precision = precision;
    invalidateAll(pixelBounds());
}

void EffectNode::setCacheOutput(bool cache) {
    m_cacheOutput = cache;
    // Switching the cache on creates nothing here; prepareSelf does that once bounds and precision
    // are known.
    if (!cache) m_cache.reset();
}

void EffectNode::invalidateAll(const RectI& before) { invalidate(unite(before, pixelBounds())); }

RectF EffectNode::bounds() const { return boundsFromSources(); }

RectF EffectNode::boundsFromSources() const {
    return m_sources.empty() || !m_sources[0] ? RectF{} : m_sources[0]->bounds();
}

RectI EffectNode::requiredSourceRect(std::uint32_t, const RectI& output) const { return output; }

RectI EffectNode::invalidatedOutputRect(std::uint32_t, const RectI& changed) const { return changed; }

void EffectNode::sourceInvalidated(std::uint32_t index, const RectI& changed) {
    invalidate(intersect(invalidatedOutputRect(index, changed), pixelBounds()));
}

void EffectNode::onInvalidated(const RectI& region) {
    if (m_cache) m_cache->invalidate(region);
}

// Has to run before prepareSelf, which reads the sources' outputPrecision; for an effect that
// value is only settled by its own prepareSelf.
void EffectNode::prepareSources(const PrepareContext& ctx) {
    for (const ImagePtr& s : m_sources)
        if (s) s->prepare(ctx);
}

void EffectNode::prepareSelf(const PrepareContext& ctx) {
    if (m_precision) {
        m_effectivePrecision = *m_precision;
    } else if (ctx.sessionPrecision) {
        m_effectivePrecision = *ctx.sessionPrecision;
    } else {
        // Win2D: without an effect or session precision, the widest precision of the inputs.
        bool any = false;
        BufferPrecision p = BufferPrecision::Precision8UIntNormalized;
        for (const ImagePtr& s : m_sources) {
            if (!s) continue;
            // The first set source replaces the starting value instead of being compared with it,
            // so 8-bit stands by default only when no source is set.
            p = any ? widest(p, s->outputPrecision()) : s->outputPrecision();
            any = true;
        }
        m_effectivePrecision = p;
    }
    m_preparedBounds = pixelBounds();
    if (m_cacheOutput && !m_preparedBounds.isInfinite() && !m_preparedBounds.empty()) {
        const int tile = OutputCache::tileFor(*this, m_preparedBounds);
        // An existing cache survives a prepare only with the same rectangle, tile size and
        // precision; a change in one of them replaces it with an empty one.
        if (!m_cache || m_cache->rect() != m_preparedBounds || m_cache->tile() != tile ||
            m_cache->precision() != m_effectivePrecision)
            m_cache = std::make_unique<OutputCache>(m_preparedBounds, tile, m_effectivePrecision);
    } else {
        m_cache.reset();  // unbounded outputs are not cached
    }
}

void EffectNode::markSourcesDrawn(RealizationId device) {
    for (const ImagePtr& s : m_sources)
        if (s) s->markDrawn(device);
}

bool EffectNode::boundedPart(const TileView& out, TileView& part) const noexcept {
    const RectI tile = RectI::fromSize(out.x0, out.y0, out.width, out.height);
    const RectI valid = intersect(tile, m_preparedBounds);
    // A tile wholly inside the bounds is not cleared, so the caller must write every pixel of
    // `part`. For a tile over columns 0 to 63 with bounds ending at 40, the whole tile is cleared
    // and `part` is columns 0 to 39.
    if (valid != tile || m_sources.empty() || !m_sources[0]) clearTile(out);
    if (valid.empty() || m_sources.empty() || !m_sources[0]) return false;
    part = out.sub(valid.x0, valid.y0, valid.width(), valid.height());
    return true;
}

void EffectNode::renderSource(std::uint32_t index, const TileView& out, Scratch& scratch) const {
    if (const Image* s = m_sources[index].get()) {
        s->render(out, scratch);
    } else {
        clearTile(out);
    }
}

void EffectNode::renderUncached(const TileView& out, Scratch& scratch) const {
    m_tilesRendered.fetch_add(1, std::memory_order_relaxed);
    renderEffect(out, scratch);
    // Pixels are worked on as 32-bit floats, so that precision needs no rounding.
    if (!quantizesItself() && m_effectivePrecision != BufferPrecision::Precision32Float)
        for (int y = out.y0; y < out.y0 + out.height; ++y) quantizeRow(m_effectivePrecision, out.row(y), out.width);
}

void EffectNode::render(const TileView& out, Scratch& scratch) const {
    if (m_cache) {
        m_cache->read(
            out, [this](const TileView& t, Scratch& s) { renderUncached(t, s); }, scratch);
    } else {
        renderUncached(out, scratch);
    }
}

// Walks from the top effect towards its sources: A over B over a bitmap gives nodes {A, B} and the
// bitmap as base. A node that caches its output is not fusable, so it becomes the base and its
// cache is still used. At kMaxLength the base may be another point-wise node, which starts a chain
// of its own when rendered. The cast relies on fusable() being true for PointwiseNodes only.
PointwiseChain::PointwiseChain(const PointwiseNode& top) noexcept {
    const PointwiseNode* node = &top;
    while (true) {
        nodes[length++] = node;
        base = node->sourceRaw(0);
        if (!base || !base->fusable() || length == kMaxLength) break;
        node = static_cast<const PointwiseNode*>(base);
    }
}

// Keeps the order, so nodes[0] of the result is the topmost node that acts, which need not be the
// top of the full chain.
PointwiseChain PointwiseChain::actingOn(const RectI& region) const noexcept {
    PointwiseChain acting;
    acting.base = base;
    for (std::size_t k = 0; k < length; ++k)
        if (!nodes[k]->leavesUnchanged(region)) acting.nodes[acting.length++] = nodes[k];
    return acting;
}

// The top is left out when its tile came through renderUncached, which has already counted it.
void PointwiseChain::countTile(bool includingTop) const noexcept {
    for (std::size_t k = includingTop ? 0 : 1; k < length; ++k)
        nodes[k]->m_tilesRendered.fetch_add(1, std::memory_order_relaxed);
}

void PointwiseChain::run(Planes& planes, int count, int x, int y, bool quantizeTop) const {
    // Nodes are stored top first, so the loop runs backwards: with three, k is 2, 1, 0. Nodes
    // below the top are always rounded to their own precision, because the next kernel must see
    // what a separately rendered effect would hand it.
    for (std::size_t k = length; k-- > 0;) {
        if (k > 0 || quantizeTop) {
            nodes[k]->processPlanesAt(nodes[k]->m_effectivePrecision, planes, count, x, y);
        } else {
            nodes[k]->processPlanes(planes, count, x, y);
        }
    }
}

void PointwiseNode::prepareSelf(const PrepareContext& ctx) {
    // Goes first, because outputPrecision() below returns the precision it settles.
    EffectNode::prepareSelf(ctx);
    const BufferPrecision own = outputPrecision();
    const Image* source = sourceRaw(0);
    if (!source) {
        m_input = {true, true};  // transparent zeros
    } else if (const auto* node = dynamic_cast<const EffectNode*>(source)) {
        // Effects hold their output at their precision.
        const BufferPrecision p = node->outputPrecision();
        // onLevels needs equal precisions on both sides, since values rounded to one precision's
        // levels need not lie on another's.
        m_input = {precisionRank(p) < precisionRank(BufferPrecision::Precision16Float),
                   p == own && unormLevels(p) != 0.0f};
    } else if (const auto* bitmap = dynamic_cast<const Bitmap*>(source)) {
        // Integer formats load finite values; 8-bit ones are the 8-bit levels unless straight
        // alpha is multiplied in.
        const DxgiFormat f = bitmap->format();
        const bool bytes = f == DxgiFormat::R8G8B8A8UNorm || f == DxgiFormat::B8G8R8A8UNorm;
        m_input = {
            precisionRank(precisionOfFormat(f)) < precisionRank(BufferPrecision::Precision16Float),
            bytes && bitmap->alphaMode() != AlphaMode::Straight && own == BufferPrecision::Precision8UIntNormalized};
    } else {
        // For other kinds of image nothing is promised, so kernels must handle any value.
        m_input = {};
    }
}

void PointwiseNode::renderEffect(const TileView& out, Scratch& scratch) const {
    const PointwiseChain chain(*this);
    chain.countTile(false);
    const RectI tile = RectI::fromSize(out.x0, out.y0, out.width, out.height);
    const RectI valid = intersect(tile, preparedBounds());
    // The base may reach past this effect's bounds (a crop of an endless border): nothing of it
    // shows there.
    if (!chain.base || valid.empty()) {
        clearTile(out);
    } else if (valid == tile) {
        chain.base->render(out, scratch);
    } else {
        renderClipped(*chain.base, out, valid, scratch);
    }
    if (valid.empty()) return;
    // Judged on the valid part alone, as the rest of the tile is already clear. When no node acts
    // there, the base's pixels are the result as they stand.
    const PointwiseChain acting = chain.actingOn(valid);
    if (acting.length == 0) return;
    // Each row segment goes through every kernel and its quantisation as planes, in L1.
    Planes planes;
    for (int y = valid.y0; y < valid.y1; ++y) {
        Pixel* row = out.row(y) + (valid.x0 - out.x0);
        for (int x = valid.x0; x < valid.x1; x += Planes::kSegment) {
            // The last segment of a row may be shorter. Kernels get x and y in image coordinates,
            // not relative to the tile.
            const int n = std::min(Planes::kSegment, valid.x1 - x);
            Pixel* segment = row + (x - valid.x0);
            deinterleave(segment, planes, n);
            acting.run(planes, n, x, y);
            interleave(planes, segment, n);
        }
    }
}

// This and processPlanes call each other by default, so a kind that overrides neither would
// recurse without end.
void PointwiseNode::processRow(Pixel* row, int count, int x, int y) const {
    Planes planes;
    for (int i = 0; i < count; i += Planes::kSegment) {
        const int n = std::min(Planes::kSegment, count - i);
        deinterleave(row + i, planes, n);
        processPlanes(planes, n, x + i, y);
        interleave(planes, row + i, n);
    }
}

void PointwiseNode::processPlanes(Planes& planes, int count, int x, int y) const {
    // Holds one segment, so `count` must not exceed Planes::kSegment; processRow takes longer rows
    // and splits them.
    Pixel row[Planes::kSegment];
    interleave(planes, row, count);
    processRow(row, count, x, y);
    deinterleave(row, planes, count);
}

void PointwiseNode::processPlanesAt(BufferPrecision precision, Planes& planes, int count, int x, int y) const {
    processPlanes(planes, count, x, y);
    quantizePlanes(precision, planes, count);
}

}  // namespace gfx::render
