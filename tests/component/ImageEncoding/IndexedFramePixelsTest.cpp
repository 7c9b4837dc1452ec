#include "component/ImageEncoding/IndexedFramePixels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

using namespace OrvinellComponent::ImageEncoding::implementation;
using Bytes = std::vector<std::uint8_t>;
using Windows::Foundation::Numerics::Matrix3x2;

// Opaque PBGRA pixels of one grey level each, rows tightly packed.
Bytes greys(const Bytes& levels) {
    Bytes out;
    for (std::uint8_t v : levels) out.insert(out.end(), {v, v, v, 255});
    return out;
}

bool operator==(const ChangedArea& a, const ChangedArea& b) {
    return a.MinX == b.MinX && a.MinY == b.MinY && a.RightMargin == b.RightMargin && a.BottomMargin == b.BottomMargin;
}

TEST(IndexedFramePixels, ClearPixelsTakeTheTransparentIndexInTheirOwnBits) {
    // 3 x 2 at 4 bits a pixel, clear pixels at (0, 0) and (1, 1); rows are two bytes apart.
    Bytes colour = greys({10, 20, 30, 40, 50, 60});
    colour[3] = 0;
    colour[4 * 4 + 3] = 0;
    struct Case {
        std::uint32_t bits;
        std::uint32_t stride;
        Bytes indices, expected;
    };
    const Case cases[] = {
        {4, 2, {0x12, 0x30, 0x45, 0x60}, {0xF2, 0x30, 0x4F, 0x60}},
        {8, 3, {1, 2, 3, 4, 5, 6}, {15, 2, 3, 4, 15, 6}},
        {2, 1, {0b01101100, 0b00011000}, {0b11101100, 0b00111000}},
    };
    for (const Case& c : cases) {
        Bytes indices = c.indices;
        const ChangedArea area = MarkTransparentAndUnchangedPixels(colour, 12, indices, c.stride, c.bits, std::nullopt,
                                                                   3, 2, c.bits == 2 ? 3 : 15);
        EXPECT_EQ(indices, c.expected) << c.bits;
        EXPECT_TRUE((area == ChangedArea{3, 2, 3, 2})) << c.bits;  // nothing to compare with
    }
    // Without a transparent entry nothing is rewritten.
    Bytes indices{1, 2, 3, 4, 5, 6};
    (void)MarkTransparentAndUnchangedPixels(colour, 12, indices, 3, 8, std::nullopt, 3, 2, -1);
    EXPECT_EQ(indices, (Bytes{1, 2, 3, 4, 5, 6}));
}

