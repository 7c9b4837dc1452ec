/*
 * Drives one libpng read session in steps: create, read the header, prepare conversions, read the
 * rows, destroy. The steps share a PngSession and run in that order, since libpng fixes its row
 * layout during the prepare step. Those before destroy set their own jump target, because one left
 * by a function that has returned is no longer valid to jump to.
 */
#include "platform/imaging/codecs/PngShim.h"

#include <cstring>

#include "platform/imaging/codecs/ByteSource.h"

namespace imaging::codecs {
namespace {

void onRead(png_structp png, png_bytep data, std::size_t length) {
    PngSession& s = *static_cast<PngSession*>(png_get_io_ptr(png));
    if (s.source->read(data, length) != length) {
        // Set before png_error, which jumps away and does not return; afterwards it tells data
        // that ended early from data that is corrupt.
        s.hitEnd = true;
        png_error(png, "unexpected end of data");
    }
}

}  // namespace

bool pngShimCreate(PngSession& s, ByteSource& source) {
    std::memset(&s, 0, sizeof s);
    s.source = &source;
    s.png = pngCreateReader(s.errors);
    if (!s.png) return false;
    if (setjmp(png_jmpbuf(s.png))) return false;
    s.info = png_create_info_struct(s.png);
    if (!s.info) return false;
    png_set_read_fn(s.png, &s, onRead);
    return true;
}

bool pngShimReadInfo(PngSession& s) {
    if (setjmp(png_jmpbuf(s.png))) return false;
    png_read_info(s.png, s.info);
    return true;
}

bool pngShimPrepare(PngSession& s, const PngTransforms& t, std::size_t& rowBytes) {
    if (setjmp(png_jmpbuf(s.png))) return false;
    if (t.expand) png_set_expand(s.png);
    if (t.scale16) png_set_scale_16(s.png);
    if (t.grayToRgb) png_set_gray_to_rgb(s.png);
    if (t.addAlpha) png_set_add_alpha(s.png, 0xFFFF, PNG_FILLER_AFTER);
    if (t.bgr) png_set_bgr(s.png);
    if (t.swap16) png_set_swap(s.png);
    png_set_interlace_handling(s.png);
    // Applies the requested transforms to info, so the row size has to be asked for after it.
    png_read_update_info(s.png, s.info);
    rowBytes = png_get_rowbytes(s.png, s.info);
    return true;
}

bool pngShimReadImage(PngSession& s, png_bytepp rows) {
    if (setjmp(png_jmpbuf(s.png))) return false;
    png_read_image(s.png, rows);
    return true;
}

void pngShimDestroy(PngSession& s) {
    if (s.png) png_destroy_read_struct(&s.png, s.info ? &s.info : nullptr, nullptr);
    s.png = nullptr;
    s.info = nullptr;
}

}  // namespace imaging::codecs
