// The platform's TRUE and FALSE come before libjpeg's macros of the same names.
#include "platform/runtime/wintypes.h"

#include "platform/imaging/encoders/JpegWriteShim.h"

#include <cstring>

namespace imaging::encoders {
namespace {

JpegWriteSession& sessionOf(j_common_ptr cinfo) { return *static_cast<JpegWriteSession*>(cinfo->client_data); }

void initDestination(j_compress_ptr cinfo) {
    JpegWriteSession& s = sessionOf(reinterpret_cast<j_common_ptr>(cinfo));
    s.dest.next_output_byte = s.buffer;
    s.dest.free_in_buffer = sizeof s.buffer;
}

void send(JpegWriteSession& s, std::size_t size) {
    // No exception may cross libjpeg's frames; a failed append unwinds as its errors do.
    bool grown = true;
    try {
        s.output->insert(s.output->end(), s.buffer, s.buffer + size);
    } catch (...) {
        grown = false;
    }
    if (!grown) {
        s.outOfMemory = true;
        codecs::jpegFail(reinterpret_cast<j_common_ptr>(&s.cinfo), "out of memory");
    }
}

boolean emptyBuffer(j_compress_ptr cinfo) {
    JpegWriteSession& s = sessionOf(reinterpret_cast<j_common_ptr>(cinfo));
    send(s, sizeof s.buffer);
    initDestination(cinfo);
    return TRUE;
}

void termDestination(j_compress_ptr cinfo) {
    JpegWriteSession& s = sessionOf(reinterpret_cast<j_common_ptr>(cinfo));
    send(s, sizeof s.buffer - s.dest.free_in_buffer);
}

}  // namespace

bool jpegWriteCreate(JpegWriteSession& s, std::vector<JOCTET>& output) {
    std::memset(&s, 0, sizeof s);
    s.output = &output;
    s.cinfo.err = codecs::jpegErrors(s.errors);
    s.cinfo.client_data = &s;
    if (setjmp(s.errors.jump)) return false;
    jpeg_create_compress(&s.cinfo);
    s.created = true;
    s.dest.init_destination = initDestination;
    s.dest.empty_output_buffer = emptyBuffer;
    s.dest.term_destination = termDestination;
    s.cinfo.dest = &s.dest;
    return true;
}

bool jpegWriteStart(JpegWriteSession& s, const JpegSettings& settings) {
    if (setjmp(s.errors.jump)) return false;
    jpeg_compress_struct& c = s.cinfo;
    c.image_width = settings.width;
    c.image_height = settings.height;
    c.input_components = settings.components;
    c.in_color_space = settings.inSpace;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, settings.quality, TRUE);
    c.restart_interval = settings.restartInterval;
    if (settings.lumaH && c.num_components == 3) {
        c.comp_info[0].h_samp_factor = settings.lumaH;
        c.comp_info[0].v_samp_factor = settings.lumaV;
    }
    c.write_JFIF_header = settings.jfif && (c.jpeg_color_space == JCS_YCbCr || c.jpeg_color_space == JCS_GRAYSCALE);
    c.density_unit = 1;
    c.X_density = settings.xDensity;
    c.Y_density = settings.yDensity;
    jpeg_start_compress(&c, TRUE);
    return true;
}

bool jpegWriteMarker(JpegWriteSession& s, int marker, const JOCTET* data, unsigned size) {
    if (setjmp(s.errors.jump)) return false;
    jpeg_write_marker(&s.cinfo, marker, data, size);
    return true;
}

bool jpegWriteRows(JpegWriteSession& s, JSAMPARRAY rows, JDIMENSION count) {
    if (setjmp(s.errors.jump)) return false;
    JDIMENSION done = 0;
    while (done < count) {
        const JDIMENSION n = jpeg_write_scanlines(&s.cinfo, rows + done, count - done);
        if (n == 0) break;
        done += n;
    }
    return true;
}

bool jpegWriteFinish(JpegWriteSession& s) {
    if (setjmp(s.errors.jump)) return false;
    jpeg_finish_compress(&s.cinfo);
    return true;
}

void jpegWriteDestroy(JpegWriteSession& s) {
    if (s.created) jpeg_destroy_compress(&s.cinfo);
    s.created = false;
}

}  // namespace imaging::encoders
