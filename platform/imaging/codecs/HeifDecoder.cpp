/*
 * Decodes HEIF and AVIF files through libheif and presents their images as frames. Opening tests
 * the leading brand, indexes the item sizes, creates a libheif context over the bytes without
 * copying them, and then adds the primary image and the other top-level ones, gathering their
 * facts. Pixels are decoded later: decodeNative, decodeConverted and frameThumbnail fetch a new
 * handle for the item and pass it to decodeHandle, which copies or converts libheif's rows into
 * the destination. m_frames and m_items grow together and share one index. An item must pass the
 * size check before libheif is asked to decode it.
 */
#include "platform/imaging/codecs/HeifDecoder.h"

#include <cstring>
#include <new>
#include <string>

#include <libheif/heif.h>

#include "platform/imaging/codecs/BitmapDecoder.h"
#include "platform/imaging/codecs/Bytes.h"
#include "platform/imaging/codecs/FastRows.h"
#include "platform/imaging/codecs/HeifFacts.h"
#include "platform/imaging/codecs/Limits.h"
#include "platform/imaging/codecs/TiffDirectory.h"
#include "platform/imaging/codecs/WholeFile.h"

namespace imaging::codecs {
namespace {

// Upper bound on the top-level images a file may declare; readHeader refuses a larger count before
// it allocates the ID list.
constexpr int kMaxTopLevelImages = 1024;

// Lets a unique_ptr release the handle on every return path, so the functions below can leave
// early without a cleanup call.
struct HandleDeleter {
    void operator()(heif_image_handle* h) const { heif_image_handle_release(h); }
};
struct ImageDeleter {
    void operator()(heif_image* i) const { heif_image_release(i); }
};
using Handle = std::unique_ptr<heif_image_handle, HandleDeleter>;
using Image = std::unique_ptr<heif_image, ImageDeleter>;

// Turns a libheif error into a Status. A later test overrides an earlier one, so data that ends
// early reports WINCODEC_ERR_STREAMREAD whatever the main code was, and corrupt is what remains
// when no test applies. Callers pass BADHEADER while looking up items and BADSTREAMDATA while
// decoding pixels.
Status failure(const heif_error& e, HRESULT corrupt) {
    HRESULT code = corrupt;
    if (e.code == heif_error_Memory_allocation_error) code = E_OUTOFMEMORY;
    if (e.code == heif_error_Unsupported_feature || e.code == heif_error_Unsupported_filetype)
        code = WINCODEC_ERR_UNSUPPORTEDOPERATION;
    if (e.subcode == heif_suberror_End_of_data) code = WINCODEC_ERR_STREAMREAD;
    // A null message is replaced by a fixed text; the loop then trims trailing newlines and
    // spaces.
    std::string message = std::string("HEIF: ") + (e.message ? e.message : "decoding failed");
    while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
    return {code, message};
}

// Looks up an item and takes ownership of its handle, which is released when the returned Handle
// is destroyed.
Result<Handle> handleOf(heif_context* ctx, std::uint32_t item) {
    heif_image_handle* h = nullptr;
    const heif_error e = heif_context_get_image_handle(ctx, item, &h);
    if (e.code != heif_error_Ok) return failure(e, WINCODEC_ERR_BADHEADER);
    return Handle(h);
}

// Returns the first metadata block of the given type that can be read, or an empty vector if there
// is none. At most 16 block IDs are looked at. A null contentType accepts any block of the type,
// as the Exif lookup does; XMP is stored under the general type "mime", so it needs the content
// type to tell it apart.
std::vector<std::uint8_t> metadataBlock(const heif_image_handle* h, const char* type, const char* contentType) {
    heif_item_id ids[16];
    const int n = heif_image_handle_get_list_of_metadata_block_IDs(h, type, ids, 16);
    for (int i = 0; i < n; ++i) {
        const char* ct = heif_image_handle_get_metadata_content_type(h, ids[i]);
        if (contentType && (!ct || std::strcmp(ct, contentType) != 0)) continue;
        std::vector<std::uint8_t> out(heif_image_handle_get_metadata_size(h, ids[i]));
        if (heif_image_handle_get_metadata(h, ids[i], out.data()).code == heif_error_Ok) return out;
    }
    return {};
}

// Chooses by bit depth first, then colour description, then alpha. For example, 8 bits with alpha
// gives RGBA32 and 10 bits without alpha gives RGB48, while 10 bits with primaries 9 and transfer
// 16 gives R10G10B10A2HDR10 whether or not there is alpha.
PixelLayout layoutFor(const HeifFacts& f) {
    if (f.lumaBits <= 8) return f.hasAlpha ? PixelLayout::RGBA32 : PixelLayout::RGB24;
    if (f.nclx && f.nclx->isHdr10()) return PixelLayout::R10G10B10A2HDR10;
    return f.hasAlpha ? PixelLayout::RGBA64 : PixelLayout::RGB48;
}

// Names the interleaved libheif format to request for a layout. The HDR10 layout is decoded as
// 16-bit samples, which convertRow then packs; since that layout does not tell whether the source
// has alpha, the alpha argument decides between three and four channels there.
heif_chroma chromaFor(PixelLayout layout, bool alpha) {
    switch (layout) {
        case PixelLayout::RGB24: return heif_chroma_interleaved_RGB;
        case PixelLayout::RGBA32: return heif_chroma_interleaved_RGBA;
        case PixelLayout::RGB48: return heif_chroma_interleaved_RRGGBB_LE;
        case PixelLayout::RGBA64: return heif_chroma_interleaved_RRGGBBAA_LE;
        default: return alpha ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RRGGBB_LE;
    }
}

// Samples of bits depth (9-16) widened to 16 bits, or packed into ten-bit HDR10 words.
void convertRow(PixelLayout layout, const std::uint16_t* src, std::uint32_t width, int bits, bool alpha,
                std::uint8_t* dst) {
    const unsigned channels = alpha ? 4 : 3;
    if (layout == PixelLayout::R10G10B10A2HDR10) {
        // A negative value means the samples have fewer than ten bits: a 9-bit sample moves up by
        // one, while a 12-bit 4095 moves down by two to 1023.
        const int down = bits - 10;
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::uint16_t* p = src + std::size_t(x) * channels;
            auto ten = [&](std::uint16_t v) { return std::uint32_t(down >= 0 ? v >> down : v << -down) & 0x3FF; };
            // The word has room for the top two bits of alpha only: a 10-bit 1023 shifted down by
            // 8 gives 3. Without an alpha channel, 3 marks the pixel as opaque.
            const std::uint32_t a = alpha ? std::uint32_t(p[3] >> (bits - 2)) & 3 : 3;
            const std::uint32_t word = ten(p[0]) | ten(p[1]) << 10 | ten(p[2]) << 20 | a << 30;
            std::memcpy(dst + std::size_t(x) * 4, &word, 4);
        }
        return;
    }
    // Moving a sample up leaves its low bits empty, so they are filled with its own top bits and
    // full scale stays full scale. At 10 bits, up is 6 and back is 4, so 1023 becomes 65472 | 63 =
    // 65535, and 0 stays 0.
    const int up = 16 - bits, back = bits - up;
    std::uint16_t* out = reinterpret_cast<std::uint16_t*>(dst);
    for (std::size_t i = 0; i < std::size_t(width) * channels; ++i) {
        const std::uint16_t v = src[i];
        out[i] = static_cast<std::uint16_t>((v << up) | (back > 0 ? v >> back : 0));
    }
}

// The fused row that writes an eight-bit frame's libheif rows as target, or null.
FastRow rowInto(PixelLayout layout, PixelLayout target) {
    if (target != PixelLayout::BGRA32 && target != PixelLayout::PBGRA32) return nullptr;
    // A fused row reads eight-bit samples, so deeper layouts get null and take the ordinary
    // conversion.
    if (layout != PixelLayout::RGB24 && layout != PixelLayout::RGBA32) return nullptr;
    return FindFastRow(layout == PixelLayout::RGB24 ? PixelFormatId::RGB24 : PixelFormatId::RGBA32,
                       target == PixelLayout::BGRA32 ? PixelFormatId::BGRA32 : PixelFormatId::PBGRA32);
}

// bits of 8 asks libheif to narrow deeper images itself. With into, libheif's eight-bit rows
// (layout) are written through it into the caller's rows, with no frame in between.
Status decodeHandle(const heif_image_handle* h, PixelLayout layout, int bits, bool alpha, std::uint8_t* dst,
                    std::size_t stride, std::uint32_t width, std::uint32_t height, FastRow into = nullptr) {
    // Rows reach dst in one of three ways: through into, by plain copy for eight bits, or through
    // convertRow for deeper samples. The caller must pass the width and height that the handle
    // reported and provide height rows, stride bytes apart.
    heif_decoding_options* options = heif_decoding_options_alloc();
    if (!options) return {E_OUTOFMEMORY, "HEIF: cannot allocate decoding options"};
    options->convert_hdr_to_8bit = bits <= 8;
    heif_image* raw = nullptr;
    const heif_error e = heif_decode_image(h, &raw, heif_colorspace_RGB, chromaFor(layout, alpha), options);
    // The options matter only during the call, so they are freed before the error check, which may
    // return.
    heif_decoding_options_free(options);
    if (e.code != heif_error_Ok) return failure(e, WINCODEC_ERR_BADSTREAMDATA);
    Image image(raw);
    int srcStride = 0;
    const std::uint8_t* plane = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &srcStride);
    // The loop below reads the plane and fills the caller's rows by the header's width and height.
    // A plane of any other size would be read past its end or copied only in part, so it is
    // refused.
    if (!plane || heif_image_get_width(image.get(), heif_channel_interleaved) != int(width) ||
        heif_image_get_height(image.get(), heif_channel_interleaved) != int(height)) {
        return {WINCODEC_ERR_BADSTREAMDATA, "HEIF: the decoded image does not match its header"};
    }
    // libheif may pad its rows, so source and destination advance by their own strides and a plain
    // copy moves only the pixel bytes.
    const std::size_t row = static_cast<std::size_t>(rowBytes(layout, width));
    for (std::uint32_t y = 0; y < height; ++y) {
        const std::uint8_t* src = plane + std::size_t(y) * std::size_t(srcStride);
        if (into) {
            into(src, width, dst + y * stride);
        } else if (bits <= 8) {
            std::memcpy(dst + y * stride, src, row);
        } else {
            convertRow(layout, reinterpret_cast<const std::uint16_t*>(src), width, bits, alpha, dst + y * stride);
        }
    }
    return Status::ok();
}

}  // namespace

