// The PNG image data made in chunks on several threads, held to libpng: its decoder reads the
// pixels back, zlib's inflate checks the joined stream and its Adler-32, and libpng's own writer
// chooses the same filter for every row.
#include <gtest/gtest.h>

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "EncoderTestSupport.h"
#include "platform/imaging/encoders/PngRowCompressor.h"

namespace {

using namespace encoder_test;
using imaging::encoders::FilterPngRow;
using imaging::encoders::PngRowCompressor;
using imaging::encoders::PngRowLayout;
using imaging::encoders::PngRowOrder;

// Smooth colour with noise in its low bits (noise: which bits), so every filter wins somewhere.
std::vector<std::uint8_t> photoLike(std::size_t rowBytes, std::uint32_t height, unsigned seed = 7, unsigned noise = 7) {
    std::vector<std::uint8_t> bytes(rowBytes * height);
    std::uint32_t state = seed;
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::size_t x = 0; x < rowBytes; ++x) {
            state = state * 1103515245u + 12345u;
            const unsigned wave = unsigned(x * 3 + y * 2 + (x * y) / 97);
            bytes[y * rowBytes + x] = std::uint8_t(wave + ((state >> 16) & noise));
        }
    return bytes;
}

std::vector<std::uint8_t> inflateAll(const std::vector<std::uint8_t>& stream, std::size_t expected) {
    std::vector<std::uint8_t> out(expected + 1);
    uLongf size = uLongf(out.size());
    const int r = uncompress(out.data(), &size, stream.data(), uLong(stream.size()));
    if (r != Z_OK) throw std::runtime_error("inflate failed: " + std::to_string(r));
    out.resize(size);
    return out;
}

// The filtered rows as one pass over the image makes them: what the stream must inflate to.
std::vector<std::uint8_t> filteredRows(const std::vector<std::uint8_t>& raw, const PngRowLayout& layout) {
    const std::size_t n = layout.rowBytes;
    std::vector<std::uint8_t> out, zeros(n, 0), row(n + 1);
    for (std::uint32_t y = 0; y < layout.height; ++y) {
        FilterPngRow(raw.data() + y * n, y ? raw.data() + (y - 1) * n : zeros.data(), n, layout.pixelBytes,
                     layout.filters, row.data());
        out.insert(out.end(), row.begin(), row.end());
    }
    return out;
}

// Where two byte strings first differ (their shorter length when one is a prefix), or -1.
long firstDifference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    const auto [i, j] = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
    return i == a.end() && j == b.end() ? -1 : long(i - a.begin());
}

struct Compressed {
    std::vector<std::uint8_t> stream;
    std::size_t pieces = 0;
    std::size_t chunks = 0;
};

// Rows handed over in bands of band rows, as WritePixels callers do.
Compressed compress(const std::vector<std::uint8_t>& raw, const PngRowLayout& layout, std::size_t chunkBytes,
                    std::uint32_t band) {
    Compressed c;
    PngRowCompressor compressor(
        layout,
        [&](const std::uint8_t* data, std::size_t size) {
            c.stream.insert(c.stream.end(), data, data + size);
            ++c.pieces;
            return true;
        },
        chunkBytes);
    for (std::uint32_t y = 0; y < layout.height; y += band)
        EXPECT_EQ(
            compressor.addRows(raw.data() + y * layout.rowBytes, layout.rowBytes, std::min(band, layout.height - y)),
            S_OK);
    EXPECT_EQ(compressor.finish(), S_OK);
    c.chunks = compressor.chunkCount();
    return c;
}

