/*
 * Decodes TIFF pages through libtiff and hands DNG files to RawDecoder. Opening walks the
 * directories once, and readPage stores a FrameFacts and a TiffPlan for each page under the same
 * index; the plan then decides how that page is decoded. Decoding opens a session of its own,
 * selects the page with openPage, and either lets libtiff produce RGBA through readRgba or takes
 * bands of stored rows from readBands. nativeRow brings those rows into the page's layout, and
 * decodeConverted can carry them on to BGRA one row at a time.
 */
#include "platform/imaging/codecs/TiffDecoder.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "platform/imaging/codecs/FastRows.h"
#include "platform/imaging/codecs/Limits.h"
#include "platform/imaging/codecs/RawDecoder.h"
#include "platform/imaging/codecs/TiffDirectory.h"
#include "platform/imaging/codecs/TiffFacts.h"
#include "platform/imaging/codecs/TiffShim.h"

namespace imaging::codecs {
namespace {

constexpr std::uint32_t kMaxPages = 4096;
// What the directories of all pages may hold together, entries and values.
constexpr std::uint64_t kMetadataBytes = std::uint64_t{64} << 20;

// A DNG is a TIFF whose first directory carries DNGVersion; the raw codec develops it.
bool isDng(ByteSource& source) {
    // Asks through a session of its own, which moves the source, so the source is put back at the
    // start for the codec that opens it next.
    TiffSession session;
    std::uint8_t* version = nullptr;  // a fixed four-byte array: libtiff passes no count
    const bool dng = session.open(source) && TIFFGetField(session.tiff(), TIFFTAG_DNGVERSION, &version) && version;
    source.seek(0);
    return dng;
}

// Gives the fallback for a stored zero as well as for a missing tag. TIFFGetField writes through
// an untyped variable argument, so T has to be exactly the type libtiff uses for the tag; a
// narrower one would be written past its end.
template <typename T>
T tagOr(TIFF* tif, ttag_t tag, T fallback) {
    T v{};
    return TIFFGetField(tif, tag, &v) ? v : fallback;
}

// Row r of a band in the page's layout: the stored row itself when it already is one, else made
// in out.
const std::uint8_t* nativeRow(const TiffPlan& plan, const std::uint8_t* const* planes, std::size_t planeRow,
                              std::uint32_t r, std::uint32_t width, std::uint8_t* out) {
    // Returns a pointer into the band and leaves out untouched, so a caller that needs the row in
    // out has to compare the two and copy.
    if (plan.exact && !plan.invert) return planes[0] + r * planeRow;
    if (plan.exact) {
        const std::size_t row = static_cast<std::size_t>(rowBytes(plan.layout, width));
        const std::uint8_t* in = planes[0] + r * planeRow;
        // Complements whole bytes, whatever the sample size: 0x0F becomes 0xF0.
        for (std::size_t i = 0; i < row; ++i) out[i] = static_cast<std::uint8_t>(~in[i]);
        return out;
    }
    // Contiguous samples use the first entry alone; separate planes fill up to five, and the rest
    // stay null.
    const std::uint8_t* rowPlanes[5] = {};
    for (std::uint16_t p = 0; p < (plan.separate ? std::min<std::uint16_t>(plan.samples, 5) : 1); ++p)
        rowPlanes[p] = planes[p] + r * planeRow;
    convertTiffRow(plan, rowPlanes, width, out);
    return out;
}

// The converter's fused row from an 8-bit page layout to BGRA; CMYK is left to the converter,
// which may colour-manage it.
FastRow rowToBgra(PixelLayout from, PixelLayout to) {
    static constexpr std::pair<PixelLayout, PixelFormatId> kFormats[] = {
        {PixelLayout::Gray8, PixelFormatId::Gray8},   {PixelLayout::RGB24, PixelFormatId::RGB24},
        {PixelLayout::RGBA32, PixelFormatId::RGBA32}, {PixelLayout::PRGBA32, PixelFormatId::PRGBA32},
        {PixelLayout::BGRA32, PixelFormatId::BGRA32}, {PixelLayout::PBGRA32, PixelFormatId::PBGRA32},
    };
    // Takes whatever is not PBGRA32 as BGRA32, so a caller has to make sure first that the target
    // is one of the two, as decodesTo does.
    const PixelFormatId target = to == PixelLayout::PBGRA32 ? PixelFormatId::PBGRA32 : PixelFormatId::BGRA32;
    // A page already in the target format is passed over and gives null, as does a layout missing
    // from the table; decodesTo then reports false and the base class does the work.
    for (const auto& [layout, format] : kFormats)
        if (layout == from && format != target) return FindFastRow(format, target);
    return nullptr;
}

}  // namespace

// The byte order mark decides on which side the zero byte of the version lies. Version 42 is
// classic TIFF and 43 is BigTIFF.
bool TiffDecoder::sniff(std::span<const std::uint8_t> head) {
    if (head.size() < 4) return false;
    const std::uint8_t* p = head.data();
    return (p[0] == 'I' && p[1] == 'I' && (p[2] == 42 || p[2] == 43) && p[3] == 0) ||
           (p[0] == 'M' && p[1] == 'M' && p[2] == 0 && (p[3] == 42 || p[3] == 43));
}

Result<std::unique_ptr<Decoder>> TiffDecoder::open(std::shared_ptr<ByteSource> source) {
    // Tested before source is moved into a decoder, since both branches give it away.
    if (isDng(*source)) return RawDecoder::open(std::move(source));
    std::unique_ptr<TiffDecoder> decoder(new TiffDecoder(std::move(source)));
    CODEC_RETURN_IF_FAILED(decoder->readHeader());
    return std::unique_ptr<Decoder>(std::move(decoder));
}

// Data that ended early outranks the caller's code, so a truncated file reports a read error even
// where the decoder saw only its consequence, such as a strip that failed to decode.
Status TiffDecoder::fail(const TiffSession& session, HRESULT corrupt) const {
    const HRESULT code = session.hitEnd() ? WINCODEC_ERR_STREAMREAD : corrupt;
    return {code, session.error().empty() ? std::string("TIFF: decoding failed") : "TIFF: " + session.error()};
}

Status TiffDecoder::readHeader() {
    std::uint8_t head[4] = {};
    if (!source().readAt(0, head, 4) || !sniff(head)) return {WINCODEC_ERR_BADHEADER, "not a TIFF file"};
    TiffSession session;
    if (!session.open(source())) return fail(session, WINCODEC_ERR_BADHEADER);
    // Opening leaves the first directory current, so a page is read before libtiff is asked to
    // advance. TIFFReadDirectory gives 0 at the end of the chain and also when the next directory
    // cannot be read, in which case the pages found so far stand.
    do {
        // Checked before the page is read, so 4096 pages pass and one more fails the whole file.
        if (m_frames.size() >= kMaxPages) return {WINCODEC_ERR_IMAGESIZEOUTOFRANGE, "TIFF: too many pages"};
        CODEC_RETURN_IF_FAILED(readPage(session));
    } while (TIFFReadDirectory(session.tiff()));
    // After libtiff's walk, which reads the source where it left it. A directory we cannot read
    // only leaves the page without metadata.
    std::uint64_t budget = kMetadataBytes;
    for (FrameFacts& f : m_frames) {
        auto& t = std::get<TiffFacts>(f.details);
        if (auto dir = TiffDirectory::parsePage(source(), t.ifdOffset, budget); dir.isOk())
            t.directory = std::make_shared<const TiffDirectory>(std::move(dir.value()));
    }
    m_container.codec = CodecKind::Tiff;
    m_container.frameCount = static_cast<std::uint32_t>(m_frames.size());
    return Status::ok();
}

// Describes the session's current directory as a frame and plans its decoding. Nothing is stored
// until the end, where m_frames and m_plans grow together, because the decoding methods use one
// page number for both. A failure here fails the whole open, not just this page.
Status TiffDecoder::readPage(TiffSession& session) {
    TIFF* tif = session.tiff();
    FrameFacts f;
    f.width = tagOr<std::uint32_t>(tif, TIFFTAG_IMAGEWIDTH, 0);
    f.height = tagOr<std::uint32_t>(tif, TIFFTAG_IMAGELENGTH, 0);
    CODEC_RETURN_IF_FAILED(Limits::checkImageSize(f.width, f.height));
    TiffFacts t;
    // Remembered so that readHeader can parse this directory again by itself once libtiff has
    // finished its walk.
    t.ifdOffset = TIFFCurrentDirOffset(tif);
    // The Defaulted calls fill in libtiff's default for a missing tag, such as one bit a sample
    // and one sample a pixel.
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &t.bitsPerSample);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &t.samplesPerPixel);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &t.sampleFormat);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &t.planarConfig);
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &t.compression);
    // Without the tag the sample count decides: three or more are taken as RGB, fewer as gray with
    // black at zero.
    if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &t.photometric)) {
        t.photometric = t.samplesPerPixel >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
    }
    std::uint16_t extraCount = 0;
    std::uint16_t* extra = nullptr;
    // The array belongs to libtiff, so its first entry is copied out; the kinds of further extra
    // samples are not recorded.
    if (TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extra) && extraCount && extra) t.extraSample = extra[0];
    if (std::uint16_t o; TIFFGetField(tif, TIFFTAG_ORIENTATION, &o)) t.orientation = o;
    t.tiled = TIFFIsTiled(tif) != 0;

    TiffPage page;
    page.photometric = t.photometric;
    page.bits = t.bitsPerSample;
    page.samples = t.samplesPerPixel;
    page.sampleFormat = t.sampleFormat;
    page.planar = t.planarConfig;
    page.compression = t.compression;
    // Keeps a count larger than the page's samples from reaching the planner.
    page.extraCount = std::min<std::uint16_t>(extraCount, t.samplesPerPixel);
    page.extraKind = t.extraSample;
    page.inkSet = tagOr<std::uint16_t>(tif, TIFFTAG_INKSET, INKSET_CMYK);
    // TIFFRGBAImageOK writes its reason into a buffer it expects to hold 1024 bytes. The text is
    // not used, only the answer.
    char message[1024] = {};
    page.rgbaReadable = TIFFRGBAImageOK(tif, message) != 0;
    const TiffPlan plan = planTiffPage(page);
    if (plan.layout == PixelLayout::Unknown) {
        return {WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT,
                "TIFF: page " + std::to_string(m_frames.size()) + " has an unsupported sample layout"};
    }
    f.layout = plan.layout;
    if (isIndexed(f.layout)) {
        std::uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
        if (!TIFFGetField(tif, TIFFTAG_COLORMAP, &r, &g, &b))
            return {WINCODEC_ERR_BADHEADER, "TIFF: palette page without a colour map"};
        // The map has one entry for each sample value, so 16 for 4-bit samples. Its 16-bit
        // components are cut to their high byte, 0x80FF becoming 0x80, and stored in blue, green,
        // red order with full alpha.
        for (std::uint32_t i = 0; i < (1u << t.bitsPerSample); ++i) {
            f.palette.push_back({std::uint8_t(b[i] >> 8), std::uint8_t(g[i] >> 8), std::uint8_t(r[i] >> 8), 0xFF});
        }
    }
    std::uint32_t size = 0;
    void* data = nullptr;
    if (TIFFGetField(tif, TIFFTAG_ICCPROFILE, &size, &data) && data) {
        // The block stays libtiff's and lasts no longer than its directory, so the bytes are
        // copied.
        f.metadata.icc.assign(static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + size);
    }
    if (TIFFGetField(tif, TIFFTAG_XMLPACKET, &size, &data) && data) {
        f.metadata.xmp.assign(static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + size);
    }
    float rx = 0, ry = 0;
    const std::uint16_t unit = tagOr<std::uint16_t>(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    // Both resolutions have to be present and positive, and the unit a real one; otherwise the
    // frame's dpi fields keep their defaults. At 100 pixels per centimetre the result is 254 dpi.
    if (TIFFGetField(tif, TIFFTAG_XRESOLUTION, &rx) && TIFFGetField(tif, TIFFTAG_YRESOLUTION, &ry) && rx > 0 &&
        ry > 0 && unit != RESUNIT_NONE) {
        const double scale = unit == RESUNIT_CENTIMETER ? 2.54 : 1.0;
        f.dpiX = rx * scale;
        f.dpiY = ry * scale;
    }
    f.details = t;
    m_frames.push_back(std::move(f));
    m_plans.push_back(plan);
    return Status::ok();
}