// Needs 12 bytes: a four-byte box size, which is not examined, then "ftyp", then the major brand
// at offset 8.
bool HeifDecoder::sniff(std::span<const std::uint8_t> head) {
    if (head.size() < 12 || std::memcmp(head.data() + 4, "ftyp", 4) != 0) return false;
    static constexpr const char* kBrands[] = {"heic", "heix", "heim", "heis", "hevc",
                                              "hevx", "mif1", "msf1", "avif", "avis"};
    for (const char* brand : kBrands) {
        if (std::memcmp(head.data() + 8, brand, 4) == 0) return true;
    }
    return false;
}

// If readHeader fails, the partly built decoder is destroyed on return, and its destructor frees
// the context if one was made.
Result<std::unique_ptr<Decoder>> HeifDecoder::open(std::shared_ptr<ByteSource> source) {
    std::unique_ptr<HeifDecoder> decoder(new HeifDecoder(std::move(source)));
    CODEC_RETURN_IF_FAILED(decoder->readHeader());
    return std::unique_ptr<Decoder>(std::move(decoder));
}

HeifDecoder::~HeifDecoder() {
    if (m_context) heif_context_free(m_context);
}

Status HeifDecoder::readHeader() {
    auto bytes = wholeFile(source(), m_storage);
    if (!bytes.isOk()) return bytes.status();
    const std::span<const std::uint8_t> data = bytes.value();
    if (!sniff(data)) return {WINCODEC_ERR_BADHEADER, "not a HEIF file"};
    // The index has to be filled before the first addFrame, which consults it. It keeps views into
    // data, so like the context it relies on the decoder holding the bytes.
    m_itemSizes = HeifItemSizes::read(data);
    m_context = heif_context_alloc();
    if (!m_context) return {E_OUTOFMEMORY, "HEIF: cannot create the reader"};
    heif_context_set_maximum_image_size_limit(m_context, static_cast<int>(Limits::maxDimension));
    // The source outlives the context: the decoder holds both.
    heif_error e = heif_context_read_from_memory_without_copy(m_context, data.data(), data.size(), nullptr);
    if (e.code != heif_error_Ok) return failure(e, WINCODEC_ERR_BADHEADER);
    heif_item_id primary = 0;
    if (heif_context_get_primary_image_ID(m_context, &primary).code != heif_error_Ok) {
        return {WINCODEC_ERR_BADHEADER, "HEIF: no primary image"};
    }
    // The primary image goes in first so that it becomes frame 0 whatever its place in libheif's
    // list; the loop below skips it there, or it would appear twice.
    CODEC_RETURN_IF_FAILED(addFrame(primary));
    const int count = heif_context_get_number_of_top_level_images(m_context);
    if (count > kMaxTopLevelImages) return {WINCODEC_ERR_IMAGESIZEOUTOFRANGE, "HEIF: too many images"};
    // Without max, a negative count would turn into a huge unsigned size.
    std::vector<heif_item_id> ids(static_cast<std::size_t>(std::max(count, 0)));
    heif_context_get_list_of_top_level_image_IDs(m_context, ids.data(), count);
    for (heif_item_id id : ids) {
        if (id != primary) CODEC_RETURN_IF_FAILED(addFrame(id));
    }
    m_container.codec = CodecKind::Heif;
    m_container.frameCount = static_cast<std::uint32_t>(m_frames.size());
    return Status::ok();
}