TEST(PngRowCompressor, ChunksJoinIntoTheStreamOfOnePass) {
    struct Case {
        const char* name;
        std::size_t rowBytes;
        unsigned pixelBytes;
        std::uint32_t height;
        std::size_t chunkBytes;
        std::uint32_t band;
        unsigned noise = 7;
    };
    const Case cases[] = {
        {"rgb rows, chunks of many rows", 3 * 700, 3, 600, 64 * 1024, 37},
        {"a chunk per row", 3 * 300, 3, 90, 1, 1000},
        {"rows wider than the window", 4 * 9000, 4, 12, 40 * 1024, 5},
        {"one-byte rows: the dictionary spans chunks", 1, 1, 20000, 2000, 333},
        {"chunks of less than the window", 2 * 1000, 2, 400, 10 * 1024, 64},
        {"noise: chunks that deflate to more than half", 3 * 500, 3, 300, 32 * 1024, 50, 255},
    };
    for (const Case& k : cases) {
        PngRowLayout layout{k.rowBytes, k.pixelBytes, PNG_ALL_FILTERS, k.height, PngRowOrder::AsIs};
        const auto raw = photoLike(k.rowBytes, k.height, 7, k.noise);
        const Compressed c = compress(raw, layout, k.chunkBytes, k.band);
        const auto expected = filteredRows(raw, layout);
        EXPECT_GT(c.chunks, 1u) << k.name;
        EXPECT_EQ(c.pieces, c.chunks) << k.name;
        EXPECT_EQ(firstDifference(inflateAll(c.stream, expected.size()), expected), -1) << k.name;
    }
}

TEST(PngRowCompressor, SmallImagesAreOneChunkAndLargeOnesLoseAlmostNothing) {
    PngRowLayout small{3 * 200, 3, PNG_ALL_FILTERS, 200, PngRowOrder::AsIs};
    EXPECT_EQ(compress(photoLike(small.rowBytes, small.height), small, 0, 64).chunks, 1u);

    PngRowLayout large{3 * 1500, 3, PNG_ALL_FILTERS, 700, PngRowOrder::AsIs};
    const auto raw = photoLike(large.rowBytes, large.height);
    const Compressed single = compress(raw, large, raw.size() * 2, 100);
    const Compressed chunked = compress(raw, large, 256 * 1024, 100);
    EXPECT_EQ(single.chunks, 1u);
    EXPECT_GT(chunked.chunks, 10u);
    EXPECT_LT(double(chunked.stream.size()), double(single.stream.size()) * 1.002);
    EXPECT_EQ(firstDifference(inflateAll(chunked.stream, raw.size() + large.height),
                              inflateAll(single.stream, raw.size() + large.height)),
              -1);
}

// A chunk holds its rows until it is compressed: with two chunks for every core in flight, the
// giver of rows waits for the oldest one instead of handing over more.
TEST(PngRowCompressor, ChunksInFlightAreTwoACoreAtMost) {
    PngRowLayout layout{3 * 1000, 3, PNG_ALL_FILTERS, 2000, PngRowOrder::AsIs};
    const auto raw = photoLike(layout.rowBytes, layout.height, 7, 255);  // slow to deflate
    constexpr std::uint32_t kRowsPerChunk = 4;
    PngRowCompressor compressor(
        layout, [](const std::uint8_t*, std::size_t) { return true; }, kRowsPerChunk * (layout.rowBytes + 1));
    std::size_t most = 0;
    for (std::uint32_t y = 0; y < layout.height; ++y) {
        ASSERT_EQ(compressor.addRows(raw.data() + y * layout.rowBytes, layout.rowBytes, 1), S_OK);
        most = std::max(most, (y + 1) / kRowsPerChunk - compressor.chunkCount());
    }
    EXPECT_EQ(compressor.finish(), S_OK);
    EXPECT_EQ(compressor.chunkCount(), layout.height / kRowsPerChunk);
    // The compressor's cores are its arena's, never more than the machine's.
    EXPECT_LT(most, 2 * std::size_t(std::max(1u, std::thread::hardware_concurrency())));
}

TEST(PngRowCompressor, OutputRefusedStopsTheImage) {
    PngRowLayout layout{3 * 500, 3, PNG_ALL_FILTERS, 500, PngRowOrder::AsIs};
    const auto raw = photoLike(layout.rowBytes, layout.height);
    PngRowCompressor compressor(
        layout, [](const std::uint8_t*, std::size_t) { return false; }, 16 * 1024);
    HRESULT hr = compressor.addRows(raw.data(), layout.rowBytes, layout.height);
    if (hr >= 0) hr = compressor.finish();
    EXPECT_EQ(hr, E_FAIL);
    EXPECT_EQ(compressor.addRows(raw.data(), layout.rowBytes, 0), E_FAIL);
    EXPECT_EQ(compressor.finish(), E_FAIL);
}