TEST(IndexedFramePixels, UnchangedPixelsBecomeTransparentAndTheChangedAreaIsMeasured) {
    // 4 x 3; the previous frame differs at (1, 0) and (2, 1) only.
    const Bytes current = greys({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    Bytes previous = current;
    previous[1 * 4] = 99;
    previous[(4 + 2) * 4 + 1] = 99;
    Bytes indices(12, 7);
    const ChangedArea area = MarkTransparentAndUnchangedPixels(current, 16, indices, 4, 8, previous, 4, 3, 0);
    EXPECT_EQ(indices, (Bytes{0, 7, 0, 0, 0, 0, 7, 0, 0, 0, 0, 0}));
    EXPECT_TRUE((area == ChangedArea{1, 0, 1, 1}));
    const auto rect = ChangedAreaClipRect(area, 4, 3);
    ASSERT_TRUE(rect);
    EXPECT_EQ((std::vector<INT>{rect->X, rect->Y, rect->Width, rect->Height}), (std::vector<INT>{1, 0, 2, 2}));

    // An identical frame is cut to its bottom-right pixel.
    Bytes same(12, 7);
    const ChangedArea none = MarkTransparentAndUnchangedPixels(current, 16, same, 4, 8, current, 4, 3, 5);
    EXPECT_EQ(same, Bytes(12, 5));
    const auto corner = ChangedAreaClipRect(none, 4, 3);
    ASSERT_TRUE(corner);
    EXPECT_EQ((std::vector<INT>{corner->X, corner->Y, corner->Width, corner->Height}), (std::vector<INT>{3, 2, 1, 1}));

    // A previous frame that is shorter is compared only where it has pixels: the rows it lacks
    // count neither as changed nor as unchanged.
    Bytes partial(12, 7);
    const Bytes firstRow(previous.begin(), previous.begin() + 16);
    const ChangedArea top = MarkTransparentAndUnchangedPixels(current, 16, partial, 4, 8, firstRow, 4, 3, 0);
    EXPECT_EQ(partial, (Bytes{0, 7, 0, 0, 7, 7, 7, 7, 7, 7, 7, 7}));
    EXPECT_TRUE((top == ChangedArea{1, 0, 2, 2}));
}

TEST(IndexedFramePixels, RowsStopAtTheEndOfEitherBuffer) {
    // A clear 3 x 2 frame: every pixel it reaches takes index 0. The spans end one pixel before
    // the frame does; the byte behind each must stay as it was.
    Bytes clear = greys({1, 2, 3, 4, 5, 6});
    for (std::size_t i = 3; i < clear.size(); i += 4) clear[i] = 0;
    Bytes indices(6, 9);
    (void)MarkTransparentAndUnchangedPixels(clear, 12, std::span<std::uint8_t>(indices.data(), 5), 3, 8, std::nullopt,
                                            3, 2, 0);
    EXPECT_EQ(indices, (Bytes{0, 0, 0, 0, 0, 9}));
    Bytes more(6, 9);
    (void)MarkTransparentAndUnchangedPixels(std::span<const std::uint8_t>(clear.data(), clear.size() - 4), 12, more, 3,
                                            8, std::nullopt, 3, 2, 0);
    EXPECT_EQ(more, (Bytes{0, 0, 0, 0, 0, 9}));
}

TEST(IndexedFramePixels, WholeOrEmptyFramesAreNotCut) {
    EXPECT_FALSE(ChangedAreaClipRect(ChangedArea{0, 0, 0, 0}, 4, 3));
    EXPECT_FALSE(ChangedAreaClipRect(ChangedArea{0, 0, 0, 0}, 0, 3));
    EXPECT_FALSE(ChangedAreaClipRect(ChangedArea{1, 1, 1, 1}, 4, 0));
    EXPECT_TRUE(ChangedAreaClipRect(ChangedArea{0, 0, 0, 1}, 4, 3));
}

TEST(IndexedFramePixels, GifPlacementFollowsTheTurnedPicture) {
    const Matrix3x2 turn90{0, 1, -1, 0, 0, 0};
    const Matrix3x2 mirror{-1, 0, 0, 1, 0, 0};
    const Matrix3x2 turn180{-1, 0, 0, -1, 0, 0};
    struct Case {
        Matrix3x2 m;
        std::uint16_t left, top;
    };
    // A 40 x 30 frame at (10, 5) on a 100 x 80 screen.
    for (const Case& c : {Case{turn90, 45, 10}, Case{mirror, 50, 5}, Case{turn180, 50, 45}}) {
        const GifFramePlacement p = TurnGifFramePlacement(c.m, 100, 80, 10, 5, 40, 30);
        EXPECT_EQ(p.Left, c.left) << c.m.M11 << " " << c.m.M12;
        EXPECT_EQ(p.Top, c.top) << c.m.M11 << " " << c.m.M12;
    }
    // A frame sticking out of the screen stays at the edge rather than wrap.
    const GifFramePlacement out = TurnGifFramePlacement(mirror, 10, 10, 0, 0, 40, 30);
    EXPECT_EQ(out.Left, 0);
}

TEST(IndexedFramePixels, CropRectRoundsHalvesAwayFromZero) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        Windows::Foundation::Rect crop;
        std::vector<INT> expected;
    };
    const Case cases[] = {
        {{10.5f, 0.0f, 99.4f, 50.0f}, {11, 0, 99, 50}},
        {{-2.5f, 1.5f, 0.49f, 2.5f}, {-3, 2, 0, 3}},
        {{nan, 3e9f, -3e9f, 1e30f}, {0, INT32_MAX, INT32_MIN, INT32_MAX}},
    };
    for (const Case& c : cases) {
        const WICRect r = ClipRectFromCropRect(c.crop);
        EXPECT_EQ((std::vector<INT>{r.X, r.Y, r.Width, r.Height}), c.expected) << c.crop.X;
    }
}

}  // namespace