// The page a band at a time (a strip, or a row of tiles), in buffers of one band, so nothing
// page-sized is held beside the destination. With direct, strips of contiguous samples are read
// straight into it, rows planeRow bytes apart, and not handed to rows.
Status TiffDecoder::readBands(TiffSession& session, const FrameFacts& f, const TiffPlan& plan, std::uint8_t* direct,
                              const BandRows& rows) {
    TIFF* tif = session.tiff();
    const bool tiled = TIFFIsTiled(tif) != 0;
    const std::uint16_t planes = plan.separate ? plan.samples : 1;
    // Bits of one pixel within one plane. For 8-bit RGB, 100 pixels wide, separate planes give 8
    // bits and rows of 100 bytes; contiguous samples give 24 bits and rows of 300. Rounding up
    // covers small samples: 10 pixels of 1 bit take 2 bytes.
    const std::uint64_t perPixel = std::uint64_t{plan.bits} * (plan.separate ? 1 : plan.samples);
    const std::uint64_t planeRow = (std::uint64_t{f.width} * perPixel + 7) / 8;
    std::uint32_t tw = 0, th = 0;
    tmsize_t tileSize = 0;
    std::uint64_t tileRow = 0;
    std::uint32_t bandRows = 0;
    if (tiled) {
        TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tw);
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &th);
        tileSize = TIFFTileSize(tif);
        if (tw == 0 || th == 0 || tileSize <= 0) return fail(session, WINCODEC_ERR_BADHEADER);
        tileRow = (std::uint64_t{tw} * perPixel + 7) / 8;
        // The copy loop below steps through the tile buffer by tileRow, so th such rows have to
        // fit in what libtiff says a tile holds.
        if (tileRow * th > std::uint64_t(tileSize)) return {WINCODEC_ERR_BADHEADER, "TIFF: inconsistent tile size"};
        if (std::uint64_t(tileSize) > Limits::maxCacheBytes)
            return {WINCODEC_ERR_IMAGESIZEOUTOFRANGE, "TIFF: tiles are too large"};
        bandRows = std::min(th, f.height);
        // Tiles have to be cut apart and laid side by side, so they go through the band buffer
        // even if the caller offered its own rows.
        direct = nullptr;
    } else {
        // A missing count means one strip for the whole page, and the clamp brings a count beyond
        // the page, such as 2^32 - 1, down to its height.
        bandRows = std::clamp<std::uint32_t>(tagOr<std::uint32_t>(tif, TIFFTAG_ROWSPERSTRIP, f.height), 1, f.height);
        if (plan.separate) direct = nullptr;
    }
    const std::uint64_t bandBytes = planeRow * bandRows;
    // Computed in 64 bits and checked before the conversions to size_t and the allocations below.
    if (bandBytes * planes > Limits::maxCacheBytes) return {E_OUTOFMEMORY, "TIFF: the page is too large to decode"};
    std::vector<std::uint8_t> band, tile;
    try {
        if (!direct) band.resize(static_cast<std::size_t>(bandBytes * planes));
        if (tiled) tile.resize(static_cast<std::size_t>(tileSize));
    } catch (const std::bad_alloc&) {
        return {E_OUTOFMEMORY, "TIFF: cannot allocate a strip of the page"};
    }
    // What a short strip or tile leaves unwritten reads as zero.
    auto read = [&](tmsize_t got, std::uint8_t* out, std::uint64_t want) {
        // libtiff reports failure as a negative count. Zeroing the tail matters because the
        // buffers are reused: after a short read, rows of the previous strip or tile would show
        // through.
        if (got < 0) return false;
        if (std::uint64_t(got) < want) std::memset(out + got, 0, static_cast<std::size_t>(want - std::uint64_t(got)));
        return true;
    };
    // Up to five plane starts are handed on, as many as nativeRow looks at; planes beyond them are
    // still read into the band.
    const std::uint8_t* starts[5] = {};
    for (std::uint32_t y = 0; y < f.height; y += bandRows) {
        // The last band may be shorter: 100 rows in bands of 64 give 64 and then 36.
        const std::uint32_t count = std::min(bandRows, f.height - y);
        for (std::uint16_t p = 0; p < planes; ++p) {
            // Within the band the planes follow one another, a full bandBytes apart even when the
            // last band is short.
            std::uint8_t* out = direct ? direct + y * planeRow : band.data() + p * bandBytes;
            if (p < 5) starts[p] = out;
            if (!tiled) {
                const std::uint64_t want = count * planeRow;
                if (!read(TIFFReadEncodedStrip(tif, TIFFComputeStrip(tif, y, p), out, static_cast<tmsize_t>(want)), out,
                          want)) {
                    return fail(session, WINCODEC_ERR_BADSTREAMDATA);
                }
                continue;
            }
            for (std::uint32_t tx = 0; tx < f.width; tx += tw) {
                const std::uint32_t index = TIFFComputeTile(tif, tx, y, 0, p);
                // A tile is decoded whole even at the right and bottom edges; the copy below drops
                // what lies outside the page.
                if (!read(TIFFReadEncodedTile(tif, index, tile.data(), tileSize), tile.data(),
                          std::uint64_t(tileSize))) {
                    return fail(session, WINCODEC_ERR_BADSTREAMDATA);
                }
                // Tile widths are multiples of 16, so tile columns start on whole bytes.
                const std::uint64_t xByte = std::uint64_t{tx} * perPixel / 8;
                // Trims the last tile column. For 100 pixels of 24 bits in tiles 64 wide, planeRow
                // is 300 and tileRow 192, so the second tile starts at byte 192 and gives 108
                // bytes.
                const std::uint64_t bytes = std::min(tileRow, planeRow - xByte);
                for (std::uint32_t r = 0; r < count; ++r)
                    std::memcpy(out + r * planeRow + xByte, tile.data() + r * tileRow, bytes);
            }
        }
        // Runs once the band holds its planes in full, because a row conversion may need samples
        // from several planes at once.
        if (!direct) CODEC_RETURN_IF_FAILED(rows(starts, static_cast<std::size_t>(planeRow), y, count));
    }
    return Status::ok();
}

