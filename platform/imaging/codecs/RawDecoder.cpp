/*
 * Develops camera raw files with libraw. Opening takes the identity, sizes and camera rotation
 * from the whole file and publishes one RGB48 frame without decoding pixels. Decoding and previews
 * start a fresh LibRaw through openRaw on the same bytes, so no reader state passes between calls,
 * and m_bytes has to stay valid as long as the decoder is used. An embedded JPEG goes on to
 * JpegDecoder and an embedded bitmap to BitmapDecoder, while libraw's error codes become a Status
 * through rawStatus.
 */
#include "platform/imaging/codecs/RawDecoder.h"

#include <cstring>
#include <new>
#include <string>

#include <libraw/libraw.h>

#include "platform/imaging/codecs/BitmapDecoder.h"
#include "platform/imaging/codecs/JpegDecoder.h"
#include "platform/imaging/codecs/Limits.h"
#include "platform/imaging/codecs/MemoryByteSource.h"
#include "platform/imaging/codecs/RawFacts.h"
#include "platform/imaging/codecs/WholeFile.h"

namespace imaging::codecs {
namespace {

// Images from dcraw_make_mem_image and dcraw_make_mem_thumb are libraw's allocations and have to
// go back through its own release function, not delete.
struct ImageDeleter {
    void operator()(libraw_processed_image_t* i) const { LibRaw::dcraw_clear_mem(i); }
};
using ProcessedImage = std::unique_ptr<libraw_processed_image_t, ImageDeleter>;

// corrupt is the code for errors with no closer match, so the caller picks it by stage: a bad
// header while opening, bad stream data while decoding.
Status rawStatus(int err, HRESULT corrupt) {
    HRESULT code = corrupt;
    if (err == LIBRAW_UNSUFFICIENT_MEMORY || err == LIBRAW_MEMPOOL_OVERFLOW) code = E_OUTOFMEMORY;
    if (err == LIBRAW_TOO_BIG) code = WINCODEC_ERR_IMAGESIZEOUTOFRANGE;
    if (err == LIBRAW_IO_ERROR) code = WINCODEC_ERR_STREAMREAD;
    if (err == LIBRAW_FILE_UNSUPPORTED) code = WINCODEC_ERR_UNKNOWNIMAGEFORMAT;
    if (err == LIBRAW_NO_THUMBNAIL || err == LIBRAW_REQUEST_FOR_NONEXISTENT_IMAGE) code = WINCODEC_ERR_CODECNOTHUMBNAIL;
    return {code, std::string("raw: ") + libraw_strerror(err)};
}

// dcraw's flip bits (1 mirror columns, 2 mirror rows, 4 transpose) as an EXIF orientation.
std::uint16_t exifOrientation(int flip) {
    // Indexed by the flip bits: 5 (transpose and mirror columns) gives 8, and 3 (both mirrors)
    // gives 3, a half turn. A value outside 0 to 7 counts as upright.
    static constexpr std::uint16_t kExif[8] = {1, 2, 4, 3, 5, 8, 6, 7};
    return flip >= 0 && flip < 8 ? kExif[flip] : 1;
}

Result<std::unique_ptr<LibRaw>> openRaw(std::span<const std::uint8_t> bytes) {
    std::unique_ptr<LibRaw> raw(new (std::nothrow) LibRaw(LIBRAW_OPTIONS_NONE));
    if (!raw) return Status{E_OUTOFMEMORY, "raw: cannot create the reader"};
    libraw_output_params_t& p = raw->imgdata.params;
    // Turns off libraw's own rotation, so the developed rows match the unrotated size that
    // readHeader reports.
    p.user_flip = 0;
    p.output_bps = 16;
    p.use_camera_wb = 1;
    // Otherwise libraw brightens the result from the image's own histogram, and pixel values would
    // depend on the scene.
    p.no_auto_bright = 1;
    // Eight bytes for each permitted pixel, in units of 2^20 bytes: a limit of 2^27 pixels would
    // come to 1024.
    p.max_raw_memory_mb = static_cast<unsigned>((Limits::maxPixels * 8) >> 20);
    // libraw reads the buffer only, whatever its pointer's constness.
    if (const int err = raw->open_buffer(const_cast<std::uint8_t*>(bytes.data()), bytes.size());
        err != LIBRAW_SUCCESS) {
        return rawStatus(err, WINCODEC_ERR_BADHEADER);
    }
    const libraw_image_sizes_t& s = raw->imgdata.sizes;
    // Opening has parsed metadata only, so an oversized sensor is refused here before unpack
    // allocates memory for it.
    CODEC_RETURN_IF_FAILED(Limits::checkImageSize(s.raw_width, s.raw_height));
    return raw;
}

// libraw allocates a preview by its descriptor before reading it: a JPEG by its stored length,
// a bitmap (or one it develops from raw data) by its size. Neither may claim more than the file
// holds: such data is stored at no less than a bit a pixel, whether uncompressed or
// lossless-JPEG-coded.
Status checkPreview(const libraw_thumbnail_t& t, std::uint64_t fileSize) {
    if (t.tlength > fileSize) return {WINCODEC_ERR_STREAMREAD, "raw: the preview runs past the end of the file"};
    if (t.tformat == LIBRAW_THUMBNAIL_JPEG || t.twidth == 0 || t.theight == 0) return Status::ok();
    CODEC_RETURN_IF_FAILED(Limits::checkImageSize(t.twidth, t.theight));
    // A 160 x 120 bitmap has 19200 pixels: 57600 bytes once developed, and at a bit a pixel no
    // fewer than 2400 stored.
    const std::uint64_t pixels = std::uint64_t{t.twidth} * t.theight;
    return Limits::checkStoredSize(pixels * 3, pixels / 8, fileSize);
}

}  // namespace

bool RawDecoder::sniff(std::span<const std::uint8_t> head) {
    // Sixteen bytes cover the comparisons below, the furthest of which ends at byte 15.
    if (head.size() < 16) return false;
    const std::uint8_t* p = head.data();
    return std::memcmp(p, "FUJIFILMCCD-RAW", 15) == 0 ||                               // RAF
           std::memcmp(p + 6, "HEAPCCDR", 8) == 0 ||                                   // CRW
           std::memcmp(p, "IIRO", 4) == 0 || std::memcmp(p, "IIRS", 4) == 0 ||         // ORF
           std::memcmp(p, "IIU\0", 4) == 0 ||                                          // RW2
           (std::memcmp(p, "II*\0", 4) == 0 && std::memcmp(p + 8, "CR\x02", 3) == 0);  // CR2
}

Result<std::unique_ptr<Decoder>> RawDecoder::open(std::shared_ptr<ByteSource> source) {
    std::unique_ptr<RawDecoder> decoder(new RawDecoder(std::move(source)));
    CODEC_RETURN_IF_FAILED(decoder->readHeader());
    return std::unique_ptr<Decoder>(std::move(decoder));
}

Status RawDecoder::readHeader() {
    auto bytes = wholeFile(source(), m_storage);
    if (!bytes.isOk()) return bytes.status();
    // Kept because decodeNative and preview open the file again from these bytes.
    m_bytes = bytes.value();
    auto opened = openRaw(m_bytes);
    if (!opened.isOk()) return opened.status();
    LibRaw& raw = *opened.value();
    RawFacts r;
    r.dng = raw.imgdata.idata.dng_version != 0;
    r.make = raw.imgdata.idata.make;
    r.model = raw.imgdata.idata.model;
    r.sensorWidth = raw.imgdata.sizes.raw_width;
    r.sensorHeight = raw.imgdata.sizes.raw_height;
    // Has to be read before adjust_sizes_info_only, which replaces the camera's flip with
    // user_flip, set to 0 in openRaw.
    r.orientation = exifOrientation(raw.imgdata.sizes.flip);
    r.isoSpeed = raw.imgdata.other.iso_speed;
    r.hasPreview = r.hasThumbnail = raw.imgdata.thumbnail.tlength > 0;
    // Works out iwidth and iheight as the developed image will have them, without unpacking the
    // sensor data.
    if (const int err = raw.adjust_sizes_info_only(); err != LIBRAW_SUCCESS)
        return rawStatus(err, WINCODEC_ERR_BADHEADER);
    FrameFacts f;
    f.width = raw.imgdata.sizes.iwidth;
    f.height = raw.imgdata.sizes.iheight;
    CODEC_RETURN_IF_FAILED(Limits::checkImageSize(f.width, f.height));
    f.layout = PixelLayout::RGB48;
    f.details = std::move(r);
    m_frames.push_back(std::move(f));
    // Read back from the frame because r was moved into it above.
    m_container.codec = std::get<RawFacts>(m_frames[0].details).dng ? CodecKind::Adng : CodecKind::Raw;
    m_container.frameCount = 1;
    return Status::ok();
}

Status RawDecoder::decodeNative(std::uint32_t, std::uint8_t* dst, std::size_t stride) {
    auto opened = openRaw(m_bytes);
    if (!opened.isOk()) return opened.status();
    LibRaw& raw = *opened.value();
    if (const int err = raw.unpack(); err != LIBRAW_SUCCESS) return rawStatus(err, WINCODEC_ERR_BADSTREAMDATA);
    if (const int err = raw.dcraw_process(); err != LIBRAW_SUCCESS) return rawStatus(err, WINCODEC_ERR_BADSTREAMDATA);
    int err = LIBRAW_SUCCESS;
    ProcessedImage image(raw.dcraw_make_mem_image(&err));
    if (!image) return rawStatus(err, WINCODEC_ERR_BADSTREAMDATA);
    const FrameFacts& f = m_frames[0];
    // The caller sized dst from the header's width, height and layout, so the developed image has
    // to agree in all of them before rows are copied.
    if (image->type != LIBRAW_IMAGE_BITMAP || image->colors != 3 || image->bits != 16 || image->width != f.width ||
        image->height != f.height) {
        return {WINCODEC_ERR_BADSTREAMDATA, "raw: the developed image does not match its header"};
    }
    // Three 16-bit channels make 6 bytes a pixel, so 4000 pixels take 24000 bytes. libraw's rows
    // are packed, while the destination's are stride apart.
    const std::size_t row = std::size_t(f.width) * 6;
    for (std::uint32_t y = 0; y < f.height; ++y) std::memcpy(dst + y * stride, image->data + y * row, row);
    return Status::ok();
}

Result<std::unique_ptr<Decoder>> RawDecoder::preview() {
    auto opened = openRaw(m_bytes);
    if (!opened.isOk()) return opened.status();
    LibRaw& raw = *opened.value();
    if (raw.imgdata.thumbnail.tlength == 0) return noEmbeddedImage("preview");
    // Has to come before unpack_thumb, which allocates by the sizes the descriptor claims.
    CODEC_RETURN_IF_FAILED(checkPreview(raw.imgdata.thumbnail, m_bytes.size()));
    if (const int err = raw.unpack_thumb(); err != LIBRAW_SUCCESS) return rawStatus(err, WINCODEC_ERR_BADSTREAMDATA);
    int err = LIBRAW_SUCCESS;
    ProcessedImage image(raw.dcraw_make_mem_thumb(&err));
    if (!image) return rawStatus(err, WINCODEC_ERR_BADSTREAMDATA);
    if (image->type == LIBRAW_IMAGE_JPEG) {
        // Copied because image frees libraw's buffer on return, while the JPEG decoder goes on
        // reading from its source.
        std::vector<std::uint8_t> jpeg(image->data, image->data + image->data_size);
        return JpegDecoder::open(std::make_shared<MemoryByteSource>(std::move(jpeg)));
    }
    if (image->colors != 3 || image->bits != 8) return noEmbeddedImage("preview in a known layout");
    FrameFacts f;
    f.width = image->width;
    f.height = image->height;
    CODEC_RETURN_IF_FAILED(Limits::checkImageSize(f.width, f.height));
    f.layout = PixelLayout::RGB24;
    const std::size_t stride = std::size_t(f.width) * 3;
    // Compared in 64 bits against what libraw delivered, so the copy below cannot run past the end
    // of its buffer.
    if (std::uint64_t{stride} * f.height > image->data_size)
        return Status{WINCODEC_ERR_BADSTREAMDATA, "raw: short preview"};
    std::vector<std::uint8_t> pixels(image->data, image->data + stride * f.height);
    return BitmapDecoder::make(m_container.codec, std::move(f), std::move(pixels), stride);
}

Result<std::unique_ptr<Decoder>> RawDecoder::frameThumbnail(std::uint32_t frame) {
    // Asked only to refuse a frame number that does not exist; the file has a single embedded
    // image to offer.
    if (auto f = this->frame(frame); !f.isOk()) return f.status();
    return preview();
}

}  // namespace imaging::codecs
