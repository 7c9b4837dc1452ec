#pragma once
// An effect's output drawn over a float target of the shared device and read back, and a pixel
// compared channel by channel.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "tests/platform/graphics/canvas/CanvasTestUtil.h"

namespace effects_test {

inline std::vector<gfx::render::Pixel> Drawn(const ::Microsoft::Graphics::Canvas::ICanvasImage& image, int w = 1,
                                             int h = 1) {
    const auto target =
        canvas_test::FloatTarget(::Microsoft::Graphics::Canvas::CanvasDevice::GetSharedDevice(false), w, h);
    {
        auto session = target.CreateDrawingSession();
        session.Clear({0, 0, 0, 0});
        session.DrawImage(image);
        session.Close();
    }
    return canvas_test::ReadFloats(target);
}

inline void ExpectPixelNear(const gfx::render::Pixel& got, const std::array<double, 4>& want, double tolerance) {
    EXPECT_NEAR(got.r, want[0], tolerance);
    EXPECT_NEAR(got.g, want[1], tolerance);
    EXPECT_NEAR(got.b, want[2], tolerance);
    EXPECT_NEAR(got.a, want[3], tolerance);
}

}  // namespace effects_test
