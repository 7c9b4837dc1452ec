#pragma once
// A bitmap whose pixels are pulled from a region source on demand, a tile at a time, and kept
// in a bounded cache in the source's stored format (a huge image never becomes huge floats).
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/graphics/render/Bitmap.h"
#include "platform/graphics/render/Image.h"

#pragma GCC visibility push(default)  // the renderer is part of the platform library's interface

namespace gfx::render {

// Where a virtual bitmap's pixels come from (a WIC bitmap source, a decoder, a test).
class RegionSource {
public:
    virtual ~RegionSource() = default;
    virtual std::uint32_t width() const = 0;
    virtual std::uint32_t height() const = 0;
    virtual DxgiFormat format() const = 0;
    virtual AlphaMode alphaMode() const { return AlphaMode::Premultiplied; }
    // Copies a rectangle inside the source into rows of `stride` bytes. Failures throw.
    virtual void copyRegion(const RectI& rect, std::uint8_t* dst, std::size_t stride) = 0;
    // Whether copyRegion may run on several threads at once; otherwise calls are serialised.
    virtual bool concurrent() const { return false; }
    // Whether copyRegion is a plain copy of pixels the source keeps: the bitmap then copies each
    // rectangle it renders straight from the source and caches no tiles.
    virtual bool resident() const { return false; }
};

class VirtualBitmap : public Image, public StoredPixels {
public:
    static constexpr int kTile = 256;

    explicit VirtualBitmap(std::shared_ptr<RegionSource> source, std::size_t cacheBytes = std::size_t(64) << 20);

    std::uint32_t width() const noexcept { return m_width; }
    std::uint32_t height() const noexcept { return m_height; }
    DxgiFormat format() const noexcept { return m_format; }
    void close() noexcept;
    bool closed() const noexcept { return m_closed; }
    // Bytes held by the tile cache now.
    std::size_t cachedBytes() const;

    RectF bounds() const override { return {0, 0, double(m_width), double(m_height)}; }
    void render(const TileView& out, Scratch& scratch) const override;
    BufferPrecision outputPrecision() const override { return precisionOfFormat(m_format); }

    DxgiFormat storedFormat() const noexcept override { return m_format; }
    AlphaMode storedAlpha() const noexcept override { return m_alpha; }
    void copyStored(const RectI& rect, std::uint8_t* dst, std::size_t stride) const override;

protected:
    void prepareSelf(const PrepareContext&) override;

private:
    using TileBytes = std::shared_ptr<const std::vector<std::uint8_t>>;
    TileBytes tile(int tx, int ty) const;
    // Calls row(y, x, bytes, count) for each run of a rectangle's stored rows held by one cached tile.
    template <typename Row>
    void forEachCachedRow(const RectI& rect, Row&& row) const;
    void copyFromSource(const RectI& rect, std::uint8_t* dst, std::size_t stride) const;
    void renderResident(const TileView& out, const RectI& inside, Scratch& scratch) const;

    std::shared_ptr<RegionSource> m_source;
    std::uint32_t m_width, m_height;
    DxgiFormat m_format;
    AlphaMode m_alpha;
    std::size_t m_capacity;
    bool m_resident;
    bool m_closed = false;

    mutable std::mutex m_cacheMutex;   // guards the cache; tiles are fetched outside it
    mutable std::mutex m_sourceMutex;  // serialises a non-concurrent source
    mutable std::list<std::uint64_t> m_lru;
    struct Entry {
        TileBytes bytes;
        std::list<std::uint64_t>::iterator lru;
    };
    mutable std::unordered_map<std::uint64_t, Entry> m_tiles;
    mutable std::size_t m_bytes = 0;
};

}  // namespace gfx::render

#pragma GCC visibility pop
