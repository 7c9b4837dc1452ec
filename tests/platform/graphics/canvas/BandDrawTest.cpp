// Drawing moved by whole pixels: the sink draws the move as an offset, which must land every pixel
// where a resampling transform would, so a large image can be drawn a band at a time into a
// band-sized target and give the bytes of one whole draw.
#include <algorithm>
#include <cmath>

#include "CanvasTestUtil.h"
#include "platform/graphics/ColorMatrixEffect.h"
#include "platform/graphics/Transform2DEffect.h"

namespace {

using namespace canvas_test;
using Effects::ColorMatrixEffect;
using Effects::Transform2DEffect;

// Distinct, partly translucent premultiplied colours.
std::vector<Pixel> Pattern(int w, int h) {
    std::vector<Pixel> px;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float a = float((x * 7 + y * 3) % 5 + 1) / 5.0f;
            px.push_back({a * float(x) / float(w), a * float(y) / float(h), a * 0.25f, a});
        }
    return px;
}

std::vector<std::uint8_t> Bgra8(const std::vector<Pixel>& px) {
    std::vector<std::uint8_t> bytes;
    for (const Pixel& p : px)
        for (float c : {p.b, p.g, p.r, p.a}) bytes.push_back(std::uint8_t(std::lround(c * 255.0f)));
    return bytes;
}

TEST(BandDraw, WholePixelMovesLandEachPixelWhereTheTransformWould) {
    auto device = Device();
    const int w = 6, h = 5, tw = 9, th = 8;
    const auto src = Pattern(w, h);
    auto bitmap = FloatBitmap(device, w, h, src);
    struct Case {
        float x, y;
        CanvasImageInterpolation interpolation;
    } cases[] = {
        {3, -2, CanvasImageInterpolation::Linear},   {-4, 5, CanvasImageInterpolation::NearestNeighbor},
        {0, 7, CanvasImageInterpolation::Linear},    {20, 0, CanvasImageInterpolation::Linear},  // off the target
        {2.5f, 1, CanvasImageInterpolation::Linear},  // half a pixel: resampled, not moved
        {1, 2, CanvasImageInterpolation::MultiSampleLinear},  // its quarter-point taps blend: resampled
        {-3e9f, 0, CanvasImageInterpolation::Linear},  // past 32-bit offsets: resampled, and nothing lands
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " mode " << int(c.interpolation));
        auto moved = FloatTarget(device, tw, th);
        auto session = moved.CreateDrawingSession();
        session.DrawImage(bitmap, Vector2{c.x, c.y}, Rect{0, 0, float(w), float(h)}, 1.0f, c.interpolation);
        session.Close();
        Transform2DEffect effect;  // the same move through the resampler, drawn at the origin
        effect.Source(bitmap);
        effect.TransformMatrix({1, 0, 0, 1, c.x, c.y});
        effect.InterpolationMode(c.interpolation);
        auto resampled = FloatTarget(device, tw, th);
        session = resampled.CreateDrawingSession();
        session.DrawImage(effect);
        session.Close();
        const auto got = ReadFloats(moved), want = ReadFloats(resampled);
        for (std::size_t i = 0; i < got.size(); ++i) expectNear(got[i], want[i], 0, "pixel");
        // Where a whole move within the target must put each pixel, by hand.
        const bool whole = c.x == std::trunc(c.x) && std::fabs(c.x) < float(tw) &&
                           c.interpolation != CanvasImageInterpolation::MultiSampleLinear;
        if (whole)
            for (int y = 0; y < th; ++y)
                for (int x = 0; x < tw; ++x) {
                    const int sx = x - int(c.x), sy = y - int(c.y);
                    const bool inside = sx >= 0 && sy >= 0 && sx < w && sy < h;
                    expectNear(got[std::size_t(y) * tw + x], inside ? src[std::size_t(sy) * w + sx] : Pixel{}, 0, "moved");
                }
    }
}

// Bands of 8-bit targets, through both of the sink's ways: the byte chain (a point-wise effect over
// an 8-bit bitmap, drawn with Copy) and the tiles (a rotation, drawn over).
TEST(BandDraw, BandsOfASmallTargetGiveTheBytesOfOneWholeDraw) {
    auto device = Device();
    const int w = 300, h = 517;  // bands of 128 rows leave a short last band
    const auto pixels = Bgra8(Pattern(w, h));
    auto bitmap = CanvasBitmap::CreateFromBytes(device, pixels, w, h, DirectXPixelFormat::B8G8R8A8UIntNormalized, 96,
                                                CanvasAlphaMode::Premultiplied);
    ColorMatrixEffect matrix;
    Effects::Matrix5x4 m{};
    m.M11 = 0.75f, m.M22 = 1, m.M33 = 1, m.M44 = 1, m.M51 = 0.125f;
    matrix.Source(bitmap);
    matrix.ColorMatrix(m);
    Transform2DEffect rotated;  // a quarter turn: the target is h wide and w high
    rotated.Source(matrix);
    rotated.TransformMatrix({0, 1, -1, 0, float(h), 0});
    struct Case {
        const char* name;
        ICanvasImage image;
        int width, height;
        CanvasComposite mode;
    } cases[] = {
        {"byte chain", matrix, w, h, CanvasComposite::Copy},
        {"tiles", rotated, h, w, CanvasComposite::SourceOver},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Rect all{0, 0, float(c.width), float(c.height)};
        CanvasRenderTarget whole(device, float(c.width), float(c.height), 96.0f);
        auto session = whole.CreateDrawingSession();
        session.DrawImage(c.image, Vector2{0, 0}, all, 1.0f, CanvasImageInterpolation::Linear, c.mode);
        session.Close();
        const auto expected = whole.GetPixelBytes();

        const int band = 128;
        CanvasRenderTarget target(device, float(c.width), float(band), 96.0f);
        std::vector<std::uint8_t> got;
        for (int top = 0; top < c.height; top += band) {
            session = target.CreateDrawingSession();
            session.Clear(::Windows::UI::Color{0, 0, 0, 0});
            session.DrawImage(c.image, Vector2{0, -float(top)}, all, 1.0f, CanvasImageInterpolation::Linear, c.mode);
            session.Close();
            const auto rows = target.GetPixelBytes(0, 0, c.width, std::min(band, c.height - top));
            got.insert(got.end(), rows.begin(), rows.end());
        }
        ASSERT_EQ(got.size(), expected.size());
        EXPECT_TRUE(std::equal(got.begin(), got.end(), expected.begin()));
    }
}

}  // namespace