Status TiffDecoder::openPage(TiffSession& session, std::uint32_t frame) {
    if (!session.open(source()) || !TIFFSetDirectory(session.tiff(), static_cast<tdir_t>(frame))) {
        return fail(session, WINCODEC_ERR_BADHEADER);
    }
    // The colour mode belongs to the current directory's JPEG codec, so it is set after the page
    // is selected, and before readBands asks for tile sizes, which depend on it. libtiff then
    // delivers RGB in place of subsampled YCbCr.
    if (m_plans[frame].ycbcrJpeg) TIFFSetField(session.tiff(), TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    return Status::ok();
}

// libtiff writes whole words, straight into packed, aligned rows, else into a raster copied out.
Status TiffDecoder::readRgba(TiffSession& session, const FrameFacts& f, std::uint8_t* dst, std::size_t stride) {
    // Four bytes a pixel: libtiff packs red into the lowest byte of each word, so on a
    // little-endian machine the bytes lie in red, green, blue, alpha order.
    const std::size_t row = std::size_t(f.width) * 4;
    const bool packed = stride == row && reinterpret_cast<std::uintptr_t>(dst) % alignof(std::uint32_t) == 0;
    std::vector<std::uint32_t> raster;
    try {
        if (!packed) raster.resize(std::size_t(f.width) * f.height);
    } catch (const std::bad_alloc&) {
        return {E_OUTOFMEMORY, "TIFF: cannot allocate the page"};
    }
    std::uint32_t* out = packed ? reinterpret_cast<std::uint32_t*>(dst) : raster.data();
    // Rows in stored order: ask for the page's own orientation, so nothing is flipped.
    const int orientation = std::get<TiffFacts>(f.details).orientation.value_or(ORIENTATION_TOPLEFT);
    // The final 0 tells libtiff to carry on past damaged data where it can instead of stopping at
    // the first error.
    if (!TIFFReadRGBAImageOriented(session.tiff(), f.width, f.height, out,
                                   orientation >= 1 && orientation <= 4 ? orientation : ORIENTATION_TOPLEFT, 0)) {
        return fail(session, WINCODEC_ERR_BADSTREAMDATA);
    }
    if (!packed) {
        for (std::uint32_t y = 0; y < f.height; ++y)
            std::memcpy(dst + y * stride, raster.data() + std::size_t(y) * f.width, row);
    }
    return Status::ok();
}

// Takes one of three ways: libtiff's RGBA conversion, strips read straight into dst, or bands
// whose rows pass through nativeRow. readBands may decline the direct pointer, for tiles or
// separate planes, and then calls the row function, so that function has to handle exact rows too.
Status TiffDecoder::decodeNative(std::uint32_t frame, std::uint8_t* dst, std::size_t stride) {
    const FrameFacts& f = m_frames[frame];
    const TiffPlan& plan = m_plans[frame];
    TiffSession session;
    CODEC_RETURN_IF_FAILED(openPage(session, frame));
    if (plan.viaRgba) return readRgba(session, f, dst, stride);
    const std::size_t row = static_cast<std::size_t>(rowBytes(f.layout, f.width));
    // Stored rows that already are the layout's go straight to the destination when it is packed.
    std::uint8_t* direct = plan.exact && !plan.invert && stride == row ? dst : nullptr;
    return readBands(session, f, plan, direct,
                     [&](const std::uint8_t* const* planes, std::size_t planeRow, std::uint32_t y, std::uint32_t rows) {
                         for (std::uint32_t r = 0; r < rows; ++r) {
                             std::uint8_t* out = dst + (y + r) * stride;
                             // Giving the destination as the work buffer makes converted or
                             // inverted rows land in place; a row that is still in the band is the
                             // one case left to copy.
                             const std::uint8_t* in = nativeRow(plan, planes, planeRow, r, f.width, out);
                             if (in != out) std::memcpy(out, in, row);
                         }
                         return Status::ok();
                     });
}

// Pages read through libtiff's RGBA conversion are left out because they yield no bands to convert
// row by row.
bool TiffDecoder::decodesTo(std::uint32_t frame, PixelLayout target) const {
    return (target == PixelLayout::BGRA32 || target == PixelLayout::PBGRA32) && !m_plans[frame].viaRgba &&
           rowToBgra(m_frames[frame].layout, target) != nullptr;
}

// Each stored row goes through the converter's own row into the destination while it is in cache.
Status TiffDecoder::decodeConverted(std::uint32_t frame, PixelLayout target, std::uint8_t* dst, std::size_t stride) {
    // Also guards rowToBgra below: past this line target is one of the two BGRA layouts and
    // toTarget is not null.
    if (!decodesTo(frame, target)) return CachingDecoder::decodeConverted(frame, target, dst, stride);
    const FrameFacts& f = m_frames[frame];
    const TiffPlan& plan = m_plans[frame];
    const FastRow toTarget = rowToBgra(f.layout, target);
    TiffSession session;
    CODEC_RETURN_IF_FAILED(openPage(session, frame));
    // Holds one row in the page's own layout, and is reused for each row. Exact rows bypass it, as
    // nativeRow then points into the band.
    std::vector<std::uint8_t> scratch;
    try {
        scratch.resize(static_cast<std::size_t>(rowBytes(f.layout, f.width)));
    } catch (const std::bad_alloc&) {
        return {E_OUTOFMEMORY, "TIFF: cannot allocate a row"};
    }
    // No direct pointer is given, since stored rows are not yet in the target layout and have to
    // pass through toTarget.
    return readBands(session, f, plan, nullptr,
                     [&](const std::uint8_t* const* planes, std::size_t planeRow, std::uint32_t y, std::uint32_t rows) {
                         for (std::uint32_t r = 0; r < rows; ++r)
                             toTarget(nativeRow(plan, planes, planeRow, r, f.width, scratch.data()), f.width,
                                      dst + (y + r) * stride);
                         return Status::ok();
                     });
}

}  // namespace imaging::codecs
