#include <webp/decode.h>
#include <webp/demux.h>

#include "platform/imaging/codecs/TiffDirectory.h"
#include "platform/imaging/codecs/WebpDecoder.h"
#include "platform/imaging/codecs/WebpFacts.h"
#include "tests/platform/imaging/codecs/WideSamples.h"

namespace imaging::codecs::test {
namespace {

// Frame i of the fixture animation (anim_frame in the fixture script): the pattern with a flat
// 4 x 3 block at (2 + 5i, 2), as B, G, R, A.
void expectAnimationFrame(const std::vector<std::uint8_t>& px, std::uint32_t i, std::uint32_t width,
                          std::uint32_t height) {
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            const bool block = x >= 2 + 5 * i && x < 6 + 5 * i && y >= 2 && y < 5;
            const std::uint8_t* p = px.data() + (y * width + x) * 4;
            const std::uint32_t r = block ? 200 : pattern(x, y, 0, 8), g = block ? 40 * i : pattern(x, y, 1, 8);
            const std::uint32_t b = block ? 90 : pattern(x, y, 2, 8);
            ASSERT_EQ(p[0], b) << "frame " << i << " at " << x << "," << y;
            ASSERT_EQ(p[1], g);
            ASSERT_EQ(p[2], r);
            ASSERT_EQ(p[3], 255);
        }
    }
}

TEST(WebpDecoder, LosslessStillWithItsChunks) {
    auto decoder = openFixture(set2("webp_lossless_meta.webp"));
    ASSERT_TRUE(decoder);
    EXPECT_EQ(decoder->container().codec, CodecKind::Webp);
    const auto& c = std::get<WebpContainerFacts>(decoder->container().details);
    EXPECT_FALSE(c.animated);
    EXPECT_TRUE(c.hasAlpha);
    const FrameFacts& f = *decoder->frame(0).value();
    ASSERT_EQ(f.layout, PixelLayout::BGRA32);
    const std::vector<std::uint8_t> px = decodeFrame(*decoder);
    for (std::uint32_t y = 0; y < f.height; ++y) {
        for (std::uint32_t x = 0; x < f.width; ++x) {
            const std::uint8_t* p = px.data() + (y * f.width + x) * 4;
            ASSERT_EQ(p[0], pattern(x, y, 2, 8));
            ASSERT_EQ(p[2], pattern(x, y, 0, 8));
            ASSERT_EQ(p[3], x % 2 ? 255 : 128);
        }
    }
    EXPECT_EQ(f.metadata.icc.size(), 144u);
    EXPECT_EQ(std::string(f.metadata.xmp.begin(), f.metadata.xmp.begin() + 10), "<x:xmpmeta");
    // The EXIF chunk's "Exif\0\0" prefix is dropped, leaving the TIFF structure.
    auto exif = codecs::TiffDirectory::parse(f.metadata.exif);
    ASSERT_TRUE(exif.isOk());
    EXPECT_EQ(exif.value().find(codecs::IfdKind::Ifd0, 0x0112)->unsignedAt(0), 3u);
}

TEST(WebpDecoder, LossyStillStaysCloseToTheSource) {
    auto decoder = openFixture(set2("webp_lossy.webp"));
    ASSERT_TRUE(decoder);
    const std::vector<std::uint8_t> px = decodeFrame(*decoder);
    const std::uint32_t w = decoder->frame(0).value()->width;
    const struct {
        std::uint32_t x, y;
        std::uint8_t rgb[3];
    } probes[] = {{3, 1, {200, 30, 40}}, {12, 1, {20, 180, 60}}, {3, 6, {50, 60, 210}}, {12, 6, {230, 220, 40}}};
    for (const auto& p : probes) {
        const std::uint8_t* q = px.data() + (p.y * w + p.x) * 4;
        EXPECT_NEAR(q[2], p.rgb[0], 12);
        EXPECT_NEAR(q[1], p.rgb[1], 12);
        EXPECT_NEAR(q[0], p.rgb[2], 12);
        EXPECT_EQ(q[3], 255);
    }
    EXPECT_TRUE(decoder->frame(0).value()->metadata.icc.empty());
}

