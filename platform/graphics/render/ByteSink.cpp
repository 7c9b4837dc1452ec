#include "platform/graphics/render/ByteSink.h"

#include <algorithm>
#include <cstring>

#include "platform/graphics/render/Composite.h"
#include "platform/graphics/render/RowKernels.h"
#include "platform/graphics/render/Scratch.h"

namespace gfx::render {
namespace {

bool isBytes8(DxgiFormat format) noexcept {
    return format == DxgiFormat::R8G8B8A8UNorm || format == DxgiFormat::B8G8R8A8UNorm;
}

bool allOpaque(const std::uint8_t* px, int count) noexcept {
    std::uint8_t all = 0xFF;
    for (int i = 0; i < count; ++i) all &= px[4 * i + 3];
    return all == 0xFF;
}

bool allOne(const float* a, int count) noexcept {
    bool all = true;
    for (int i = 0; i < count; ++i) all &= a[i] == 1.0f;
    return all;
}

// Pixels as they are, red and blue swapped between RGBA and BGRA, alpha set for ignored alpha.
void copyPixels(const std::uint8_t* src, std::uint8_t* dst, int count, bool swap, bool opaque) noexcept {
    if (!swap && !opaque) {
        std::memcpy(dst, src, 4 * std::size_t(count));
        return;
    }
    const std::uint32_t alpha = opaque ? 0xFF000000u : 0u;
    for (int i = 0; i < count; ++i) {
        std::uint32_t v;
        std::memcpy(&v, src + 4 * i, 4);
        if (swap) v = (v & 0xFF00FF00u) | (v >> 16 & 0xFFu) | (v & 0xFFu) << 16;
        v |= alpha;
        std::memcpy(dst + 4 * i, &v, 4);
    }
}

}  // namespace

std::optional<ByteSink> ByteSink::of(const Bitmap& target, const Image& image, CompositeMode mode) {
    if (!(ignoresDestination(mode) || mode == CompositeMode::SourceOver) || !isBytes8(target.format()))
        return std::nullopt;
    ByteSink sink;
    sink.m_mode = mode;
    const Image* base = &image;
    RectI covered = image.pixelBounds();
    if (const auto* top = dynamic_cast<const PointwiseNode*>(&image); top && image.fusable()) {
        sink.m_chain = PointwiseChain(*top);
        base = sink.m_chain.base;
        covered = intersect(covered, sink.m_chain.bounds());
    }
    if (const auto* mover = dynamic_cast<const EffectNode*>(base)) {
        sink.m_move = mover->pixelMove();
        if (!sink.m_move) return std::nullopt;
        sink.m_mover = mover;
        sink.m_movedPrecision = mover->outputPrecision();
        covered = intersect(covered, mover->pixelBounds());
        base = mover->source(0).get();
    }
    const auto* stored = dynamic_cast<const StoredPixels*>(base);
    if (!stored || !isBytes8(stored->storedFormat()) || covered.empty()) return std::nullopt;
    // Every covered pixel must come from a stored one.
    const RectI from = sink.m_move ? sink.m_move->sourceOf(covered) : covered;
    if (intersect(from, base->pixelBounds()) != from) return std::nullopt;
    sink.m_stored = stored;
    sink.m_covered = covered;
    return sink;
}

void ByteSink::tileFor(int width, const RenderOptions& options, int& tileWidth, int& tileHeight) const noexcept {
    if (m_move) {
        // A turn reads the source across its rows: square-ish tiles keep both sides in cache.
        tileWidth = std::max(1, options.tileWidth);
        tileHeight = std::max(1, options.tileHeight);
    } else {
        // Whole rows keep each strip's reads and writes contiguous for the prefetchers, and strips
        // of about 64K pixels keep every core busy.
        tileWidth = width;
        tileHeight = std::clamp(65536 / std::max(1, width), 1, std::max(1, options.tileHeight));
    }
}

void ByteSink::run(Bitmap& target, const RectI& t, float opacity, PixelOffset to, Scratch& scratch) const {
    m_chain.countTile(true);
    if (m_mover) m_mover->countTile();
    const PointwiseChain acting = m_chain.length > 0 ? m_chain.actingOn(t) : m_chain;
    const bool sourceBgra = m_stored->storedFormat() == DxgiFormat::B8G8R8A8UNorm;
    const bool targetBgra = target.format() == DxgiFormat::B8G8R8A8UNorm;
    const AlphaMode stored = m_stored->storedAlpha();
    const bool straightTarget = target.alphaMode() == AlphaMode::Straight;
    const bool copyOnly = acting.length == 0 && opacity == 1.0f;
    // Premultiplied bytes drawn without their destination are stored as they are.
    const bool copyAny =
        copyOnly && ignoresDestination(m_mode) && stored == AlphaMode::Premultiplied && !straightTarget;
    // An 8-bit store of an 8-bit quantised value gives the level it was quantised to, so
    // when nothing comes between them the store does the top's quantisation.
    const bool storeQuantizes = opacity == 1.0f && !straightTarget && acting.length > 0 &&
                                acting.nodes[0]->outputPrecision() == BufferPrecision::Precision8UIntNormalized;

    // The stored bytes the tile reads: the bitmap's own rows, or a copy of the source rectangle
    // (always for a move, whose steps then have one stride).
    const RectI from = m_move ? m_move->sourceOf(t) : t;
    std::optional<Scratch::Buffer> fetched;
    const std::size_t fetchedStride = 4 * std::size_t(from.width());
    if (m_move || !m_stored->storedRow(from.y0)) {
        fetched.emplace(scratch, (fetchedStride * std::size_t(from.height()) + sizeof(Pixel) - 1) / sizeof(Pixel));
        m_stored->copyStored(from, reinterpret_cast<std::uint8_t*>(fetched->data()), fetchedStride);
    }
    const auto storedAt = [&](int x, int y) -> const std::uint8_t* {
        if (fetched)
            return reinterpret_cast<const std::uint8_t*>(fetched->data()) + std::size_t(y - from.y0) * fetchedStride +
                   4 * std::size_t(x - from.x0);
        return m_stored->storedRow(y) + 4 * std::size_t(x);
    };
    // Along an output row a move steps through the source by (ux, vx) pixels.
    const std::ptrdiff_t step =
        m_move ? 4 * std::ptrdiff_t(m_move->ux) + m_move->vx * std::ptrdiff_t(fetchedStride) : 4;

    alignas(64) std::uint8_t moved[4 * Planes::kSegment];
    Planes planes;
    for (int y = t.y0; y < t.y1; ++y) {
        std::uint8_t* row = target.pixelRow(y + to.y) + 4 * std::size_t(to.x);
        for (int x = t.x0; x < t.x1; x += Planes::kSegment) {
            const int n = std::min(Planes::kSegment, t.x1 - x);
            const std::uint8_t* src;
            if (m_move) {
                const std::uint8_t* p = storedAt(m_move->ux * x + m_move->uy * y + m_move->u0,
                                                 m_move->vx * x + m_move->vy * y + m_move->v0);
                if (step == 4) {
                    src = p;
                } else {
                    for (int i = 0; i < n; ++i, p += step) std::memcpy(moved + 4 * i, p, 4);
                    src = moved;
                }
            } else {
                src = storedAt(x, y);
            }
            std::uint8_t* dst = row + 4 * std::size_t(x);
            // Ask for the next segment's source and target lines while this one computes.
            for (std::size_t line = 0; line < 4 * std::size_t(n); line += 64) {
                __builtin_prefetch(src + 4 * Planes::kSegment + line, 0);
                __builtin_prefetch(dst + 4 * Planes::kSegment + line, 1);
            }
            if (copyOnly && (copyAny || stored == AlphaMode::Ignore || allOpaque(src, n))) {
                copyPixels(src, dst, n, sourceBgra != targetBgra, stored == AlphaMode::Ignore);
                continue;
            }
            loadPlanes8(src, planes, n, sourceBgra);
            if (stored == AlphaMode::Straight) {
                premultiplyPlanes(planes, n, false);
            } else if (stored == AlphaMode::Ignore) {
                fillPlane(planes.a, n, 1.0f);
            }
            if (m_move && m_movedPrecision != BufferPrecision::Precision32Float)
                quantizePlanes(m_movedPrecision, planes, n);
            acting.run(planes, n, x, y, !storeQuantizes);
            if (ignoresDestination(m_mode) || (opacity == 1.0f && allOne(planes.a, n))) {
                // Opaque over anything is itself.
                if (opacity != 1.0f) scalePlanes(planes, n, opacity);  // times 1 changes no stored byte
                if (straightTarget) unpremultiplyPlanes(planes, n);
                storePlanes8(planes, dst, n, targetBgra);
                continue;
            }
            // Over a destination that shows through: the general path's compositing, pixel for pixel.
            if (storeQuantizes) quantizePlanes(acting.nodes[0]->outputPrecision(), planes, n);
            Pixel source[Planes::kSegment], destination[Planes::kSegment];
            interleave(planes, source, n);
            loadRow(target.format(), dst, destination, n);
            applyStoredAlpha(target.alphaMode(), destination, n);
            kCompositeRows[std::uint32_t(m_mode)](source, destination, n, opacity);
            if (straightTarget)
                for (int i = 0; i < n; ++i) destination[i] = unpremultiply(destination[i]);
            storeRow(target.format(), destination, dst, n);
        }
    }
}

}  // namespace gfx::render
