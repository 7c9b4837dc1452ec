#include "platform/imaging/encoders/PngWriteShim.h"

#include <cstring>

#include "platform/imaging/encoders/StreamSink.h"

namespace imaging::encoders {
namespace {

void onWrite(png_structp png, png_bytep data, std::size_t length) {
    PngWriteSession& s = *static_cast<PngWriteSession*>(png_get_io_ptr(png));
    if (!s.sink->write(data, length)) {
        s.sinkFailed = true;
        png_error(png, "stream write failed");
    }
}

void onFlush(png_structp) {}

}  // namespace

bool pngWriteCreate(PngWriteSession& s, StreamSink& sink) {
    std::memset(&s, 0, sizeof s);
    s.sink = &sink;
    s.png = codecs::pngCreateWriter(s.errors);
    if (!s.png) return false;
    if (setjmp(png_jmpbuf(s.png))) return false;
    s.info = png_create_info_struct(s.png);
    if (!s.info) return false;
    png_set_write_fn(s.png, &s, onWrite, onFlush);
    // A profile libpng finds odd is dropped with a warning rather than failing the image.
    png_set_benign_errors(s.png, 1);
    return true;
}

bool pngWriteHeader(PngWriteSession& s, const PngHeader& h) {
    if (setjmp(png_jmpbuf(s.png))) return false;
    png_set_IHDR(s.png, s.info, h.width, h.height, h.bitDepth, h.colorType,
                 h.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (h.paletteCount > 0) png_set_PLTE(s.png, s.info, h.palette, h.paletteCount);
    if (h.alphaCount > 0) png_set_tRNS(s.png, s.info, h.alpha, h.alphaCount, nullptr);
    if (h.iccSize > 0) {
        png_set_iCCP(s.png, s.info, "ICC Profile", PNG_COMPRESSION_TYPE_BASE, h.icc, h.iccSize);
    } else if (h.srgb) {
        png_set_sRGB(s.png, s.info, PNG_sRGB_INTENT_PERCEPTUAL);
    } else if (h.srgbIntent >= 0) {
        png_set_sRGB(s.png, s.info, h.srgbIntent);
    }
    if (h.gamma > 0) png_set_gAMA_fixed(s.png, s.info, static_cast<png_fixed_point>(h.gamma));
    if (h.chromaticities) {
        const png_uint_32* c = h.chromaticities;
        png_set_cHRM_fixed(s.png, s.info, c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7]);
    }
    png_set_pHYs(s.png, s.info, h.pixelsPerMeterX, h.pixelsPerMeterY, PNG_RESOLUTION_METER);
    if (h.filters) png_set_filter(s.png, PNG_FILTER_TYPE_BASE, h.filters);
    // zlib's level 4 is the last before its long match chains: on photographs it writes files as
    // small as the default level 6 in about a third of the time (24 MP: 4 s against 12 s).
    png_set_compression_level(s.png, 4);
    png_write_info(s.png, s.info);
    if (h.bgr) png_set_bgr(s.png);
    if (h.swap16) png_set_swap(s.png);
    if (h.interlaced) png_set_interlace_handling(s.png);
    return true;
}

bool pngWriteRows(PngWriteSession& s, png_bytepp rows, png_uint_32 count) {
    if (setjmp(png_jmpbuf(s.png))) return false;
    png_write_rows(s.png, rows, count);
    return true;
}

bool pngWriteImage(PngWriteSession& s, png_bytepp rows) {
    if (setjmp(png_jmpbuf(s.png))) return false;
    png_write_image(s.png, rows);
    return true;
}

bool pngWriteEnd(PngWriteSession& s) {
    if (setjmp(png_jmpbuf(s.png))) return false;
    png_write_end(s.png, s.info);
    return true;
}

bool pngWriteChunk(PngWriteSession& s, const char* name, const png_byte* data, std::size_t size) {
    if (setjmp(png_jmpbuf(s.png))) return false;
    png_write_chunk(s.png, reinterpret_cast<png_const_bytep>(name), data, size);
    return true;
}

void pngWriteDestroy(PngWriteSession& s) {
    if (s.png) png_destroy_write_struct(&s.png, s.info ? &s.info : nullptr);
    s.png = nullptr;
    s.info = nullptr;
}

}  // namespace imaging::encoders