TEST(WebpDecoder, LossyColourKeepsItsLosslessAlphaChunk) {
    auto decoder = openFixture(set2("webp_lossy_alpha.webp"));
    ASSERT_TRUE(decoder);
    EXPECT_TRUE(std::get<WebpContainerFacts>(decoder->container().details).hasAlpha);
    const FrameFacts& f = *decoder->frame(0).value();
    const std::vector<std::uint8_t> px = decodeFrame(*decoder);
    for (std::uint32_t y = 0; y < f.height; ++y) {
        for (std::uint32_t x = 0; x < f.width; ++x)
            ASSERT_EQ(px[(y * f.width + x) * 4 + 3], x % 2 ? 255 : 128) << x << "," << y;
    }
}

TEST(WebpDecoder, AnimationFramesComeWholeWithTheirTiming) {
    auto decoder = openFixture(set2("webp_anim.webp"));
    ASSERT_TRUE(decoder);
    const auto& c = std::get<WebpContainerFacts>(decoder->container().details);
    EXPECT_TRUE(c.animated);
    EXPECT_EQ(c.loopCount, 3);
    ASSERT_EQ(decoder->container().frameCount, 3u);
    const std::uint32_t durations[] = {100, 250, 40};
    for (std::uint32_t i = 0; i < 3; ++i) {
        const FrameFacts& f = *decoder->frame(i).value();
        EXPECT_EQ(f.width, c.canvasWidth);
        EXPECT_EQ(f.height, c.canvasHeight);
        EXPECT_EQ(std::get<WebpFrameFacts>(f.details).duration, durations[i]);
    }
    // Later frames are stored as sub-rectangles; what comes out is the composed canvas.
    EXPECT_LT(std::get<WebpFrameFacts>(decoder->frame(1).value()->details).width, c.canvasWidth);
    // Out of order: the last frame first, then back to the start.
    for (std::uint32_t i : {2u, 0u, 1u})
        expectAnimationFrame(decodeFrame(*decoder, i), i, c.canvasWidth, c.canvasHeight);
}

TEST(WebpDecoder, DecodeIntoMatchesTheCachedCopy) {
    auto decoder = openFixture(set2("webp_anim.webp"));
    ASSERT_TRUE(decoder);
    const FrameFacts& f = *decoder->frame(1).value();
    std::vector<std::uint8_t> direct(std::size_t(f.width * 4 + 8) * f.height);
    ASSERT_TRUE(decoder->decodeInto(1, PixelLayout::BGRA32, f.width * 4 + 8, direct).isOk());
    const std::vector<std::uint8_t> cached = decodeFrame(*decoder, 1);
    for (std::uint32_t y = 0; y < f.height; ++y) {
        ASSERT_TRUE(std::equal(cached.begin() + y * f.width * 4, cached.begin() + (y + 1) * f.width * 4,
                               direct.begin() + y * (f.width * 4 + 8)));
    }
}

// libwebp's own straight BGRA of every frame, composed on the canvas.
std::vector<std::vector<std::uint8_t>> libwebpFrames(const std::vector<std::uint8_t>& file) {
    WebPAnimDecoderOptions options;
    WebPAnimDecoderOptionsInit(&options);
    options.color_mode = MODE_BGRA;
    const WebPData data{file.data(), file.size()};
    WebPAnimDecoder* anim = WebPAnimDecoderNew(&data, &options);
    EXPECT_TRUE(anim);
    std::vector<std::vector<std::uint8_t>> frames;
    WebPAnimInfo info{};
    if (!anim || !WebPAnimDecoderGetInfo(anim, &info)) return frames;
    std::uint8_t* canvas = nullptr;
    int timestamp = 0;
    while (WebPAnimDecoderGetNext(anim, &canvas, &timestamp))
        frames.emplace_back(canvas, canvas + std::size_t(info.canvas_width) * info.canvas_height * 4);
    WebPAnimDecoderDelete(anim);
    return frames;
}

