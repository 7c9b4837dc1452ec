#include "platform/graphics/render/effects/AffineNode.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <vector>

#include "platform/graphics/render/Bitmap.h"
#include "platform/graphics/render/Scratch.h"

namespace gfx::render {
namespace {

// Larger source windows are split by splitting the output tile; 4 MB of float pixels keeps a
// strong reduction's scratch per worker small and within what the scratch pool keeps.
constexpr std::int64_t kMaxWindowPixels = std::int64_t(1) << 18;

// Catmull-Rom, our choice for Direct2D's unspecified 16-tap cubic.
inline float cubicWeight(float t) noexcept {
    t = std::fabs(t);
    if (t < 1.0f) return (1.5f * t - 2.5f) * t * t + 1.0f;
    if (t < 2.0f) return ((-0.5f * t + 2.5f) * t - 4.0f) * t + 2.0f;
    return 0.0f;
}

inline Pixel madd(Pixel acc, const Pixel& p, float w) noexcept {
    return {acc.r + p.r * w, acc.g + p.g * w, acc.b + p.b * w, acc.a + p.a * w};
}

// Reads taps from the rendered source window, clamping into the allowed rectangle.
struct Window {
    const Pixel* data;
    std::ptrdiff_t stride;
    RectI rect;   // what the buffer holds
    RectI clamp;  // where taps may land (the window, or the source bounds for hard borders)

