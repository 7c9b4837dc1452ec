/*
 * Turns tightly packed 8-bit RGB rows into compressed files held in byte vectors, and decodes such
 * files into buffers that the caller owns and must size. The functions share no state, so they can
 * be called in any order, and they report failure by throwing std::runtime_error. Encoding a TIFF
 * goes through a temporary file on disk, whereas decoding one reads straight from memory through a
 * small class of libtiff callbacks, so that disk access is no part of a measured decode.
 */
#pragma once
// WebP, HEIF and LZW TIFF files made from the benchmark's RGB rows by their own libraries, and
// each library's own decode to 32 bits a pixel (BGRA for libwebp; RGBA for libheif and libtiff,
// which write no other 32-bit order).
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include <libheif/heif.h>
#include <tiffio.h>
#include <webp/decode.h>
#include <webp/encode.h>

namespace bench_support {

inline std::vector<std::uint8_t> EncodeWebp(const std::vector<std::uint8_t>& rgb, std::uint32_t width, std::uint32_t height,
                                            float quality) {
    std::uint8_t* out = nullptr;
    // Allocates the output itself and returns 0 on failure. The bytes are copied into the vector
    // and then given back with WebPFree.
    const std::size_t size = WebPEncodeRGB(rgb.data(), int(width), int(height), int(width * 3), quality, &out);
    if (size == 0) throw std::runtime_error("WebP encoding failed");
    std::vector<std::uint8_t> file(out, out + size);
    WebPFree(out);
    return file;
}

inline void DecodeWebpToBgra(const std::vector<std::uint8_t>& file, std::uint8_t* dst, std::size_t stride, std::uint32_t height) {
    // The third and fourth arguments bound the write: libwebp fails when the buffer is too small
    // for the image. For 6000 x 4000 with a stride of 24,000 that is 96,000,000 bytes.
    if (!WebPDecodeBGRAInto(file.data(), file.size(), dst, stride * height, int(stride))) throw std::runtime_error("WebP decoding failed");
}

inline void CheckHeif(heif_error e, const char* what) {
    if (e.code != heif_error_Ok) throw std::runtime_error(std::string(what) + ": " + e.message);
}

// Write callback for libheif. It appends, so the output is right however many pieces it comes in,
// and it must return heif_error_Ok for the write to go on.
inline heif_error AppendHeif(heif_context*, const void* data, std::size_t size, void* userdata) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(userdata);
    out->insert(out->end(), static_cast<const std::uint8_t*>(data), static_cast<const std::uint8_t*>(data) + size);
    return {heif_error_Ok, heif_suberror_Unspecified, "ok"};
}

// HEVC at the given quality; x265's fastest preset keeps the set-up short.
inline std::vector<std::uint8_t> EncodeHeif(const std::vector<std::uint8_t>& rgb, std::uint32_t width, std::uint32_t height,
                                            int quality) {
    heif_image* image = nullptr;
    CheckHeif(heif_image_create(int(width), int(height), heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image), "heif_image_create");
    // Interleaved RGB has one plane for all three channels; 8 is the bit depth of a channel.
    CheckHeif(heif_image_add_plane(image, heif_channel_interleaved, int(width), int(height), 8), "heif_image_add_plane");
    int stride = 0;
    std::uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
    // The plane's stride may be wider than width * 3, so rows are copied one at a time, each side
    // with its own stride.
    for (std::uint32_t y = 0; y < height; ++y) std::memcpy(plane + std::size_t(y) * stride, rgb.data() + std::size_t(y) * width * 3, width * 3);
    heif_context* context = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    CheckHeif(heif_context_get_encoder_for_format(context, heif_compression_HEVC, &encoder), "no HEVC encoder");
    heif_encoder_set_lossy_quality(encoder, quality);
    heif_encoder_set_parameter(encoder, "preset", "ultrafast");
    CheckHeif(heif_context_encode_image(context, image, encoder, nullptr, nullptr), "heif_context_encode_image");
    std::vector<std::uint8_t> file;
    // 1 is the version of the writer structure, the one that has just the write function.
    heif_writer writer{1, AppendHeif};
    CheckHeif(heif_context_write(context, &writer, &file), "heif_context_write");
    heif_encoder_release(encoder);
    heif_image_release(image);
    heif_context_free(context);
    return file;
}

// libheif decodes into an image of its own; its rows are copied out.
inline void DecodeHeifToRgba(const std::vector<std::uint8_t>& file, std::uint8_t* dst, std::size_t stride) {
    heif_context* context = heif_context_alloc();
    // The context keeps pointing into file, which must stay unchanged until heif_context_free
    // below.
    CheckHeif(heif_context_read_from_memory_without_copy(context, file.data(), file.size(), nullptr), "heif_context_read");
    heif_image_handle* handle = nullptr;
    CheckHeif(heif_context_get_primary_image_handle(context, &handle), "primary image");
    heif_image* image = nullptr;
    CheckHeif(heif_decode_image(handle, &image, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, nullptr), "heif_decode_image");
    int planeStride = 0;
    const std::uint8_t* plane = heif_image_get_plane_readonly(image, heif_channel_interleaved, &planeStride);
    // The size comes from the decoded image, not from the caller: dst needs height rows, and
    // stride must be at least width * 4.
    const int width = heif_image_get_width(image, heif_channel_interleaved), height = heif_image_get_height(image, heif_channel_interleaved);
    for (int y = 0; y < height; ++y) std::memcpy(dst + std::size_t(y) * stride, plane + std::size_t(y) * planeStride, std::size_t(width) * 4);
    heif_image_release(image);
    heif_image_handle_release(handle);
    heif_context_free(context);
}

