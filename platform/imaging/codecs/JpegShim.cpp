/*
 * Drives libjpeg through one JpegSession: create, read the header, start scaled or raw, read rows
 * the matching way, then destroy. Bytes come straight from the source's memory where it has them,
 * otherwise through callbacks that refill the session's buffer. The steps before destroy set their
 * own jump target, because a target dies with the function that set it; an error lands there and
 * the step returns false. The callbacks reach the session through client_data and leave the first
 * warning and the reason for stopping in it.
 */
#include "platform/imaging/codecs/JpegShim.h"

#include <cstring>

#include <jerror.h>

#include "platform/imaging/codecs/ByteSource.h"

namespace imaging::codecs {
namespace {

// Progressive files with thousands of tiny scans are a known way to make decoding crawl.
constexpr int kMaxScans = 1000;

JpegSession& sessionOf(j_common_ptr cinfo) { return *static_cast<JpegSession*>(cinfo->client_data); }

// Warnings only: the first one's text is kept.
void onMessage(j_common_ptr cinfo, int level) {
    if (level >= 0) return;
    JpegSession& s = sessionOf(cinfo);
    if (s.errors.message[0] == 0) cinfo->err->format_message(cinfo, s.errors.message);
    // A short file fails whatever follows, so it stops here: otherwise libjpeg fills the rest of a
    // huge frame from nothing (an arithmetic-coded scan can be tiny for any size, so its size tells
    // nothing).
    if (cinfo->err->msg_code == JWRN_JPEG_EOF) {
        s.hitEnd = true;
        std::longjmp(s.errors.jump, 1);
    }
}

void onProgress(j_common_ptr cinfo) {
    auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
    // Scan 1000 still passes and scan 1001 stops the decode; the flag is set first so that the
    // caller can tell this failure from others.
    if (d->input_scan_number > kMaxScans) {
        sessionOf(cinfo).tooManyScans = true;
        char message[32];
        std::snprintf(message, sizeof message, "more than %d scans", kMaxScans);
        jpegFail(cinfo, message);
    }
}

void initSource(j_decompress_ptr) {}
void termSource(j_decompress_ptr) {}

const JOCTET kFakeEnd[2] = {0xFF, JPEG_EOI};

// Never returns FALSE, so libjpeg never suspends, and the loop in skipInput can count on fresh
// bytes after each call.
boolean fillInput(j_decompress_ptr cinfo) {
    JpegSession& s = sessionOf(reinterpret_cast<j_common_ptr>(cinfo));
    const std::size_t n = s.source->read(s.buffer, s.bufferSize);
    if (n == 0) {
        // As libjpeg's own sources do: end the image cleanly and let the warning mark the loss.
        WARNMS(cinfo, JWRN_JPEG_EOF);
        s.sourceMgr.next_input_byte = kFakeEnd;
        s.sourceMgr.bytes_in_buffer = 2;
        return TRUE;
    }
    s.sourceMgr.next_input_byte = s.buffer;
    s.sourceMgr.bytes_in_buffer = n;
    return TRUE;
}

// Skips across refills: with 500 bytes buffered, a skip of 700 drops those, refills and steps 200
// into the new data. A count of zero or less changes nothing.
void skipInput(j_decompress_ptr cinfo, long count) {
    jpeg_source_mgr& src = *cinfo->src;
    while (count > static_cast<long>(src.bytes_in_buffer)) {
        count -= static_cast<long>(src.bytes_in_buffer);
        fillInput(cinfo);
    }
    if (count > 0) {
        src.next_input_byte += count;
        src.bytes_in_buffer -= static_cast<std::size_t>(count);
    }
}

}  // namespace

bool jpegShimCreate(JpegSession& s, ByteSource& source, std::uint8_t* buffer, std::size_t bufferSize) {
    // Empties the message, flags and source counts that the callbacks test; a session still
    // holding a decompressor must be destroyed before it comes here.
    std::memset(&s, 0, sizeof s);
    s.source = &source;
    s.buffer = buffer;
    s.bufferSize = bufferSize;
    // The error manager and client_data go in before creation, which can already report errors and
    // keeps these two fields while clearing the rest; progress and src must therefore wait until
    // after it.
    s.cinfo.err = jpegErrors(s.errors, onMessage);
    s.cinfo.client_data = &s;
    if (setjmp(s.errors.jump)) return false;
    jpeg_create_decompress(&s.cinfo);
    s.created = true;
    s.progress.progress_monitor = onProgress;
    s.cinfo.progress = &s.progress;
    const std::span<const std::uint8_t> bytes = source.contiguous();
    if (!bytes.empty()) {
        jpeg_mem_src(&s.cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
    } else {
        // The zeroed byte count makes libjpeg call fillInput for its first byte, so initSource has
        // nothing to do.
        s.sourceMgr.init_source = initSource;
        s.sourceMgr.fill_input_buffer = fillInput;
        s.sourceMgr.skip_input_data = skipInput;
        s.sourceMgr.resync_to_restart = jpeg_resync_to_restart;
        s.sourceMgr.term_source = termSource;
        s.cinfo.src = &s.sourceMgr;
    }
    return true;
}

bool jpegShimReadHeader(JpegSession& s) {
    if (setjmp(s.errors.jump)) return false;
    // Markers are kept only if asked for before the header is read; 0xFFFF covers the longest
    // segment a 16-bit length can describe.
    jpeg_save_markers(&s.cinfo, JPEG_APP0 + 1, 0xFFFF);
    jpeg_save_markers(&s.cinfo, JPEG_APP0 + 2, 0xFFFF);
    jpeg_save_markers(&s.cinfo, JPEG_APP0 + 13, 0xFFFF);
    jpeg_save_markers(&s.cinfo, JPEG_COM, 0xFFFF);
    jpeg_read_header(&s.cinfo, TRUE);
    return true;
}

bool jpegShimStart(JpegSession& s, J_COLOR_SPACE outSpace, unsigned divisor) {
    if (setjmp(s.errors.jump)) return false;
    s.cinfo.out_color_space = outSpace;
    s.cinfo.scale_num = 1;
    s.cinfo.scale_denom = divisor;
    // For a multi-scan file this call reads all the scans, so the scan limit can already trip
    // here.
    jpeg_start_decompress(&s.cinfo);
    return true;
}

bool jpegShimReadRows(JpegSession& s, std::uint8_t* dst, std::size_t stride) {
    if (setjmp(s.errors.jump)) return false;
    JSAMPROW rows[16];
    while (s.cinfo.output_scanline < s.cinfo.output_height) {
        const JDIMENSION first = s.cinfo.output_scanline;
        const JDIMENSION want = s.cinfo.output_height - first < 16 ? s.cinfo.output_height - first : 16;
        for (JDIMENSION i = 0; i < want; ++i) rows[i] = dst + (std::size_t(first) + i) * stride;
        // May return fewer rows than offered, so each pass starts again from output_scanline
        // rather than adding want.
        jpeg_read_scanlines(&s.cinfo, rows, want);
    }
    return true;
}

bool jpegShimStartRaw(JpegSession& s) {
    if (setjmp(s.errors.jump)) return false;
    s.cinfo.raw_data_out = TRUE;
    s.cinfo.scale_num = 1;
    s.cinfo.scale_denom = 1;
    jpeg_start_decompress(&s.cinfo);
    return true;
}

bool jpegShimReadRaw(JpegSession& s, std::uint8_t* const planes[3], const std::size_t strides[3]) {
    constexpr int kMaxRows = 2 * DCTSIZE;
    // Keeps the row pointers below within their 16 entries a component.
    if (s.cinfo.num_components != 3 || s.cinfo.max_v_samp_factor * DCTSIZE > kMaxRows) return false;
    if (setjmp(s.errors.jump)) return false;
    JSAMPROW rows[3][kMaxRows];
    JSAMPARRAY components[3] = {rows[0], rows[1], rows[2]};
    const JDIMENSION groupRows = JDIMENSION(s.cinfo.max_v_samp_factor) * DCTSIZE;
    while (s.cinfo.output_scanline < s.cinfo.output_height) {
        // For 4:2:0 a group is 16 output rows: at scanline 32, group 2 fills luma rows 32 to 47
        // and chroma rows 16 to 23. The last group is written whole even when the image ends
        // inside it.
        const std::size_t group = s.cinfo.output_scanline / groupRows;
        for (int ci = 0; ci < 3; ++ci) {
            const std::size_t count = std::size_t(s.cinfo.comp_info[ci].v_samp_factor) * DCTSIZE;
            for (std::size_t i = 0; i < count; ++i) rows[ci][i] = planes[ci] + (group * count + i) * strides[ci];
        }
        // Zero rows would leave output_scanline where it was and the loop would never end.
        if (jpeg_read_raw_data(&s.cinfo, components, groupRows) == 0) return false;
    }
    return true;
}

void jpegShimDestroy(JpegSession& s) {
    if (s.created) jpeg_destroy_decompress(&s.cinfo);
    s.created = false;
}

}  // namespace imaging::codecs