    const Pixel& at(int x, int y) const noexcept {
        x = std::clamp(x, clamp.x0, clamp.x1 - 1);
        y = std::clamp(y, clamp.y0, clamp.y1 - 1);
        return data[std::ptrdiff_t(y - rect.y0) * stride + (x - rect.x0)];
    }
    Pixel bilinear(double u, double v) const noexcept {
        double x = u - 0.5, y = v - 0.5;
        double fx0 = std::floor(x), fy0 = std::floor(y);
        int x0 = int(fx0), y0 = int(fy0);
        float fx = float(x - fx0), fy = float(y - fy0);
        Pixel acc{};
        acc = madd(acc, at(x0, y0), (1 - fx) * (1 - fy));
        acc = madd(acc, at(x0 + 1, y0), fx * (1 - fy));
        acc = madd(acc, at(x0, y0 + 1), (1 - fx) * fy);
        acc = madd(acc, at(x0 + 1, y0 + 1), fx * fy);
        return acc;
    }
    // A cubic kernel stretched by (kx, ky) source pixels, normalised (kx = ky = 1 is plain cubic).
    Pixel cubic(double u, double v, double kx, double ky) const noexcept {
        int x0 = int(std::floor(u - 2 * kx)), x1 = int(std::ceil(u + 2 * kx));
        int y0 = int(std::floor(v - 2 * ky)), y1 = int(std::ceil(v + 2 * ky));
        Pixel acc{};
        float sum = 0;
        for (int y = y0; y <= y1; ++y) {
            float wy = cubicWeight(float((y + 0.5 - v) / ky));
            if (wy == 0.0f) continue;
            for (int x = x0; x <= x1; ++x) {
                float w = wy * cubicWeight(float((x + 0.5 - u) / kx));
                if (w == 0.0f) continue;
                acc = madd(acc, at(x, y), w);
                sum += w;
            }
        }
        if (sum == 0.0f) return {};
        float inv = 1.0f / sum;
        return {acc.r * inv, acc.g * inv, acc.b * inv, acc.a * inv};
    }
};

// Bilinear sampling under a matrix without rotation or shear: the taps and weights of a column
// depend on x alone and those of a row on y alone, so they are worked out once per tile. The
// arithmetic is Window::bilinear's, operation for operation, so the pixels are the same bits.
struct AxisTap {
    std::ptrdiff_t t0, t1;  // offsets of the two clamped taps (columns in pixels, rows in pixels)
    float f;                // weight of the second tap
    bool inside;            // the pixel centre maps inside the source (for the hard border)
};

AxisTap axisTap(double u, int lo, int hi, int origin, std::ptrdiff_t step, const RectF& keep) noexcept {
    const double x = u - 0.5, fx0 = std::floor(x);
    const int x0 = int(fx0);
    return {std::ptrdiff_t(std::clamp(x0, lo, hi - 1) - origin) * step,
            std::ptrdiff_t(std::clamp(x0 + 1, lo, hi - 1) - origin) * step, float(x - fx0),
            u >= keep.x0 && u < keep.x1};
}

void columnTaps(const Affine& m, const TileView& out, const RectI& clamp, int origin, const RectF& sb,
                std::vector<AxisTap>& columns) {
    columns.resize(std::size_t(out.width));
    const RectF keepX{sb.x0, 0, sb.x1, 0};
    for (int i = 0; i < out.width; ++i) {
        double u, v;
        m.apply(out.x0 + i + 0.5, out.y0 + 0.5, u, v);
        columns[std::size_t(i)] = axisTap(u, clamp.x0, clamp.x1, origin, 1, keepX);
    }
}

AxisTap rowTap(const Affine& m, const TileView& out, int y, const RectI& clamp, int origin, std::ptrdiff_t stride,
               const RectF& sb) noexcept {
    double u, v;
    m.apply(out.x0 + 0.5, y + 0.5, u, v);
    return axisTap(v, clamp.y0, clamp.y1, origin, stride, RectF{sb.y0, 0, sb.y1, 0});
}

// One output row from its two source rows.
void sampleRow(const Pixel* r0, const Pixel* r1, float fy, const std::vector<AxisTap>& columns, bool hard, Pixel* dst) {
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const AxisTap& c = columns[i];
        if (hard && !c.inside) {
            dst[i] = {};
            continue;
        }
        const float fx = c.f;
        Pixel acc{};
        acc = madd(acc, r0[c.t0], (1 - fx) * (1 - fy));
        acc = madd(acc, r0[c.t1], fx * (1 - fy));
        acc = madd(acc, r1[c.t0], (1 - fx) * fy);
        acc = madd(acc, r1[c.t1], fx * fy);
        dst[i] = acc;
    }
}

// The calling thread's column tables, one for each affine node it is rendering at once (the rows
// a reduction reads may be sampled through another node), kept from tile to tile.
class ColumnTable {
public:
    ColumnTable() : m_depth(s_depth++) {
        if (s_tables.size() == m_depth) s_tables.emplace_back();  // a deque keeps the others in place
    }
    ColumnTable(const ColumnTable&) = delete;
    ColumnTable& operator=(const ColumnTable&) = delete;
    ~ColumnTable() { --s_depth; }
    std::vector<AxisTap>& taps() const { return s_tables[m_depth]; }

private:
    static thread_local std::deque<std::vector<AxisTap>> s_tables;
    static thread_local std::size_t s_depth;
    std::size_t m_depth;
};

thread_local std::deque<std::vector<AxisTap>> ColumnTable::s_tables;
thread_local std::size_t ColumnTable::s_depth = 0;

void bilinearAxisAligned(const Window& w, const Affine& m, bool hard, const RectF& sb, const TileView& out) {
    const ColumnTable table;
    std::vector<AxisTap>& columns = table.taps();
    columnTaps(m, out, w.clamp, w.rect.x0, sb, columns);
    for (int y = out.y0; y < out.y0 + out.height; ++y) {
        const AxisTap row = rowTap(m, out, y, w.clamp, w.rect.y0, w.stride, sb);
        Pixel* dst = out.row(y);
        if (hard && !row.inside) {
            std::fill_n(dst, out.width, Pixel{});
            continue;
        }
        sampleRow(w.data + row.t0, w.data + row.t1, row.f, columns, hard, dst);
    }
}

int kernelRadius(Interpolation mode, double foot) noexcept {
    switch (mode) {
        case Interpolation::NearestNeighbor:
        case Interpolation::Linear: return 2;
        case Interpolation::Cubic: return 3;
        case Interpolation::MultiSampleLinear:
        case Interpolation::Anisotropic: return int(std::ceil(0.5 * foot)) + 2;
        case Interpolation::HighQualityCubic: return int(std::ceil(2 * std::max(1.0, foot))) + 2;
    }
    return 2;
}

// The move of a map whose inverse takes pixel centres onto pixel centres: a signed permutation
// matrix with whole offsets.
std::optional<PixelMove> pixelMoveOf(const Affine& inv) noexcept {
    const auto unit = [](double v) { return v == 0.0 || v == 1.0 || v == -1.0; };
    if (!unit(inv.a) || !unit(inv.b) || !unit(inv.c) || !unit(inv.d)) return std::nullopt;
    if ((inv.a == 0.0) == (inv.c == 0.0) || (inv.b == 0.0) == (inv.d == 0.0) || (inv.a == 0.0) == (inv.b == 0.0))
        return std::nullopt;
    if (inv.tx != std::floor(inv.tx) || inv.ty != std::floor(inv.ty) || std::fabs(inv.tx) > 1e9 ||
        std::fabs(inv.ty) > 1e9)
        return std::nullopt;
    // Pixel (x, y) has its centre at (x + 0.5, y + 0.5); the source centre is floor() of its map.
    return PixelMove{int(inv.a), int(inv.c), int(std::floor(0.5 * (inv.a + inv.c) + inv.tx)),
                     int(inv.b), int(inv.d), int(std::floor(0.5 * (inv.b + inv.d) + inv.ty))};
}

// Bitmaps in integer formats load finite, non-negative values: a bilinear tap at a pixel centre
// then adds nothing but zeros to that pixel (a neighbour at infinity or NaN would not).
bool loadsFiniteValues(const Image* source) noexcept {
    if (!dynamic_cast<const StoredPixels*>(source)) return false;
    return precisionRank(source->outputPrecision()) < precisionRank(BufferPrecision::Precision16Float);
}

}  // namespace