// Gathers one item's facts and appends it as a frame. An error returned here fails the whole open,
// but missing or unreadable colour, ICC, Exif or XMP data only leaves its field empty.
Status HeifDecoder::addFrame(std::uint32_t item) {
    CODEC_RETURN_IF_FAILED(m_itemSizes.check(item));
    auto handle = handleOf(m_context, item);
    if (!handle.isOk()) return handle.status();
    const heif_image_handle* h = handle.value().get();
    FrameFacts f;
    f.width = static_cast<std::uint32_t>(heif_image_handle_get_width(h));
    f.height = static_cast<std::uint32_t>(heif_image_handle_get_height(h));
    CODEC_RETURN_IF_FAILED(Limits::checkImageSize(f.width, f.height));
    HeifFacts facts;
    // The first 12 bytes exist because sniff has already required them. They are in m_storage if
    // the file was read into it, otherwise in the source's contiguous bytes.
    const char* mime = heif_get_file_mime_type(m_storage.empty() ? source().contiguous().data() : m_storage.data(), 12);
    facts.avif = mime && std::strcmp(mime, "image/avif") == 0;
    const int luma = heif_image_handle_get_luma_bits_per_pixel(h);
    // This also catches the negative value libheif gives for an unknown depth, which the cast to
    // eight bits below would hide. convertRow's shifts rely on the upper bound of 16.
    if (luma < 1 || luma > 16) return {WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT, "HEIF: unsupported bit depth"};
    facts.lumaBits = static_cast<std::uint8_t>(luma);
    facts.hasAlpha = heif_image_handle_has_alpha_channel(h) != 0;
    heif_color_profile_nclx* nclx = nullptr;
    if (heif_image_handle_get_nclx_color_profile(h, &nclx).code == heif_error_Ok && nclx) {
        facts.nclx = HeifNclx{static_cast<std::uint16_t>(nclx->color_primaries),
                              static_cast<std::uint16_t>(nclx->transfer_characteristics),
                              static_cast<std::uint16_t>(nclx->matrix_coefficients), nclx->full_range_flag != 0};
    }
    // libheif can hand out a profile together with an error, so it is freed either way.
    if (nclx) heif_nclx_color_profile_free(nclx);
    if (const std::size_t iccSize = heif_image_handle_get_raw_color_profile_size(h); iccSize > 0) {
        f.metadata.icc.resize(iccSize);
        // A failed read clears the buffer, so the resized but unfilled bytes are not taken for a
        // profile.
        if (heif_image_handle_get_raw_color_profile(h, f.metadata.icc.data()).code != heif_error_Ok)
            f.metadata.icc.clear();
    }
    // An Exif item starts with the offset of the TIFF header within it.
    std::vector<std::uint8_t> exif = metadataBlock(h, "Exif", nullptr);
    // The sum is made in 64 bits, so an offset near 2^32 cannot wrap round and pass. An offset of
    // 6, for example, puts the TIFF header at byte 10: four bytes of offset, then six more to
    // skip.
    if (exif.size() >= 4 && std::uint64_t{be32(exif.data())} + 4 <= exif.size()) {
        f.metadata.exif.assign(exif.begin() + 4 + be32(exif.data()), exif.end());
        // If the directory cannot be parsed, the Exif bytes are still kept and only
        // exifOrientation stays empty.
        if (auto dir = TiffDirectory::parse(f.metadata.exif); dir.isOk()) {
            if (const auto* e = dir.value().find(IfdKind::Ifd0, 0x0112); e && e->unsignedAt(0)) {
                facts.exifOrientation = static_cast<std::uint16_t>(*e->unsignedAt(0));
            }
        }
    }
    f.metadata.xmp = metadataBlock(h, "mime", "application/rdf+xml");
    facts.thumbnailCount = static_cast<std::uint32_t>(heif_image_handle_get_number_of_thumbnails(h));
    f.layout = layoutFor(facts);
    f.details = facts;
    // Both lists grow here, after the last check that can return an error, so one frame number
    // fits both.
    m_frames.push_back(std::move(f));
    m_items.push_back(item);
    return Status::ok();
}