// ---- The encoder against libpng ----

struct PngFile {
    std::vector<std::uint8_t> idat;  // the image data stream, joined
    std::size_t idatChunks = 0;
    bool crcsGood = true;
};

PngFile parse(const std::vector<std::uint8_t>& file) {
    PngFile p;
    auto be32 = [&](std::size_t at) {
        return std::uint32_t(file[at]) << 24 | std::uint32_t(file[at + 1]) << 16 | std::uint32_t(file[at + 2]) << 8 |
               file[at + 3];
    };
    for (std::size_t at = 8; at + 12 <= file.size();) {
        const std::uint32_t length = be32(at);
        const std::uint32_t crc = std::uint32_t(crc32(0, file.data() + at + 4, length + 4));
        p.crcsGood = p.crcsGood && crc == be32(at + 8 + length);
        if (std::memcmp(&file[at + 4], "IDAT", 4) == 0) {
            p.idat.insert(p.idat.end(), file.begin() + std::ptrdiff_t(at + 8),
                          file.begin() + std::ptrdiff_t(at + 8 + length));
            ++p.idatChunks;
        }
        at += 12 + length;
    }
    return p;
}

void appendTo(png_structp png, png_bytep data, png_size_t size) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + size);
}

void flushNothing(png_structp) {}

// libpng's own writer with the settings the encoder has always used.
std::vector<std::uint8_t> libpngWrite(const Image& image, int bitDepth, int colorType, int filters, bool bgr,
                                      bool swap16) {
    std::vector<std::uint8_t> file;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        throw std::runtime_error("libpng write failed");
    }
    png_set_write_fn(png, &file, appendTo, flushNothing);
    png_set_IHDR(png, info, image.width, image.height, bitDepth, colorType, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (colorType == PNG_COLOR_TYPE_PALETTE) {
        std::vector<png_color> palette(std::size_t{1} << bitDepth, png_color{1, 2, 3});
        png_set_PLTE(png, info, palette.data(), int(palette.size()));
    }
    if (filters) png_set_filter(png, PNG_FILTER_TYPE_BASE, filters);
    png_set_compression_level(png, 4);
    png_write_info(png, info);
    if (bgr) png_set_bgr(png);
    if (swap16) png_set_swap(png);
    const std::size_t stride = rowBytes(image.width, image.format);
    for (std::uint32_t y = 0; y < image.height; ++y)
        png_write_row(png, const_cast<png_bytep>(image.pixels.data() + y * stride));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return file;
}

// libpng's decoder, asked for the encoder's input layout back.
std::vector<std::uint8_t> libpngRead(const std::vector<std::uint8_t>& file, bool bgr, bool swap16, std::size_t stride) {
    struct Reader {
        const std::vector<std::uint8_t>* file;
        std::size_t at;
    } reader{&file, 0};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    std::vector<std::uint8_t> pixels;
    std::vector<png_bytep> rows;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        throw std::runtime_error("libpng read failed");
    }
    png_set_read_fn(png, &reader, [](png_structp p, png_bytep data, png_size_t size) {
        auto* r = static_cast<Reader*>(png_get_io_ptr(p));
        if (r->at + size > r->file->size()) png_error(p, "truncated");
        std::memcpy(data, r->file->data() + r->at, size);
        r->at += size;
    });
    png_read_info(png, info);
    if (bgr) png_set_bgr(png);
    if (swap16) png_set_swap(png);
    const png_uint_32 height = png_get_image_height(png, info);
    pixels.resize(stride * height);
    for (png_uint_32 y = 0; y < height; ++y) rows.push_back(pixels.data() + y * stride);
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return pixels;
}

