#pragma once
// An in-memory bitmap in one of the DXGI formats: the leaf of most graphs.
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "platform/graphics/render/Image.h"
#include "platform/graphics/render/PixelFormat.h"
#include "platform/runtime/large_buffer.h"

#pragma GCC visibility push(default)  // the renderer is part of the platform library's interface

namespace gfx::render {

// How stored alpha is read: premultiplied as is, straight (premultiplied on load), or ignored
// (read as opaque).
enum class AlphaMode : std::uint32_t { Premultiplied = 0, Straight = 1, Ignore = 2 };

// Brings loaded pixels to premultiplied form according to how they were stored.
void applyStoredAlpha(AlphaMode mode, Pixel* row, int count) noexcept;

// An image that holds its pixels as stored bytes, which a sink may move or copy as they are
// instead of converting them to working pixels and back.
class StoredPixels {
public:
    virtual DxgiFormat storedFormat() const noexcept = 0;
    virtual AlphaMode storedAlpha() const noexcept = 0;
    // The stored bytes of a rectangle inside the pixel bounds, rows `stride` bytes apart.
    virtual void copyStored(const RectI& rect, std::uint8_t* dst, std::size_t stride) const = 0;
    // A row of the stored bytes when they lie in memory as they are, else null.
    virtual const std::uint8_t* storedRow(std::int32_t /*y*/) const noexcept { return nullptr; }

protected:
    ~StoredPixels() = default;
};

class Bitmap : public Image, public StoredPixels {
public:
    // Zero-filled pixels. Fails with E_INVALIDARG for an unsupported format or a size that is
    // zero-free but overflows; 0 x 0 bitmaps are allowed and empty.
    Bitmap(std::uint32_t width, std::uint32_t height, DxgiFormat format, AlphaMode alpha = AlphaMode::Premultiplied);
    static std::shared_ptr<Bitmap> create(std::uint32_t width, std::uint32_t height, DxgiFormat format,
                                          AlphaMode alpha = AlphaMode::Premultiplied);

    std::uint32_t width() const noexcept { return m_width; }
    std::uint32_t height() const noexcept { return m_height; }
    DxgiFormat format() const noexcept { return m_format; }
    AlphaMode alphaMode() const noexcept { return m_alpha; }
    std::size_t stride() const noexcept { return m_stride; }
    bool closed() const noexcept { return m_closed; }

    // Copies rows of bytes in the bitmap's format into a rectangle. Fails with RO_E_CLOSED after
    // Close, E_INVALIDARG when the rectangle leaves the bitmap or the buffer is too small.
    void copyFromMemory(const RectI& rect, std::span<const std::uint8_t> bytes, std::size_t stride);
    // The stored bytes of a rectangle, tightly packed; the second form fills out (E_INVALIDARG when it
    // is too small) and returns how many bytes it wrote.
    std::vector<std::uint8_t> copyToMemory(const RectI& rect) const;
    std::size_t copyToMemory(const RectI& rect, std::span<std::uint8_t> out) const;
    // The tightly packed size of a rectangle; E_INVALIDARG when it leaves the bitmap.
    std::size_t packedSize(const RectI& rect) const;
    // Raw rows for the sinks; valid while the bitmap is open.
    std::uint8_t* pixelRow(std::int32_t y) noexcept { return m_bytes.data() + std::size_t(y) * m_stride; }
    const std::uint8_t* pixelRow(std::int32_t y) const noexcept { return m_bytes.data() + std::size_t(y) * m_stride; }
    // Frees the pixels; later use fails with RO_E_CLOSED.
    void close() noexcept;

    RectF bounds() const override;
    void render(const TileView& out, Scratch& scratch) const override;
    BufferPrecision outputPrecision() const override { return precisionOfFormat(m_format); }

    // Fails with RO_E_CLOSED after close().
    void checkOpen() const;

    DxgiFormat storedFormat() const noexcept override { return m_format; }
    AlphaMode storedAlpha() const noexcept override { return m_alpha; }
    void copyStored(const RectI& rect, std::uint8_t* dst, std::size_t stride) const override;
    const std::uint8_t* storedRow(std::int32_t y) const noexcept override { return pixelRow(y); }

protected:
    void prepareSelf(const PrepareContext&) override;

private:
    std::uint32_t m_width, m_height;
    DxgiFormat m_format;
    AlphaMode m_alpha;
    std::size_t m_stride;
    rt::large_buffer m_bytes;
    bool m_closed = false;
};

}  // namespace gfx::render

#pragma GCC visibility pop
