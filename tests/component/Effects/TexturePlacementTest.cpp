// Texture placement: the matrix, placed bounds, tiling plan and crop for sizes, alignments, turns,
// flips and tile modes.
#include <gtest/gtest.h>

#include "component/Effects/BuiltIn/TexturePlacement.h"

namespace {

using namespace OrvinellComponent::Effects::BuiltIn::implementation;
using ::Microsoft::Graphics::Canvas::CanvasEdgeBehavior;
using ::Windows::Foundation::Rect;
using ::Windows::Foundation::Numerics::Matrix3x2;
using ::Windows::Foundation::Numerics::Vector2;

// Multiplies the point as a row vector, so the translation sits in M31 and M32. A mirroring matrix
// with M11 = -1 and M31 = 100 takes (30, 7) to (70, 7).
Vector2 Apply(const Matrix3x2& m, Vector2 p) {
    return {p.X * m.M11 + p.Y * m.M21 + m.M31, p.X * m.M12 + p.Y * m.M22 + m.M32};
}

// Walks one table through PlaceTexture; `what` labels a failing row.
TEST(TexturePlacement, SizesAndAlignments) {
    // `w` and `h` are the texture's size, `bounds` is the image it is placed in and `placed` is
    // the rectangle expected for a single tile.
    struct Case {
        const char* what;
        TextureGeometry geometry;
        float w, h;
        Rect bounds;
        bool needsPlacement;
        Rect placed;
    };
    // Starts from a default geometry on each call, so a row states just what differs and nothing
    // carries over between rows.
    const auto with = [](auto change) {
        TextureGeometry g;
        change(g);
        return g;
    };
    // Fit takes the smaller ratio: min(400/100, 400/50) = 4 gives 400 x 200, and half of the 200
    // left over is the top of 100. Cover takes the larger, 8, and gives 800 x 400, which overhangs
    // the bounds. Stretch fills the bounds, so its alignments have no room to act.
    const Case cases[] = {
        {"defaults at the origin", {}, 100, 50, {0, 0, 300, 200}, false, {0, 0, 100, 50}},
        {"defaults moved with the bounds", {}, 100, 50, {10, 20, 300, 200}, true, {10, 20, 100, 50}},
        {"fit, centred vertically",
         with([](auto& g) { g.sizeMode = 3, g.verticalAlign = 1; }),
         100,
         50,
         {0, 0, 400, 400},
         true,
         {0, 100, 400, 200}},
        {"cover", with([](auto& g) { g.sizeMode = 4; }), 100, 50, {0, 0, 400, 400}, true, {0, 0, 800, 400}},
        {"stretch, right and bottom",
         with([](auto& g) { g.sizeMode = 5, g.horizontalAlign = 2, g.verticalAlign = 2; }),
         100,
         50,
         {5, 5, 30, 40},
         true,
         {5, 5, 30, 40}},
        {"scaled to a width",
         with([](auto& g) {
             // A 0 in one dimension means it follows from the other by the aspect ratio: 200 * 50
             // / 100 = 100.
             g.sizeMode = 1, g.scaledSize = {200, 0};
         }),
         100,
         50,
         {0, 0, 9, 9},
         true,
         {0, 0, 200, 100}},
        {"scaled to a height",
         with([](auto& g) {
             // The same rule from the height: 25 * 100 / 50 = 50.
             g.sizeMode = 1, g.scaledSize = {0, 25};
         }),
         100,
         50,
         {0, 0, 9, 9},
         true,
         {0, 0, 50, 25}},
        {"scaled to nothing", with([](auto& g) { g.sizeMode = 1; }), 100, 50, {0, 0, 9, 9}, false, {0, 0, 100, 50}},
        {"a negative scale factor is 0",
         with([](auto& g) {
             // The axes are limited separately: the width collapses to 0 while the height still
             // doubles to 100.
             g.scale = {-1, 2};
         }),
         100,
         50,
         {0, 0, 9, 9},
         true,
         {0, 0, 0, 100}},
        {"pixel size, centred, offset",
         with([](auto& g) {
             // Centring gives (30 - 10) / 2 = 10 and the offset adds 1, hence 11; the top is the
             // offset's 2 alone.
             g.sizeMode = 0, g.horizontalAlign = 1, g.offset = {1, 2};
         }),
         10,
         10,
         {0, 0, 30, 30},
         true,
         {11, 2, 10, 10}},
        {"no texture is placed only by its turn",
         with([](auto& g) {
             // With a size of 0 x 0, neither the offset nor the alignment may show up in the
             // result.
             g.offset = {5, 5}, g.horizontalAlign = 2;
         }),
         0,
         0,
         {0, 0, 30, 30},
         false,
         {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        const auto p = PlaceTexture(c.w, c.h, c.bounds, c.geometry);
        EXPECT_EQ(p.needsPlacement, c.needsPlacement) << c.what;
        EXPECT_EQ(p.placedBounds, c.placed) << c.what << ": " << p.placedBounds.X << " " << p.placedBounds.Y << " "
                                            << p.placedBounds.Width << " " << p.placedBounds.Height;
    }
}

// One geometry is changed step by step, so turn and flip are set back to 0 before the other is
// tested alone.
TEST(TexturePlacement, TurnsAndFlips) {
    TextureGeometry g;
    g.rotation = 1;
    auto p = PlaceTexture(100, 50, {0, 0, 300, 200}, g);
    ASSERT_TRUE(p.needsPlacement);
    // The turn maps (x, y) to (50 - y, x), which also swaps the placed size to 50 x 100.
    EXPECT_EQ(Apply(p.placement, {0, 50}), (Vector2{0, 0})) << "the corner (0, H) comes to the origin";
    EXPECT_EQ(p.placedBounds, (Rect{0, 0, 50, 100}));

    g.rotation = 0;
    g.flip = 1;
    p = PlaceTexture(100, 50, {0, 0, 300, 200}, g);
    // Mirrored across the width: 100 - 30 = 70, with y untouched.
    EXPECT_EQ(Apply(p.placement, {30, 7}), (Vector2{70, 7}));
    g.flip = 2;
    p = PlaceTexture(100, 50, {0, 0, 300, 200}, g);
    // Mirrored across the height: 50 - 7 = 43, with x untouched.
    EXPECT_EQ(Apply(p.placement, {30, 7}), (Vector2{30, 43}));
    g.flip = 3;  // not a flip
    EXPECT_FALSE(PlaceTexture(100, 50, {0, 0, 300, 200}, g).needsPlacement);

    g.flip = 0;
    g.rotation = 3;
    p = PlaceTexture(100, 50, {0, 0, 300, 200}, g);
    EXPECT_EQ(Apply(p.placement, {100, 0}), (Vector2{0, 0})) << "(x, y) turned to (y, -x), then moved down by W";
    g.rotation = 2;
    p = PlaceTexture(100, 50, {0, 0, 300, 200}, g);
    // A half turn maps (x, y) to (100 - x, 50 - y), so the far corner lands on the origin.
    EXPECT_EQ(Apply(p.placement, {100, 50}), (Vector2{0, 0}));
    g.rotation = 7;  // not a turn
    // An unknown turn is ignored, not reduced modulo 4; 7 would otherwise act as 3 and need a
    // placement.
    EXPECT_FALSE(PlaceTexture(100, 50, {0, 0, 300, 200}, g).needsPlacement);
}

TEST(TexturePlacement, TilingAndCrop) {
    TextureGeometry g;
    auto p = PlaceTexture(100, 50, {0, 0, 300, 200}, g);
    EXPECT_TRUE(p.tiling);
    EXPECT_EQ(p.extendX, CanvasEdgeBehavior::Mirror);
    EXPECT_EQ(p.extendY, CanvasEdgeBehavior::Mirror);
    EXPECT_EQ(p.crop, (Rect{0, 0, 300, 200}));

    // Tile mode 0 stops the repeat on its axis by narrowing the crop to one tile, here x from 20
    // to 120. The edge behaviour reported for that axis stays Mirror.
    g.tileHorizontal = 0;
    g.tileVertical = 2;
    g.offset = {20, 0};
    p = PlaceTexture(100, 50, {0, 0, 300, 200}, g);
    EXPECT_EQ(p.extendX, CanvasEdgeBehavior::Mirror);
    EXPECT_EQ(p.extendY, CanvasEdgeBehavior::Wrap);
    EXPECT_EQ(p.crop, (Rect{20, 0, 100, 200})) << "a column of tiles";
    // The tile would start at 400, past the image's right edge at 300, so the crop becomes an
    // all-zero rectangle, with no negative width.
    g.offset = {400, 0};
    EXPECT_EQ(PlaceTexture(100, 50, {0, 0, 300, 200}, g).crop, (Rect{0, 0, 0, 0})) << "outside the image";

    // Drops the offset and tile modes set above.
    g = {};
    g.tileHorizontal = 1;
    g.tileVertical = 0;
    g.offset = {0, 30};
    p = PlaceTexture(100, 50, {0, 0, 300, 200}, g);
    EXPECT_EQ(p.extendX, CanvasEdgeBehavior::Clamp);
    EXPECT_EQ(p.crop, (Rect{0, 30, 300, 50})) << "a row of tiles";

    // With neither axis repeating, the crop is the whole image, not the tile's own rectangle.
    g.tileHorizontal = 0;
    p = PlaceTexture(100, 50, {0, 0, 300, 200}, g);
    EXPECT_FALSE(p.tiling);
    EXPECT_EQ(p.crop, (Rect{0, 0, 300, 200})) << "drawn once, clipped to the image";
    g = {};
    // Cover and stretch switch tiling off even though the default tile modes would repeat the
    // texture.
    for (std::int32_t mode : {4, 5}) {
        g.sizeMode = mode;
        EXPECT_FALSE(PlaceTexture(100, 50, {0, 0, 300, 200}, g).tiling) << mode;
    }
}

}  // namespace
