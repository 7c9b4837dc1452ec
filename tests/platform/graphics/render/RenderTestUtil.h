#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "platform/graphics/render/Bitmap.h"
#include "platform/graphics/render/Property.h"
#include "platform/graphics/render/Renderer.h"
#include "platform/graphics/render/RowKernels.h"
#include "platform/runtime/error.h"
#include "tests/support/HresultOf.h"

namespace gfx::render::test {

// A float bitmap holding the given premultiplied pixels row by row.
inline std::shared_ptr<Bitmap> floatBitmap(int w, int h, const std::vector<Pixel>& pixels) {
    auto b = Bitmap::create(std::uint32_t(w), std::uint32_t(h), DxgiFormat::R32G32B32A32Float);
    std::vector<std::uint8_t> bytes(pixels.size() * sizeof(Pixel));
    std::memcpy(bytes.data(), pixels.data(), bytes.size());
    if (!pixels.empty()) b->copyFromMemory({0, 0, w, h}, bytes, std::size_t(w) * sizeof(Pixel));
    return b;
}

inline std::shared_ptr<Bitmap> solid(int w, int h, Pixel p) {
    return floatBitmap(w, h, std::vector<Pixel>(std::size_t(w) * h, p));
}

// A deterministic test pattern with varied colour and alpha.
inline std::shared_ptr<Bitmap> pattern(int w, int h) {
    std::vector<Pixel> px;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            float a = 0.25f + 0.75f * float((x * 7 + y * 3) % 11) / 10.0f;
            px.push_back({a * float((x * 13) % 17) / 16.0f, a * float((y * 5) % 9) / 8.0f,
                          a * float((x + y) % 5) / 4.0f, a});
        }
    return floatBitmap(w, h, px);
}

// A colour matrix from its 20 values, row by row.
inline Matrix5x4 matrix(std::initializer_list<float> v) {
    Matrix5x4 m;
    auto it = v.begin();
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 4; ++j) m.m[i][j] = *it++;
    return m;
}

inline Pixel pixelAt(Image& image, int x, int y, const RenderOptions& o = {}) {
    return readColors(image, {x, y, x + 1, y + 1}, o)[0];
}

inline void expectNear(const Pixel& a, const Pixel& b, float tol, const char* what = "") {
    EXPECT_NEAR(a.r, b.r, tol) << what;
    EXPECT_NEAR(a.g, b.g, tol) << what;
    EXPECT_NEAR(a.b, b.b, tol) << what;
    EXPECT_NEAR(a.a, b.a, tol) << what;
}

// Runs `body(isa)` with each instruction set of the kernels that this processor has pinned in
// turn, the baseline first, then returns to the best.
template <typename F>
void forEachKernelIsa(F&& body) {
    for (KernelIsa isa : {KernelIsa::Baseline, KernelIsa::Avx2, KernelIsa::Avx512}) {
        setKernelIsa(isa);
        if (kernelIsa() != isa) continue;  // not on this processor
        SCOPED_TRACE(testing::Message() << "instruction set " << int(isa));
        body(isa);
    }
    setKernelIsa(bestKernelIsa());
}

// `run()` on the baseline, then on each other instruction set, each result handed to
// `compare(got, baseline)`.
template <typename Run, typename Compare>
void compareWithBaselineIsa(Run&& run, Compare&& compare) {
    decltype(run()) baseline;
    forEachKernelIsa([&](KernelIsa isa) {
        if (isa == KernelIsa::Baseline) {
            baseline = run();
        } else {
            compare(run(), baseline);
        }
    });
}

}  // namespace gfx::render::test
