#pragma once
// A photograph-like test image made in memory: smooth colour gradients with a few broad waves and
// fine noise, close enough to a photograph for the entropy coders, and the same bytes every run.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

// jpeglib needs the size types first; the platform's headers, when present, come before this one
// because jpeglib defines TRUE and FALSE as macros.
#include <cstdio>
#include <jpeglib.h>

namespace bench_support {

// Interleaved RGB rows of width x height pixels.
inline std::vector<std::uint8_t> PhotoLikeRgb(std::uint32_t width, std::uint32_t height) {
    std::vector<std::uint8_t> rgb(std::size_t{width} * height * 3);
    std::uint32_t seed = 0x2545F491u;
    for (std::uint32_t y = 0; y < height; ++y) {
        const float fy = float(y) / float(height);
        std::uint8_t* row = rgb.data() + std::size_t{y} * width * 3;
        for (std::uint32_t x = 0; x < width; ++x) {
            const float fx = float(x) / float(width);
            seed ^= seed << 13, seed ^= seed >> 17, seed ^= seed << 5;
            const float noise = float(int(seed & 15) - 8);
            const float wave = 30.0f * std::sin(9.0f * fx + 4.0f * fy) * std::cos(5.0f * fy - 3.0f * fx);
            const float base[3] = {200.0f * fx + 30.0f, 170.0f * fy + 40.0f, 120.0f * (1.0f - fx * fy) + 60.0f};
            for (int c = 0; c < 3; ++c)
                row[3 * x + c] = std::uint8_t(std::clamp(base[c] + wave * (c == 1 ? -0.7f : 1.0f) + noise, 0.0f, 255.0f));
        }
    }
    return rgb;
}

// The RGB rows as a baseline JPEG file of the given quality.
inline std::vector<std::uint8_t> EncodeJpeg(const std::vector<std::uint8_t>& rgb, std::uint32_t width, std::uint32_t height,
                                            int quality) {
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = width;
    c.image_height = height;
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, quality, TRUE);
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < height) {
        JSAMPROW row = const_cast<JSAMPROW>(rgb.data() + std::size_t{c.next_scanline} * width * 3);
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    std::vector<std::uint8_t> file(out, out + size);
    jpeg_destroy_compress(&c);
    std::free(out);
    return file;
}

// libjpeg's own decode straight to BGRA rows of `stride` bytes, as fast as the library goes.
inline void DecodeJpegToBgra(const std::vector<std::uint8_t>& file, std::uint8_t* dst, std::size_t stride) {
    jpeg_decompress_struct d{};
    jpeg_error_mgr err{};
    d.err = jpeg_std_error(&err);
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, file.data(), static_cast<unsigned long>(file.size()));
    jpeg_read_header(&d, TRUE);
    d.out_color_space = JCS_EXT_BGRA;
    jpeg_start_decompress(&d);
    JSAMPROW rows[16];
    while (d.output_scanline < d.output_height) {
        const JDIMENSION n = std::min<JDIMENSION>(16, d.output_height - d.output_scanline);
        for (JDIMENSION i = 0; i < n; ++i) rows[i] = dst + (std::size_t{d.output_scanline} + i) * stride;
        jpeg_read_scanlines(&d, rows, n);
    }
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
}

}  // namespace bench_support