// Passes on the stored depth, so frames above eight bits go through convertRow and the others are
// copied as they are.
Status HeifDecoder::decodeNative(std::uint32_t frame, std::uint8_t* dst, std::size_t stride) {
    auto handle = handleOf(m_context, m_items[frame]);
    if (!handle.isOk()) return handle.status();
    const FrameFacts& f = m_frames[frame];
    const HeifFacts& facts = std::get<HeifFacts>(f.details);
    return decodeHandle(handle.value().get(), f.layout, facts.lumaBits, facts.hasAlpha, dst, stride, f.width, f.height);
}

bool HeifDecoder::decodesTo(std::uint32_t frame, PixelLayout target) const {
    return rowInto(m_frames[frame].layout, target) != nullptr;
}

// Relies on the same rowInto test as decodesTo, so the two agree. A row is found only for RGB24
// and RGBA32 frames, which layoutFor gives only up to 8 bits, so decodeHandle receives the
// eight-bit rows that into reads. Other cases go to the base class.
Status HeifDecoder::decodeConverted(std::uint32_t frame, PixelLayout target, std::uint8_t* dst, std::size_t stride) {
    const FastRow into = rowInto(m_frames[frame].layout, target);
    if (!into) return CachingDecoder::decodeConverted(frame, target, dst, stride);
    auto handle = handleOf(m_context, m_items[frame]);
    if (!handle.isOk()) return handle.status();
    const FrameFacts& f = m_frames[frame];
    const HeifFacts& facts = std::get<HeifFacts>(f.details);
    return decodeHandle(handle.value().get(), f.layout, facts.lumaBits, facts.hasAlpha, dst, stride, f.width, f.height,
                        into);
}

