#include "platform/imaging/encoders/TiffEncoder.h"

#include <tiffio.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdarg>
#include <cstring>

#include "platform/imaging/encoders/NearestFormat.h"
#include "platform/imaging/metadata/BlockRules.h"
#include "platform/imaging/metadata/EmbeddedBlocks.h"
#include "platform/imaging/metadata/TiffWriter.h"
#include "platform/imaging/wicapi/IWICBitmapEncoder.h"

namespace imaging::encoders {
namespace {

// libtiff writes a resolution past an unsigned rational's range with a zero denominator, which
// readers refuse; the largest float below 2^32 is the highest it stores.
float RationalResolution(double dpi) noexcept { return static_cast<float>(std::min(dpi, 4294967040.0)); }

constexpr std::u16string_view kCompression = u"TiffCompressionMethod";
constexpr std::u16string_view kQuality = u"CompressionQuality";
constexpr OptionSpec kOptions[] = {
    {kCompression, VT_UI1, WICTiffCompressionDontCare, WICTiffCompressionLZWHDifferencing, WICTiffCompressionDontCare},
    {kQuality, VT_R4, 0, 1, 0},
};

enum class Alpha : std::uint8_t { None, Straight, Premultiplied };

struct TiffLayout {
    PixelFormatId format;
    std::uint16_t photometric;
    std::uint16_t samples;
    std::uint16_t bits;
    std::uint16_t sampleFormat;
    Alpha alpha;
    bool bgr;  // the format's first and third channels are swapped into the file's RGB order
};

constexpr std::uint16_t kUint = SAMPLEFORMAT_UINT, kFloat = SAMPLEFORMAT_IEEEFP;
constexpr std::uint16_t kGray = PHOTOMETRIC_MINISBLACK, kRgb = PHOTOMETRIC_RGB, kPalette = PHOTOMETRIC_PALETTE,
                        kCmyk = PHOTOMETRIC_SEPARATED;
constexpr TiffLayout kLayouts[] = {
    {PixelFormatId::BlackWhite, kGray, 1, 1, kUint, Alpha::None, false},
    {PixelFormatId::Gray2, kGray, 1, 2, kUint, Alpha::None, false},
    {PixelFormatId::Gray4, kGray, 1, 4, kUint, Alpha::None, false},
    {PixelFormatId::Gray8, kGray, 1, 8, kUint, Alpha::None, false},
    {PixelFormatId::Gray16, kGray, 1, 16, kUint, Alpha::None, false},
    {PixelFormatId::GrayFloat32, kGray, 1, 32, kFloat, Alpha::None, false},
    {PixelFormatId::Indexed1, kPalette, 1, 1, kUint, Alpha::None, false},
    {PixelFormatId::Indexed2, kPalette, 1, 2, kUint, Alpha::None, false},
    {PixelFormatId::Indexed4, kPalette, 1, 4, kUint, Alpha::None, false},
    {PixelFormatId::Indexed8, kPalette, 1, 8, kUint, Alpha::None, false},
    {PixelFormatId::BGR24, kRgb, 3, 8, kUint, Alpha::None, true},
    {PixelFormatId::RGB24, kRgb, 3, 8, kUint, Alpha::None, false},
    {PixelFormatId::BGRA32, kRgb, 4, 8, kUint, Alpha::Straight, true},
    {PixelFormatId::PBGRA32, kRgb, 4, 8, kUint, Alpha::Premultiplied, true},
    {PixelFormatId::RGBA32, kRgb, 4, 8, kUint, Alpha::Straight, false},
    {PixelFormatId::PRGBA32, kRgb, 4, 8, kUint, Alpha::Premultiplied, false},
    {PixelFormatId::RGB48, kRgb, 3, 16, kUint, Alpha::None, false},
    {PixelFormatId::RGBA64, kRgb, 4, 16, kUint, Alpha::Straight, false},
    {PixelFormatId::PRGBA64, kRgb, 4, 16, kUint, Alpha::Premultiplied, false},
    {PixelFormatId::RGB96Float, kRgb, 3, 32, kFloat, Alpha::None, false},
    {PixelFormatId::RGBA128Float, kRgb, 4, 32, kFloat, Alpha::Straight, false},
    {PixelFormatId::PRGBA128Float, kRgb, 4, 32, kFloat, Alpha::Premultiplied, false},
    {PixelFormatId::CMYK32, kCmyk, 4, 8, kUint, Alpha::None, false},
    {PixelFormatId::CMYKA40, kCmyk, 5, 8, kUint, Alpha::Straight, false},
    {PixelFormatId::CMYK64, kCmyk, 4, 16, kUint, Alpha::None, false},
    {PixelFormatId::CMYKA80, kCmyk, 5, 16, kUint, Alpha::Straight, false},
};

constexpr auto kWritten = [] {
    std::array<PixelFormatId, std::size(kLayouts)> ids{};
    for (std::size_t i = 0; i < ids.size(); ++i) ids[i] = kLayouts[i].format;
    return ids;
}();

const TiffLayout* layoutOf(PixelFormatId id) {
    for (const TiffLayout& l : kLayouts)
        if (l.format == id) return &l;
    return nullptr;
}

const PixelFormatFacts& negotiate(const PixelFormatFacts* requested, const OptionValues&) {
    return NearestFormat(requested, kWritten, PixelFormatId::BGRA32);
}

// The file as libtiff builds it: it writes, seeks back and reads its own directories.
struct MemoryFile {
    std::vector<std::uint8_t> bytes;
    std::uint64_t position = 0;
    bool outOfMemory = false;
};

MemoryFile& fileOf(thandle_t h) { return *static_cast<MemoryFile*>(h); }

tmsize_t onRead(thandle_t h, void* buffer, tmsize_t size) {
    MemoryFile& f = fileOf(h);
    if (size <= 0 || f.position >= f.bytes.size()) return 0;
    const std::size_t n = std::min<std::uint64_t>(static_cast<std::uint64_t>(size), f.bytes.size() - f.position);
    std::memcpy(buffer, f.bytes.data() + f.position, n);
    f.position += n;
    return static_cast<tmsize_t>(n);
}

tmsize_t onWrite(thandle_t h, void* buffer, tmsize_t size) {
    MemoryFile& f = fileOf(h);
    if (size <= 0) return 0;
    const std::uint64_t end = f.position + static_cast<std::uint64_t>(size);
    try {
        if (end > f.bytes.size()) f.bytes.resize(static_cast<std::size_t>(end));
    } catch (const std::bad_alloc&) {
        f.outOfMemory = true;
        return -1;
    }
    std::memcpy(f.bytes.data() + f.position, buffer, static_cast<std::size_t>(size));
    f.position = end;
    return size;
}

toff_t onSeek(thandle_t h, toff_t offset, int whence) {
    MemoryFile& f = fileOf(h);
    const std::uint64_t base = whence == SEEK_CUR ? f.position : whence == SEEK_END ? f.bytes.size() : 0;
    f.position = base + offset;
    return f.position;
}

int onClose(thandle_t) { return 0; }
toff_t onSize(thandle_t h) { return fileOf(h).bytes.size(); }
int onMap(thandle_t, void**, toff_t*) { return 0; }
void onUnmap(thandle_t, void*, toff_t) {}

// Kept quiet: what fails here is the platform's call, which reports its own code.
int onMessage(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// The text fields of a page's IFD that libtiff writes as given.
constexpr std::uint16_t kTextTags[] = {TIFFTAG_DOCUMENTNAME, TIFFTAG_IMAGEDESCRIPTION, TIFFTAG_MAKE,     TIFFTAG_MODEL,
                                       TIFFTAG_PAGENAME,     TIFFTAG_SOFTWARE,         TIFFTAG_DATETIME, TIFFTAG_ARTIST,
                                       TIFFTAG_HOSTCOMPUTER, TIFFTAG_COPYRIGHT};

// What the frame's metadata writer put in the page's IFD: its text fields and orientation, and the
// XMP, IPTC and Photoshop blocks under it as their tags. The EXIF and GPS directories follow with
// the page's strips (TiffWriter::writeSubDirectories).
bool writeDirectoryMetadata(TIFF* t, const metadata::MetadataBlock* tree) {
    const metadata::MetadataBlock* ifd = tree ? tree->findBlock(u"ifd", 0) : nullptr;
    if (!ifd) return true;
    for (std::uint16_t tag : kTextTags) {
        const metadata::MetadataItem* item = ifd->findItem(metadata::PropValue::ui2(tag));
        if (item && !item->block && item->value.type() == VT_LPSTR && item->value.get().pszVal &&
            !TIFFSetField(t, tag, item->value.get().pszVal))
            return false;
    }
    if (const metadata::MetadataItem* item = ifd->findItem(metadata::PropValue::ui2(TIFFTAG_ORIENTATION));
        item && !item->block && item->value.type() == VT_UI2) {
        if (!TIFFSetField(t, TIFFTAG_ORIENTATION, item->value.get().uiVal)) return false;
    }
    struct Blob {
        std::u16string_view block;
        std::uint32_t tag;
    };
    for (const Blob& blob :
         {Blob{u"xmp", TIFFTAG_XMLPACKET}, Blob{u"iptc", TIFFTAG_RICHTIFFIPTC}, Blob{u"irb", TIFFTAG_PHOTOSHOP}}) {
        const metadata::MetadataBlock* block = ifd->findBlock(blob.block, 0);
        if (!block) continue;
        std::vector<std::uint8_t> bytes = metadata::serializeEmbedded(*block);
        if (bytes.empty()) continue;
        // IPTC goes as LONGs, as readers expect of tag 33723.
        if (blob.tag == TIFFTAG_RICHTIFFIPTC) bytes.resize((bytes.size() + 3) / 4 * 4, 0);
        const std::uint32_t count = blob.tag == TIFFTAG_RICHTIFFIPTC ? static_cast<std::uint32_t>(bytes.size() / 4)
                                                                     : static_cast<std::uint32_t>(bytes.size());
        if (!TIFFSetField(t, blob.tag, count, bytes.data())) return false;
    }
    return true;
}

class TiffWriter final : public CodecWriter {
public:
    explicit TiffWriter(StreamSink& sink) : m_sink(sink) {}
    ~TiffWriter() override {
        if (m_tiff) TIFFCleanup(m_tiff);
    }

    HRESULT begin(const FrameDescription& frame) override {
        const TiffLayout* layout = layoutOf(frame.format->id);
        if (!layout) return WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT;
        std::uint16_t compression = COMPRESSION_LZW, predictor = PREDICTOR_NONE;
        switch (static_cast<int>(frame.options->get(kCompression))) {
            case WICTiffCompressionNone: compression = COMPRESSION_NONE; break;
            case WICTiffCompressionCCITT3: compression = COMPRESSION_CCITTFAX3; break;
            case WICTiffCompressionCCITT4: compression = COMPRESSION_CCITTFAX4; break;
            case WICTiffCompressionRLE: compression = COMPRESSION_PACKBITS; break;
            case WICTiffCompressionZIP: compression = COMPRESSION_ADOBE_DEFLATE; break;
            case WICTiffCompressionLZWHDifferencing:
                predictor = layout->bits < 8                 ? PREDICTOR_NONE
                            : layout->sampleFormat == kFloat ? PREDICTOR_FLOATINGPOINT
                                                             : PREDICTOR_HORIZONTAL;
                break;
            default: break;  // LZW, and what the codec picks
        }
        // The fax codings are defined for one bit per pixel only.
        const bool fax = compression == COMPRESSION_CCITTFAX3 || compression == COMPRESSION_CCITTFAX4;
        if (fax && layout->bits * layout->samples != 1) return WINCODEC_ERR_UNSUPPORTEDOPERATION;
        if (!m_tiff && !open()) return E_OUTOFMEMORY;
        TIFF* t = m_tiff;
        bool ok = TIFFSetField(t, TIFFTAG_IMAGEWIDTH, frame.width) &&
                  TIFFSetField(t, TIFFTAG_IMAGELENGTH, frame.height) &&
                  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, layout->samples) &&
                  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, layout->bits) &&
                  TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, layout->sampleFormat) &&
                  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, layout->photometric) &&
                  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
                  TIFFSetField(t, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT) &&
                  TIFFSetField(t, TIFFTAG_COMPRESSION, compression) &&
                  TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH) &&
                  TIFFSetField(t, TIFFTAG_XRESOLUTION, RationalResolution(frame.dpiX)) &&
                  TIFFSetField(t, TIFFTAG_YRESOLUTION, RationalResolution(frame.dpiY));
        if (ok && predictor != PREDICTOR_NONE) ok = TIFFSetField(t, TIFFTAG_PREDICTOR, predictor);
        if (ok && compression == COMPRESSION_ADOBE_DEFLATE) {
            // CompressionQuality runs from the fastest deflate (0) to the smallest (1).
            const int level = 1 + static_cast<int>(std::lround(frame.options->get(kQuality) * 8));
            ok = TIFFSetField(t, TIFFTAG_ZIPQUALITY, level);
        }
        if (ok && layout->alpha != Alpha::None) {
            const std::uint16_t extra[] = {layout->alpha == Alpha::Premultiplied
                                               ? std::uint16_t{EXTRASAMPLE_ASSOCALPHA}
                                               : std::uint16_t{EXTRASAMPLE_UNASSALPHA}};
            ok = TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, extra);
        }
        if (ok && layout->photometric == kCmyk) ok = TIFFSetField(t, TIFFTAG_INKSET, INKSET_CMYK);
        if (ok && layout->photometric == kPalette) ok = setColorMap(frame.palette, layout->bits);
        if (ok) ok = writeDirectoryMetadata(t, frame.metadata.get());
        if (ok && !frame.icc.empty())
            ok = TIFFSetField(t, TIFFTAG_ICCPROFILE, static_cast<std::uint32_t>(frame.icc.size()), frame.icc.data());
        m_rowBytes = (std::size_t{frame.width} * frame.format->bitsPerPixel + 7) / 8;
        // Strips of about 64 KB, as libtiff suggests.
        ok = ok && TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(t, 0));
        m_layout = layout;
        m_row = 0;
        m_metadata = frame.metadata;
        return ok ? S_OK : failure();
    }

    HRESULT writeRows(const std::uint8_t* rows, std::size_t stride, std::uint32_t count) override {
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::uint8_t* row = rows + stride * i;
            if (m_layout->bgr) {
                const std::size_t pixel = m_layout->samples;
                m_scratch.assign(row, row + m_rowBytes);
                for (std::size_t b = 0; b + 2 < m_rowBytes; b += pixel) std::swap(m_scratch[b], m_scratch[b + 2]);
                row = m_scratch.data();
            }
            if (TIFFWriteScanline(m_tiff, const_cast<std::uint8_t*>(row), m_row++, 0) < 0) return failure();
        }
        return S_OK;
    }

    HRESULT finish() override {
        HRESULT hr = writeSubDirectories();
        if (hr == S_OK && !TIFFWriteDirectory(m_tiff)) hr = failure();
        m_metadata.reset();
        return hr;
    }

    HRESULT commit() override {
        if (!m_sink.write(m_file.bytes.data(), m_file.bytes.size()) || !m_sink.flush()) return m_sink.error();
        return S_OK;
    }