TEST(PngRowCompressor, EncoderMatchesLibpngRowForRowAndDecodesWithIt) {
    struct Case {
        const char* name;
        const GUID* format;
        int bitDepth, colorType;
        bool bgr, swap16;
        BYTE filterOption;
        int libpngFilters;
        UINT width, height;
    };
    const Case cases[] = {
        {"bgr24, many chunks", &GUID_WICPixelFormat24bppBGR, 8, PNG_COLOR_TYPE_RGB, true, false,
         WICPngFilterUnspecified, 0, 1200, 900},
        {"bgra32", &GUID_WICPixelFormat32bppBGRA, 8, PNG_COLOR_TYPE_RGBA, true, false, WICPngFilterAdaptive,
         PNG_ALL_FILTERS, 700, 500},
        {"rgba64", &GUID_WICPixelFormat64bppRGBA, 16, PNG_COLOR_TYPE_RGBA, false, true, WICPngFilterUnspecified, 0, 400,
         300},
        {"gray8, Paeth", &GUID_WICPixelFormat8bppGray, 8, PNG_COLOR_TYPE_GRAY, false, false, WICPngFilterPaeth,
         PNG_FILTER_PAETH, 1500, 700},
        {"gray8, Sub", &GUID_WICPixelFormat8bppGray, 8, PNG_COLOR_TYPE_GRAY, false, false, WICPngFilterSub,
         PNG_FILTER_SUB, 1500, 700},
        {"indexed4", &GUID_WICPixelFormat4bppIndexed, 4, PNG_COLOR_TYPE_PALETTE, false, false, WICPngFilterUnspecified,
         0, 2001, 600},
        {"gray16, one row", &GUID_WICPixelFormat16bppGray, 16, PNG_COLOR_TYPE_GRAY, false, true,
         WICPngFilterUnspecified, 0, 3000, 1},
        {"bgr24, one column", &GUID_WICPixelFormat24bppBGR, 8, PNG_COLOR_TYPE_RGB, true, false, WICPngFilterUnspecified,
         0, 1, 3000},
    };
    for (const Case& k : cases) {
        Image image{k.width, k.height, *k.format, {}, {}};
        const std::size_t stride = rowBytes(k.width, *k.format);
        image.pixels = photoLike(stride, k.height, k.width);
        // Bits past the last pixel are not the image's: libpng's reader leaves them out.
        if (const unsigned spare = unsigned(stride * 8 - std::size_t{k.width} * k.bitDepth); spare && k.bitDepth < 8)
            for (std::size_t y = 0; y < k.height; ++y)
                image.pixels[y * stride + stride - 1] &= std::uint8_t(0xFF << spare);
        if (k.colorType == PNG_COLOR_TYPE_PALETTE) image.palette.assign(std::size_t{1} << k.bitDepth, 0xFF010203u);
        const auto ours = encode(GUID_ContainerFormatPng, image, [&](IPropertyBag2* bag) {
            writeOption(bag, u"FilterOption", VT_UI1, k.filterOption);
        });
        const auto theirs = libpngWrite(image, k.bitDepth, k.colorType, k.libpngFilters, k.bgr, k.swap16);

        const PngFile parsed = parse(ours);
        EXPECT_TRUE(parsed.crcsGood) << k.name;
        const std::size_t filteredSize = (stride + 1) * k.height;
        // One IDAT a chunk: past a megabyte there are several on any number of cores.
        if (filteredSize > (1u << 20)) {
            EXPECT_GT(parsed.idatChunks, 1u) << k.name;
        }
        const long at =
            firstDifference(inflateAll(parsed.idat, filteredSize), inflateAll(parse(theirs).idat, filteredSize));
        EXPECT_EQ(at, -1) << k.name << ": row " << at / long(stride + 1);
        EXPECT_EQ(firstDifference(libpngRead(ours, k.bgr, k.swap16, stride), image.pixels), -1) << k.name;
        EXPECT_LT(double(ours.size()), double(theirs.size()) * 1.005 + 64) << k.name;
    }
}

}  // namespace
