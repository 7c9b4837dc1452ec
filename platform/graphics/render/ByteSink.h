#pragma once
// Draws from stored 8-bit bytes onto an 8-bit bitmap without a float tile between them: a fused
// point-wise chain (or none) over a bitmap's bytes, or over bytes an effect only moves (a
// photograph turned upright). Each row segment goes from the source's bytes through every kernel
// to the target's bytes in L1; where nothing changes the bytes they are only copied. It stores
// the bytes drawImage's general path stores. Internal to the renderer.
#include <optional>

#include "platform/graphics/render/Bitmap.h"
#include "platform/graphics/render/PointwiseChain.h"
#include "platform/graphics/render/Renderer.h"

#pragma GCC visibility push(default)  // for the renderer's tests

namespace gfx::render {

class Scratch;

class ByteSink {
public:
    // The sink for drawing the prepared `image` onto `target` in `mode`, when the bytes allow one.
    static std::optional<ByteSink> of(const Bitmap& target, const Image& image, CompositeMode mode);

    // Where tiles may go this way, in the image's pixels.
    const RectI& covered() const noexcept { return m_covered; }
    // Draws tile `t` (inside covered()) onto the target at `to`.
    void run(Bitmap& target, const RectI& t, float opacity, PixelOffset to, Scratch& scratch) const;
    // The tile size that suits the sink, for a region of `width` pixels a row.
    void tileFor(int width, const RenderOptions& options, int& tileWidth, int& tileHeight) const noexcept;

private:
    ByteSink() = default;

    PointwiseChain m_chain;  // empty when the draw only copies or moves
    const StoredPixels* m_stored = nullptr;
    const EffectNode* m_mover = nullptr;  // moves the stored pixels first, when set
    std::optional<PixelMove> m_move;
    BufferPrecision m_movedPrecision = BufferPrecision::Precision32Float;
    CompositeMode m_mode = CompositeMode::Copy;
    RectI m_covered;
};

}  // namespace gfx::render

#pragma GCC visibility pop
