#pragma once
// Planar row kernels of the fused point-wise pass. A row segment is held as four channel planes
// so that plain loops vectorise; the hot kernels are built for several instruction sets and the
// best one is picked when the library loads. None uses fused multiply-add, so every build gives
// the same bits. Kernels taking `levels` (255 or 65535, see unormLevels; 0 for none) round their
// outputs to a normalised buffer's levels in their own pass, with the bits quantizePlanes gives.
#include <cstdint>

#include "platform/graphics/render/Pixel.h"
#include "platform/graphics/render/Precision.h"

#pragma GCC visibility push(default)  // the renderer is part of the platform library's interface

namespace gfx::render {

// The instruction sets the plane kernels are built for. The best the processor has is used;
// tests pin each in turn to hold them all to the same bits.
enum class KernelIsa { Baseline, Avx2, Avx512 };
KernelIsa bestKernelIsa() noexcept;
KernelIsa kernelIsa() noexcept;
// Pins `isa`, or the best when the processor lacks it; only while no kernel runs.
void setKernelIsa(KernelIsa isa) noexcept;

// One segment of a row as planes; `count` is at most kSegment.
struct Planes {
    static constexpr int kSegment = 256;
    alignas(64) float r[kSegment];
    alignas(64) float g[kSegment];
    alignas(64) float b[kSegment];
    alignas(64) float a[kSegment];
};

void deinterleave(const Pixel* src, Planes& p, int count) noexcept;
void interleave(const Planes& p, Pixel* dst, int count) noexcept;

// Whole groups of eight 8-bit RGBA (or BGRA) pixels to working pixels and back, as loadRow and
// storeRow convert them; each returns how many pixels it converted, the rest is the caller's.
int loadBytes8(const std::uint8_t* src, Pixel* dst, int count, bool bgra) noexcept;
int storeBytes8(const Pixel* src, std::uint8_t* dst, int count, bool bgra) noexcept;

// 8-bit RGBA (or BGRA) bytes straight to planes and back, with the values and bytes loadRow and
// storeRow give; lanes past `count` up to the vector width (16) are zero after a load, as after deinterleave.
void loadPlanes8(const std::uint8_t* src, Planes& p, int count, bool bgra) noexcept;
void storePlanes8(const Planes& p, std::uint8_t* dst, int count, bool bgra) noexcept;

// Every channel times `factor` (a draw's opacity).
void scalePlanes(Planes& p, int count, float factor) noexcept;
// One plane set to `value` (alpha of a bitmap whose alpha is ignored).
void fillPlane(float* c, int count, float value) noexcept;

// quantizeRow on planes.
void quantizePlanes(BufferPrecision precision, Planes& p, int count) noexcept;
// The levels of a normalised precision (255, 65535), or 0 for the others.
float unormLevels(BufferPrecision precision) noexcept;

// Straight colour of premultiplied planes in place (transparent pixels get colour 0).
void unpremultiplyPlanes(Planes& p, int count) noexcept;
// Premultiplies straight planes; with `clamp`, colour and alpha are first clamped to [0, 1].
void premultiplyPlanes(Planes& p, int count, bool clamp, float levels = 0.0f) noexcept;

// out = [r g b a 1] x M on premultiplied values, or on straight values when `straight`; the
// result is premultiplied again, clamped in straight space when `clamp`.
void colorMatrixPlanes(const float (&m)[5][4], bool straight, bool clamp, Planes& p, int count,
                       float levels = 0.0f) noexcept;

// colorMatrixPlanes on premultiplied values without clamp, with the matrix's zero terms left
// out. Only for finite inputs and outputs rounded to a normalised buffer's levels (`levels` not
// 0): there leaving them out changes at most the sign of a zero, which the rounding drops. A row
// that hands its own channel over unchanged is `kept`: its plane is not touched, which is exact
// when the input is already on the output's levels, since rounding a level gives it back.
struct MatrixTerms {
    struct Row {
        int count = 0;  // terms, in the order of the formula
        int source[4] = {};
        float factor[4] = {};
        float offset = 0.0f;
        bool kept = false;
    };
    Row rows[4];

    MatrixTerms() = default;
    MatrixTerms(const float (&m)[5][4], bool inputOnLevels) noexcept;
};
void matrixTermsPlanes(const MatrixTerms& terms, Planes& p, int count, float levels) noexcept;

// A straight-colour curve c' = amplitude * c + offset, applied where enabled.
struct LinearTransfer {
    float amplitude, offset;
    bool enabled;
};
// Unpremultiplies, applies one linear curve per channel (red, green, blue, alpha) and
// premultiplies again, clamping as premultiplyPlanes does; one pass over the planes. With
// `inputOnLevels` the planes hold levels of `levels` already, so channels the curves leave
// alone in opaque segments need no pass.
void linearTransferPlanes(const LinearTransfer (&curves)[4], bool clamp, Planes& p, int count, float levels = 0.0f,
                          bool inputOnLevels = false) noexcept;

// c = amplitude * c^exponent + offset over one plane.
void transferPlane(float* c, int count, float amplitude, float exponent, float offset) noexcept;
// That curve at the 256 8-bit levels, with the bits transferPlane gives them.
void powerTable(float (&table)[256], float amplitude, float exponent, float offset) noexcept;
// c = table[level] over a plane that holds 8-bit levels: transferPlane without a power per pixel.
void tablePlane(float* c, int count, const float (&table)[256]) noexcept;
// Whether every alpha of the segment is 1.
bool opaquePlane(const float* a, int count) noexcept;

}  // namespace gfx::render

#pragma GCC visibility pop