// Frames with partial alpha, still and animated, keep reporting BGRA and decode straight into
// premultiplied BGRA with the documented rounding, not libwebp's own premultiplied mode, which
// rounds down.
TEST(WebpDecoder, AlphaFramesDecodeIntoPremultipliedBgra) {
    for (const std::string& file :
         {set2("webp_lossless_meta.webp"), set2("webp_lossy_alpha.webp"), std::string("webp_anim_alpha.webp")}) {
        SCOPED_TRACE(file);
        auto decoder = openFixture(file);
        ASSERT_TRUE(decoder);
        const auto frames = libwebpFrames(readFixture(file));
        ASSERT_EQ(frames.size(), decoder->container().frameCount);
        // Frames out of order, so the animation decoder starts over.
        for (std::uint32_t i = static_cast<std::uint32_t>(frames.size()); i-- > 0;) {
            EXPECT_EQ(decoder->frame(i).value()->layout, PixelLayout::BGRA32);
            bool partial = false;
            for (std::size_t k = 3; k < frames[i].size(); k += 4) partial |= frames[i][k] != 0 && frames[i][k] != 255;
            ASSERT_TRUE(partial);
            expectDecodesTo(*decoder, i, PixelLayout::PBGRA32, premultiplied(frames[i]));
        }
    }
}

// libwebp's own straight BGRA of a still image scaled as it decodes to width x height.
std::vector<std::uint8_t> libwebpScaled(const std::vector<std::uint8_t>& file, int width, int height) {
    WebPDecoderConfig config;
    EXPECT_TRUE(WebPInitDecoderConfig(&config));
    config.options.use_scaling = 1;
    config.options.scaled_width = width;
    config.options.scaled_height = height;
    config.output.colorspace = MODE_BGRA;
    EXPECT_EQ(WebPDecode(file.data(), file.size(), &config), VP8_STATUS_OK);
    std::vector<std::uint8_t> out(config.output.u.RGBA.rgba,
                                  config.output.u.RGBA.rgba + std::size_t(width) * height * 4);
    WebPFreeDecBuffer(&config.output);
    return out;
}

// A still image decodes at 1/2, 1/4 and 1/8 as libwebp scales it, whole and by rectangles of the
// kept reduced frame; an animation offers no reduced decode.
TEST(WebpDecoder, StillImagesDecodeReducedAsLibwebpScalesThem) {
    for (const std::string& file : {set2("webp_lossy_alpha.webp"), set2("webp_lossless_meta.webp")}) {
        SCOPED_TRACE(file);
        auto opened = openFixture(file);
        auto* decoder = dynamic_cast<WebpDecoder*>(opened.get());
        ASSERT_TRUE(decoder);
        const auto offered = decoder->divisors(0);
        ASSERT_EQ(std::vector<std::uint32_t>(offered.begin(), offered.end()), (std::vector<std::uint32_t>{1, 2, 4, 8}));
        const FrameFacts& f = *decoder->frame(0).value();
        for (const std::uint32_t divisor : {2u, 4u}) {
            const std::uint32_t w = scaledExtent(f.width, divisor), h = scaledExtent(f.height, divisor);
            const auto expected = premultiplied(libwebpScaled(readFixture(file), int(w), int(h)));
            std::vector<std::uint8_t> whole(std::size_t(w) * h * 4);
            ASSERT_TRUE(decoder->copyScaledPixels(0, divisor, PixelLayout::PBGRA32, nullptr, w * 4, whole).isOk());
            EXPECT_EQ(whole, expected) << "1/" << divisor;
            const Rect r{1, 1, std::int32_t(w) - 1, std::int32_t(h) - 1};
            std::vector<std::uint8_t> part(std::size_t(r.width) * r.height * 4);
            ASSERT_TRUE(decoder->copyScaledPixels(0, divisor, PixelLayout::PBGRA32, &r, r.width * 4, part).isOk());
            for (std::int32_t y = 0; y < r.height; ++y)
                ASSERT_TRUE(std::equal(part.begin() + y * r.width * 4, part.begin() + (y + 1) * r.width * 4,
                                       expected.begin() + ((y + 1) * w + 1) * 4))
                    << "1/" << divisor << " rectangle row " << y;
        }
        std::vector<std::uint8_t> out(f.width * f.height * 4);
        EXPECT_EQ(decoder->copyScaledPixels(0, 3, PixelLayout::PBGRA32, nullptr, f.width * 4, out).code(),
                  E_INVALIDARG);
    }
    auto animation = openFixture(set2("webp_anim.webp"));
    EXPECT_TRUE(dynamic_cast<WebpDecoder*>(animation.get())->divisors(0).empty());
}

}  // namespace
}  // namespace imaging::codecs::test