std::optional<PixelMove> AffineNode::pixelMove() const noexcept { return m_move; }

RectF AffineNode::boundsFromSources() const {
    const Image* s = sourceRaw(0);
    if (!s) return {};
    return transformBounds(s->bounds(), Affine::from(matrix()));
}

RectI AffineNode::invalidatedOutputRect(std::uint32_t, const RectI& changed) const {
    // Grown by a pixel for the filter taps that reach into neighbouring output pixels.
    return inflate(roundOut(transformBounds(toRectF(changed), Affine::from(matrix()))), 2, 2);
}

RectI AffineNode::requiredSourceRect(std::uint32_t, const RectI& output) const {
    Affine inv;
    if (!Affine::from(matrix()).invert(inv)) return {};
    double footX = std::hypot(inv.a, inv.b), footY = std::hypot(inv.c, inv.d);
    int r = kernelRadius(interpolation(), std::max(footX, footY));
    return inflate(roundOut(transformBounds(toRectF(output), inv)), r, r);
}

void AffineNode::prepareSelf(const PrepareContext& ctx) {
    EffectNode::prepareSelf(ctx);
    m_invertible = Affine::from(matrix()).invert(m_inverse);
    m_mode = interpolation();
    m_border = borderMode();
    m_sourceBounds = sourceRaw(0) ? sourceRaw(0)->pixelBounds() : RectI{};
    m_footX = std::hypot(m_inverse.a, m_inverse.b);
    m_footY = std::hypot(m_inverse.c, m_inverse.d);
    m_move.reset();
    if (m_invertible && m_mode != Interpolation::MultiSampleLinear && !cacheOutput() &&
        outputPrecision() != BufferPrecision::Precision8UIntNormalizedSrgb)
        m_move = pixelMoveOf(m_inverse);
    m_permutes = m_move && (m_mode == Interpolation::NearestNeighbor ||
                            (m_mode == Interpolation::Linear && loadsFiniteValues(sourceRaw(0))));
}

RectI AffineNode::sourceWindow(const RectI& output) const {
    int r = kernelRadius(m_mode, std::max(m_footX, m_footY));
    return inflate(roundOut(transformBounds(toRectF(output), m_inverse)), r, r);
}

void AffineNode::renderEffect(const TileView& out, Scratch& scratch) const {
    RectI tile = RectI::fromSize(out.x0, out.y0, out.width, out.height);
    RectI valid = intersect(tile, preparedBounds());
    if (valid != tile) clearTile(out);
    if (valid.empty() || !m_invertible || !sourceRaw(0)) return;
    renderPart(out.sub(valid.x0, valid.y0, valid.width(), valid.height()), scratch);
}