// A read-only libtiff handle over bytes in memory.
class TiffInMemory {
public:
    explicit TiffInMemory(const std::vector<std::uint8_t>& file) : m_file(file) {
        // Passes this as the handle that the callbacks get back, so the object must not be copied
        // or change address. libtiff calls them during the open already, when m_file and m_offset
        // are set. The m in the mode turns off memory mapping, so the two mapping callbacks can be
        // null.
        m_tiff = TIFFClientOpen("memory", "rm", this, read, write, seek, close, size, nullptr, nullptr);
        if (!m_tiff) throw std::runtime_error("TIFFClientOpen failed");
    }
    ~TiffInMemory() { TIFFClose(m_tiff); }
    TiffInMemory(const TiffInMemory&) = delete;
    TiffInMemory& operator=(const TiffInMemory&) = delete;
    TIFF* get() const { return m_tiff; }

private:
    static tsize_t read(thandle_t h, tdata_t buffer, tsize_t n) {
        auto* self = static_cast<TiffInMemory*>(h);
        // A seek may go past the end, and the inner min then keeps the subtraction from wrapping.
        // With 100 bytes, offset 90 and n = 20 give 10; offset 130 gives 0.
        const std::size_t count = std::min<std::size_t>(std::size_t(n), self->m_file.size() - std::min(self->m_offset, self->m_file.size()));
        std::memcpy(buffer, self->m_file.data() + self->m_offset, count);
        self->m_offset += count;
        return tsize_t(count);
    }
    static tsize_t write(thandle_t, tdata_t, tsize_t) { return 0; }
    static toff_t seek(thandle_t h, toff_t offset, int whence) {
        auto* self = static_cast<TiffInMemory*>(h);
        // Any other whence counts from the start. The offset type is unsigned, so a step back
        // wraps round and still adds up: 100 plus -4 gives 96.
        const std::uint64_t base = whence == SEEK_CUR ? self->m_offset : whence == SEEK_END ? self->m_file.size() : 0;
        self->m_offset = std::size_t(base + offset);
        return self->m_offset;
    }
    // Nothing to release, since the bytes belong to the caller.
    static int close(thandle_t) { return 0; }
    static toff_t size(thandle_t h) { return static_cast<TiffInMemory*>(h)->m_file.size(); }

    // A reference, so the vector must outlive this object.
    const std::vector<std::uint8_t>& m_file;
    std::size_t m_offset = 0;
    TIFF* m_tiff = nullptr;
};

// Contiguous 8-bit RGB in LZW strips of libtiff's default size, as tiffcp and ImageMagick write.
inline std::vector<std::uint8_t> EncodeTiffLzw(const std::vector<std::uint8_t>& rgb, std::uint32_t width, std::uint32_t height) {
    // A writable array, because mkstemp replaces the X's with the name it picks.
    char path[] = "/tmp/decode_bench_XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) throw std::runtime_error("mkstemp failed");
    TIFF* tif = TIFFFdOpen(fd, path, "w");
    if (!tif) throw std::runtime_error("TIFFFdOpen failed");
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    // Set after the width, samples and bits, since the default is worked out from the bytes in a
    // row.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
    // Rows go in order from the top, as compressed strips have to be written in sequence. The cast
    // is needed because libtiff's parameter is not const.
    for (std::uint32_t y = 0; y < height; ++y)
        if (TIFFWriteScanline(tif, const_cast<std::uint8_t*>(rgb.data() + std::size_t(y) * width * 3), y, 0) < 0)
            throw std::runtime_error("TIFFWriteScanline failed");
    // Flushes the last strip, writes the directory and closes fd, so the file can be read back
    // only after this.
    TIFFClose(tif);
    std::vector<std::uint8_t> file;
    if (FILE* in = std::fopen(path, "rb")) {
        std::uint8_t chunk[1 << 16];
        for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, in)) > 0;) file.insert(file.end(), chunk, chunk + n);
        std::fclose(in);
    }
    unlink(path);
    // Tested after the unlink, so the temporary file is gone in either case. Empty also covers a
    // failed reopening.
    if (file.empty()) throw std::runtime_error("TIFF encoding failed");
    return file;
}

// libtiff's own 32-bit reader, rows top down; dst must hold width x height packed words.
inline void DecodeTiffToRgba(const std::vector<std::uint8_t>& file, std::uint8_t* dst, std::uint32_t width, std::uint32_t height) {
    TiffInMemory tif(file);
    // Each word has red in its lowest byte, hence R, G, B, A in memory on a little-endian machine.
    // The final 0 tells libtiff not to stop at the first read error.
    if (!TIFFReadRGBAImageOriented(tif.get(), width, height, reinterpret_cast<std::uint32_t*>(dst), ORIENTATION_TOPLEFT, 0))
        throw std::runtime_error("TIFFReadRGBAImageOriented failed");
}

// The decode floor: every strip decoded to its stored RGB, nothing converted.
inline void DecodeTiffStrips(const std::vector<std::uint8_t>& file, std::uint8_t* dst) {
    TiffInMemory tif(file);
    const tstrip_t strips = TIFFNumberOfStrips(tif.get());
    const tmsize_t stripSize = TIFFStripSize(tif.get());
    std::uint8_t* out = dst;
    for (tstrip_t s = 0; s < strips; ++s) {
        // Returns the bytes decoded, and out advances by that many, so the rows stay contiguous
        // even when the last strip is shorter: ten rows at four a strip come as 4, 4 and 2. dst
        // must hold width * height * 3 bytes.
        const tmsize_t n = TIFFReadEncodedStrip(tif.get(), s, out, stripSize);
        if (n < 0) throw std::runtime_error("TIFFReadEncodedStrip failed");
        out += n;
    }
}

}  // namespace bench_support
