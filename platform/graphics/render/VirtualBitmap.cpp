/*
 * Renders and copies pixels pulled from a RegionSource. A resident source is read directly for
 * each rectangle; for others, tile() fetches squares in the stored format and keeps them in a
 * least-recently-used cache bounded by bytes. forEachCachedRow cuts a rectangle into runs by tile,
 * which copyStored copies as bytes and render converts to Pixel. The cache and source mutexes are
 * never held together, so a slow fetch does not block cache hits.
 */
#include "platform/graphics/render/VirtualBitmap.h"

#include <algorithm>
#include <cstring>

#include "platform/graphics/render/Scratch.h"
#include "platform/runtime/error.h"
#include "platform/runtime/hresult.h"

namespace gfx::render {

VirtualBitmap::VirtualBitmap(std::shared_ptr<RegionSource> source, std::size_t cacheBytes)
    : m_source(std::move(source)), m_capacity(cacheBytes) {
    // The parameter has been moved from by now, so the member is what must be tested.
    if (!m_source) rt::throw_hresult(E_INVALIDARG);
    m_width = m_source->width();
    m_height = m_source->height();
    m_format = m_source->format();
    m_alpha = m_source->alphaMode();
    m_resident = m_source->resident();
    // Sizes are later cast to the signed coordinates of RectI, so larger ones are refused here.
    if (!isSupported(m_format) || m_width > std::uint32_t(RectI::kInfinite) ||
        m_height > std::uint32_t(RectI::kInfinite))
        rt::throw_hresult(E_INVALIDARG);
}

void VirtualBitmap::close() noexcept {
    std::lock_guard lock(m_cacheMutex);
    m_closed = true;
    // A worker still reading a tile holds its own shared_ptr, so clearing the cache does not free
    // those bytes under it.
    m_tiles.clear();
    m_lru.clear();
    m_bytes = 0;
}

std::size_t VirtualBitmap::cachedBytes() const {
    std::lock_guard lock(m_cacheMutex);
    return m_bytes;
}

void VirtualBitmap::prepareSelf(const PrepareContext&) {
    if (m_closed) rt::throw_hresult(RO_E_CLOSED);
}

void VirtualBitmap::copyFromSource(const RectI& rect, std::uint8_t* dst, std::size_t stride) const {
    if (m_source->concurrent()) {
        m_source->copyRegion(rect, dst, stride);
    } else {
        std::lock_guard lock(m_sourceMutex);
        m_source->copyRegion(rect, dst, stride);
    }
}

// Returns shared ownership, because another worker may evict the tile as soon as the lock is
// released.
VirtualBitmap::TileBytes VirtualBitmap::tile(int tx, int ty) const {
    // The row fills the high half and the column the low half: tx = 3, ty = 2 gives
    // 0x0000000200000003.
    const std::uint64_t key = std::uint64_t(std::uint32_t(ty)) << 32 | std::uint32_t(tx);
    {
        std::lock_guard lock(m_cacheMutex);
        if (auto it = m_tiles.find(key); it != m_tiles.end()) {
            // splice relinks the node without invalidating the iterator that the entry stores, so
            // a hit needs no update of the map.
            m_lru.splice(m_lru.begin(), m_lru, it->second.lru);
            return it->second.bytes;
        }
    }
    // Tiles at the right and bottom edges are clipped and packed to their own width: in a bitmap
    // 600 wide, column 2 holds 88 pixels a row, not 256.
    RectI r = intersect(RectI::fromSize(tx * kTile, ty * kTile, kTile, kTile),
                        {0, 0, std::int32_t(m_width), std::int32_t(m_height)});
    const std::size_t stride = bytesPerPixel(m_format) * std::size_t(r.width());
    auto bytes = std::make_shared<std::vector<std::uint8_t>>(stride * std::size_t(r.height()));
    // Runs without the cache lock, so two workers may fetch the same tile at once. If the source
    // throws, the cache has not been changed.
    copyFromSource(r, bytes->data(), stride);
    std::lock_guard lock(m_cacheMutex);
    // Inserting a second time would leave a duplicate key in m_lru and count the bytes twice, so
    // the later copy is dropped.
    if (auto it = m_tiles.find(key); it != m_tiles.end()) return it->second.bytes;  // another worker won
    m_lru.push_front(key);
    m_tiles.emplace(key, Entry{bytes, m_lru.begin()});
    m_bytes += bytes->size();
    // Evicts from the least recently used end. The new tile is at the front and the last one is
    // never evicted, so a single tile larger than the capacity still stays cached.
    while (m_bytes > m_capacity && m_lru.size() > 1) {
        auto victim = m_tiles.find(m_lru.back());
        m_bytes -= victim->second.bytes->size();
        m_tiles.erase(victim);
        m_lru.pop_back();
    }
    return bytes;
}

template <typename Row>
void VirtualBitmap::forEachCachedRow(const RectI& rect, Row&& row) const {
    const std::size_t bpp = bytesPerPixel(m_format);
    const RectI whole{0, 0, std::int32_t(m_width), std::int32_t(m_height)};
    // x1 and y1 are exclusive, hence the - 1. In a bitmap 600 wide, columns 200 to 600 visit tiles
    // 0 to 2 in runs of 56, 256 and 88 pixels. Rows arrive tile by tile, not as full rows of the
    // rectangle.
    for (int ty = rect.y0 / kTile; ty <= (rect.y1 - 1) / kTile; ++ty) {
        for (int tx = rect.x0 / kTile; tx <= (rect.x1 - 1) / kTile; ++tx) {
            // This reference keeps the bytes alive while row reads them.
            const TileBytes bytes = tile(tx, ty);
            const RectI t = intersect(RectI::fromSize(tx * kTile, ty * kTile, kTile, kTile), whole);
            const RectI part = intersect(t, rect);
            // Must match the stride tile() packed with, which is that of the clipped tile.
            const std::size_t stride = bpp * std::size_t(t.width());
            for (int y = part.y0; y < part.y1; ++y)
                row(y, part.x0, bytes->data() + std::size_t(y - t.y0) * stride + bpp * std::size_t(part.x0 - t.x0),
                    part.width());
        }
    }
}

void VirtualBitmap::copyStored(const RectI& rect, std::uint8_t* dst, std::size_t stride) const {
    if (m_resident) return copyFromSource(rect, dst, stride);
    const std::size_t bpp = bytesPerPixel(m_format);
    forEachCachedRow(rect, [&](int y, int x, const std::uint8_t* bytes, int count) {
        std::memcpy(dst + std::size_t(y - rect.y0) * stride + bpp * std::size_t(x - rect.x0), bytes,
                    bpp * std::size_t(count));
    });
}

void VirtualBitmap::renderResident(const TileView& out, const RectI& inside, Scratch& scratch) const {
    const std::size_t bpp = bytesPerPixel(m_format), stride = bpp * std::size_t(inside.width());
    const std::size_t bytes = stride * std::size_t(inside.height());
    // Scratch is counted in Pixels, so the byte count is rounded up: at 16 bytes a Pixel, 100
    // bytes take 7.
    const auto buffer = scratch.acquire((bytes + sizeof(Pixel) - 1) / sizeof(Pixel));
    auto* rows = reinterpret_cast<std::uint8_t*>(buffer.data());
    copyFromSource(inside, rows, stride);
    // Rows that follow each other in the tile too load as one: a narrow rectangle (a turned
    // picture's column) is otherwise a call for every pixel or two.
    const bool packed = inside.x0 == out.x0 && inside.width() == out.width && out.stride == out.width;
    const int runs = packed ? 1 : inside.height(), count = packed ? int(inside.area()) : inside.width();
    for (int i = 0; i < runs; ++i) {
        Pixel* dst = out.row(inside.y0 + i) + (inside.x0 - out.x0);
        loadRow(m_format, rows + std::size_t(i) * stride, dst, count);
        applyStoredAlpha(m_alpha, dst, count);
    }
}

void VirtualBitmap::render(const TileView& out, Scratch& scratch) const {
    RectI want = RectI::fromSize(out.x0, out.y0, out.width, out.height);
    RectI inside = intersect(want, {0, 0, std::int32_t(m_width), std::int32_t(m_height)});
    // Just the part inside the bitmap is written below, so a tile that sticks out is cleared
    // first; one wholly outside is left cleared.
    if (inside != want) clearTile(out);
    if (inside.empty()) return;
    if (m_resident) return renderResident(out, inside, scratch);
    forEachCachedRow(inside, [&](int y, int x, const std::uint8_t* bytes, int count) {
        Pixel* dst = out.row(y) + (x - out.x0);
        loadRow(m_format, bytes, dst, count);
        applyStoredAlpha(m_alpha, dst, count);
    });
}

}  // namespace gfx::render
