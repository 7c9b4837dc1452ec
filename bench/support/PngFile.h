#pragma once
// RGB (or BGR) rows as a PNG file written by libpng itself: the reference the benchmarks hold
// the imaging encoder and decoder to.
#include <cstdint>
#include <stdexcept>
#include <vector>

#include <png.h>

namespace bench_support {

// level -1 keeps libpng's default compression level.
inline std::vector<std::uint8_t> EncodePngWithLibpng(const std::uint8_t* rgb, std::uint32_t width, std::uint32_t height, bool bgr,
                                                     int level = -1) {
    std::vector<std::uint8_t> file;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        throw std::runtime_error("PNG encoding failed");
    }
    png_set_write_fn(
        png, &file,
        [](png_structp p, png_bytep data, png_size_t length) {
            auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(p));
            out->insert(out->end(), data, data + length);
        },
        nullptr);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (level >= 0) png_set_compression_level(png, level);
    png_write_info(png, info);
    if (bgr) png_set_bgr(png);
    for (std::uint32_t y = 0; y < height; ++y) png_write_row(png, const_cast<png_bytep>(rgb + std::size_t{y} * width * 3));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return file;
}

}  // namespace bench_support