void AffineNode::renderPart(const TileView& out, Scratch& scratch) const {
    RectI tile = RectI::fromSize(out.x0, out.y0, out.width, out.height);
    // A permutation of pixels needs no filter margin around the pixels it moves.
    const RectI moved = m_permutes ? m_move->sourceOf(tile) : RectI{};
    const bool permuted = m_permutes && intersect(moved, m_sourceBounds) == moved;
    RectI window = permuted ? moved : sourceWindow(tile);
    // Under a reduction of two or more rows, bilinear taps read two rows in every two or more: the
    // rows are rendered as each output row needs them, never the window whole.
    const bool rowsApart =
        !permuted && m_inverse.b == 0 && m_inverse.c == 0 && m_mode == Interpolation::Linear && m_footY >= 2.0;
    const std::int64_t held = rowsApart ? 2 * std::int64_t(window.width()) : window.area();
    if (held > kMaxWindowPixels && (out.width > 1 || out.height > 1)) {
        // A strong reduction: halve the output part until its source window fits.
        if (out.width >= out.height) {
            int h = out.width / 2;
            renderPart(out.sub(out.x0, out.y0, h, out.height), scratch);
            renderPart(out.sub(out.x0 + h, out.y0, out.width - h, out.height), scratch);
        } else {
            int h = out.height / 2;
            renderPart(out.sub(out.x0, out.y0, out.width, h), scratch);
            renderPart(out.sub(out.x0, out.y0 + h, out.width, out.height - h), scratch);
        }
        return;
    }
    if (permuted) {
        renderPermuted(out, window, scratch);
        return;
    }
    const bool hard = m_border == BorderMode::Hard;
    RectI clampRect = hard ? intersect(window, m_sourceBounds) : window;
    if (clampRect.empty()) {
        clearTile(out);
        return;
    }
    // Only the part of the window that can hold source pixels needs rendering.
    RectI fetch = hard ? clampRect : intersect(window, m_sourceBounds);
    if (rowsApart) {
        renderRowsApart(out, window, clampRect, fetch, scratch);
        return;
    }
    Scratch::Buffer buffer = scratch.acquire(std::size_t(window.area()));
    TileView win{buffer.data(), window.width(), window.x0, window.y0, window.width(), window.height()};
    if (fetch != window) clearTile(win);
    if (!fetch.empty()) sourceRaw(0)->render(win.sub(fetch.x0, fetch.y0, fetch.width(), fetch.height()), scratch);
    Window w{win.data, win.stride, window, clampRect};

    const Affine& m = m_inverse;
    const RectF sb = toRectF(m_sourceBounds);
    const bool axisAligned = m.b == 0 && m.c == 0;
    if (axisAligned && m_mode == Interpolation::Linear) {
        bilinearAxisAligned(w, m, hard, sb, out);
        return;
    }
    // Anisotropic and multi-sample footprints, in source pixels.
    const int nx = std::clamp(int(std::ceil(m_footX)), 1, 16), ny = std::clamp(int(std::ceil(m_footY)), 1, 16);
    const double kx = std::max(1.0, m_footX), ky = std::max(1.0, m_footY);

    for (int y = out.y0; y < out.y0 + out.height; ++y) {
        Pixel* row = out.row(y);
        for (int x = out.x0; x < out.x0 + out.width; ++x) {
            double u, v;
            m.apply(x + 0.5, y + 0.5, u, v);
            Pixel& dst = row[x - out.x0];
            if (hard && !(u >= sb.x0 && u < sb.x1 && v >= sb.y0 && v < sb.y1)) {
                dst = {};  // hard border: nothing beyond the source's edge
                continue;
            }
            switch (m_mode) {
                case Interpolation::NearestNeighbor: dst = w.at(int(std::floor(u)), int(std::floor(v))); break;
                case Interpolation::Linear: dst = w.bilinear(u, v); break;
                case Interpolation::Cubic: dst = w.cubic(u, v, 1.0, 1.0); break;
                case Interpolation::HighQualityCubic:
                    // Cubic widened to the reduction (a pre-filtered downscale), plain cubic otherwise.
                    dst = axisAligned ? w.cubic(u, v, kx, ky) : w.cubic(u, v, std::max(kx, ky), std::max(kx, ky));
                    break;
                case Interpolation::MultiSampleLinear: {
                    // Four bilinear taps at the quarter points of the output pixel.
                    Pixel acc{};
                    for (double oy : {-0.25, 0.25})
                        for (double ox : {-0.25, 0.25})
                            acc = madd(acc, w.bilinear(u + m.a * ox + m.c * oy, v + m.b * ox + m.d * oy), 0.25f);
                    dst = acc;
                    break;
                }
                case Interpolation::Anisotropic: {
                    // A grid of bilinear taps spread over the pixel's footprint in the source.
                    Pixel acc{};
                    const float wgt = 1.0f / float(nx * ny);
                    for (int j = 0; j < ny; ++j) {
                        double oy = (j + 0.5) / ny - 0.5;
                        for (int i = 0; i < nx; ++i) {
                            double ox = (i + 0.5) / nx - 0.5;
                            acc = madd(acc, w.bilinear(u + m.a * ox + m.c * oy, v + m.b * ox + m.d * oy), wgt);
                        }
                    }
                    dst = acc;
                    break;
                }
            }
        }
    }
}