private:
    bool open() {
        TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
        if (!options) return false;
        TIFFOpenOptionsSetErrorHandlerExtR(options, onMessage, nullptr);
        TIFFOpenOptionsSetWarningHandlerExtR(options, onMessage, nullptr);
        // "m": nothing mapped; little-endian, as the platform writes.
        m_tiff = TIFFClientOpenExt("stream", "wlm", &m_file, onRead, onWrite, onSeek, onClose, onSize, onMap, onUnmap,
                                   options);
        TIFFOpenOptionsFree(options);
        return m_tiff != nullptr;
    }

    // The page IFD's EXIF and GPS directories (with EXIF's interop directory), laid out by the same
    // IFD writer as a JPEG's APP1 and placed after the page's strips; libtiff writes the page's
    // directory past them with its pointers set. Its custom-directory calls would need every EXIF
    // tag's libtiff type, and would drop the tags it does not know.
    [[nodiscard]] HRESULT writeSubDirectories() {
        const metadata::MetadataBlock* ifd = m_metadata ? m_metadata->findBlock(u"ifd", 0) : nullptr;
        if (!ifd) return S_OK;
        // The last strip goes out first, so that nothing libtiff still holds lands over them.
        if (!TIFFFlushData(m_tiff)) return failure();
        for (const metadata::MetadataItem& item : ifd->items()) {
            if (!item.block) continue;
            const metadata::BlockRule* rule =
                metadata::findRule(metadata::childBlocks(ifd->format()), item.block->name());
            if (!rule || !rule->tag || !metadata::isIfdFormat(*rule->format)) continue;
            const std::uint64_t offset = (m_file.bytes.size() + 1) & ~std::uint64_t{1};
            if (offset > UINT32_MAX) return WINCODEC_ERR_TOOMUCHMETADATA;
            std::vector<std::uint8_t> bytes;
            try {
                bytes = metadata::buildIfdAt(*item.block, static_cast<std::uint32_t>(offset), 0);
                if (bytes.size() <= 6) continue;  // no fields
                if (offset + bytes.size() > UINT32_MAX) return WINCODEC_ERR_TOOMUCHMETADATA;
                m_file.bytes.resize(static_cast<std::size_t>(offset));
                m_file.bytes.insert(m_file.bytes.end(), bytes.begin(), bytes.end());
            } catch (const std::bad_alloc&) {
                return E_OUTOFMEMORY;
            }
            if (!TIFFSetField(m_tiff, rule->tag, offset)) return failure();
        }
        return S_OK;
    }

    bool setColorMap(const std::vector<WICColor>& palette, std::uint16_t bits) {
        const std::size_t entries = std::size_t{1} << bits;
        m_map.assign(entries * 3, 0);
        for (std::size_t i = 0; i < entries && i < palette.size(); ++i) {
            m_map[i] = static_cast<std::uint16_t>(((palette[i] >> 16) & 0xFF) * 257);
            m_map[entries + i] = static_cast<std::uint16_t>(((palette[i] >> 8) & 0xFF) * 257);
            m_map[2 * entries + i] = static_cast<std::uint16_t>((palette[i] & 0xFF) * 257);
        }
        return TIFFSetField(m_tiff, TIFFTAG_COLORMAP, m_map.data(), m_map.data() + entries, m_map.data() + 2 * entries);
    }

    [[nodiscard]] HRESULT failure() const { return m_file.outOfMemory ? E_OUTOFMEMORY : WINCODEC_ERR_GENERIC_ERROR; }

    StreamSink& m_sink;
    MemoryFile m_file;
    TIFF* m_tiff = nullptr;
    const TiffLayout* m_layout = nullptr;
    std::size_t m_rowBytes = 0;
    std::uint32_t m_row = 0;
    std::vector<std::uint8_t> m_scratch;
    std::vector<std::uint16_t> m_map;
    std::shared_ptr<const metadata::MetadataBlock> m_metadata;  // the page's, from begin to finish
};

bool never(const OptionValues&) { return false; }

std::unique_ptr<CodecWriter> makeWriter(StreamSink& sink, const OptionValues&) {
    return std::make_unique<TiffWriter>(sink);
}

}  // namespace

const CodecDescription& TiffCodec() {
    static const CodecDescription codec{
        kOptions, negotiate, true, true, 0x7fffffff, never, u"", makeWriter,
    };
    return codec;
}

}  // namespace imaging::encoders