std::optional<CachingDecoder::Kept> HeifDecoder::keptAs(std::uint32_t frame, PixelLayout target) const {
    // Opaque frames are kept in libheif's three bytes a pixel for 32-bit tiles, as JPEG's are.
    const PixelLayout layout = m_frames[frame].layout;
    // RGBA32 frames yield nullopt even where a fused row exists: they already take four bytes a
    // pixel, so keeping them in that layout would save no memory.
    const FastRow expand = layout == PixelLayout::RGB24 ? rowInto(layout, target) : nullptr;
    return expand ? std::optional<Kept>(Kept{layout, expand, nullptr}) : std::nullopt;
}

Result<std::unique_ptr<Decoder>> HeifDecoder::preview() { return noEmbeddedImage("preview"); }

Result<std::unique_ptr<Decoder>> HeifDecoder::thumbnail() { return frameThumbnail(0); }

// Decodes the first thumbnail libheif lists for the frame and wraps the finished pixels in a
// decoder of their own. Without a thumbnail, the noEmbeddedImage result is returned.
Result<std::unique_ptr<Decoder>> HeifDecoder::frameThumbnail(std::uint32_t frame) {
    // A failed lookup returns here, before the same number is used to index m_items.
    auto facts = this->frame(frame);
    if (!facts.isOk()) return facts.status();
    auto handle = handleOf(m_context, m_items[frame]);
    if (!handle.isOk()) return handle.status();
    heif_item_id id = 0;
    if (heif_image_handle_get_list_of_thumbnail_IDs(handle.value().get(), &id, 1) < 1)
        return noEmbeddedImage("thumbnail");
    // The thumbnail is an item in its own right and may be a grid or overlay too, so it needs its
    // own size check before it is decoded.
    CODEC_RETURN_IF_FAILED(m_itemSizes.check(id));
    heif_image_handle* raw = nullptr;
    const heif_error e = heif_image_handle_get_thumbnail(handle.value().get(), id, &raw);
    if (e.code != heif_error_Ok) return failure(e, WINCODEC_ERR_BADHEADER);
    Handle thumb(raw);
    FrameFacts f;
    f.width = static_cast<std::uint32_t>(heif_image_handle_get_width(raw));
    f.height = static_cast<std::uint32_t>(heif_image_handle_get_height(raw));
    CODEC_RETURN_IF_FAILED(Limits::checkImageSize(f.width, f.height));
    const bool alpha = heif_image_handle_has_alpha_channel(raw) != 0;
    f.layout = alpha ? PixelLayout::RGBA32 : PixelLayout::RGB24;
    const std::size_t stride = static_cast<std::size_t>(rowBytes(f.layout, f.width));
    std::vector<std::uint8_t> pixels;
    // The size comes from the file, so a failed allocation is reported as a status and does not
    // escape as an exception.
    try {
        pixels.resize(stride * f.height);
    } catch (const std::bad_alloc&) {
        return Status{E_OUTOFMEMORY, "HEIF: cannot allocate the thumbnail"};
    }
    // Thumbnails are always delivered in eight bits, whatever their stored depth.
    CODEC_RETURN_IF_FAILED(decodeHandle(raw, f.layout, 8, alpha, pixels.data(), stride, f.width, f.height));
    return BitmapDecoder::make(CodecKind::Heif, std::move(f), std::move(pixels), stride);
}

}  // namespace imaging::codecs