// Each output pixel is the source pixel its centre lands on, which lies inside the window.
void AffineNode::renderPermuted(const TileView& out, const RectI& window, Scratch& scratch) const {
    Scratch::Buffer buffer = scratch.acquire(std::size_t(window.area()));
    const TileView win{buffer.data(), window.width(), window.x0, window.y0, window.width(), window.height()};
    sourceRaw(0)->render(win, scratch);
    const PixelMove& m = *m_move;
    const Pixel* first =
        win.row(m.vx * out.x0 + m.vy * out.y0 + m.v0) + (m.ux * out.x0 + m.uy * out.y0 + m.u0 - window.x0);
    // One output pixel along x or y moves the source pixel by a whole column or row.
    const std::ptrdiff_t stepX = m.ux + std::ptrdiff_t(m.vx) * win.stride;
    const std::ptrdiff_t stepY = m.uy + std::ptrdiff_t(m.vy) * win.stride;
    for (int y = 0; y < out.height; ++y) {
        const Pixel* src = first + y * stepY;
        Pixel* dst = out.row(out.y0 + y);
        if (stepX == 1) {
            std::copy_n(src, out.width, dst);
        } else {
            for (int x = 0; x < out.width; ++x) dst[x] = src[x * stepX];
        }
    }
}

// Each output row's two source rows, rendered into a two-row strip (clipped to what can hold
// source pixels, as the whole window would be) unless the strip holds them already.
void AffineNode::renderRowsApart(const TileView& out, const RectI& window, const RectI& clampRect, const RectI& fetch,
                                 Scratch& scratch) const {
    const Affine& m = m_inverse;
    const bool hard = m_border == BorderMode::Hard;
    const RectF sb = toRectF(m_sourceBounds);
    const ColumnTable table;
    std::vector<AxisTap>& columns = table.taps();
    columnTaps(m, out, clampRect, window.x0, sb, columns);
    const int width = window.width();
    Scratch::Buffer strip = scratch.acquire(2 * std::size_t(width));
    int heldTop = 0, heldRows = 0;
    for (int y = out.y0; y < out.y0 + out.height; ++y) {
        const AxisTap row = rowTap(m, out, y, clampRect, 0, 1, sb);  // source rows, not offsets
        Pixel* dst = out.row(y);
        if (hard && !row.inside) {
            std::fill_n(dst, out.width, Pixel{});
            continue;
        }
        const int top = int(row.t0), rows = int(row.t1 - row.t0) + 1;
        if (top != heldTop || rows != heldRows) {
            renderClipped(*sourceRaw(0), TileView{strip.data(), width, window.x0, top, width, rows}, fetch, scratch);
            heldTop = top, heldRows = rows;
        }
        sampleRow(strip.data(), strip.data() + std::ptrdiff_t(rows - 1) * width, row.f, columns, hard, dst);
    }
}

}  // namespace gfx::render
