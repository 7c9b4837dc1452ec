#include "platform/imaging/codecs/JxrDecoder.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/imaging/codecs/Bytes.h"
#include "platform/imaging/codecs/JxrFacts.h"
#include "platform/imaging/codecs/JxrShim.h"
#include "platform/imaging/codecs/Limits.h"
#include "platform/imaging/codecs/WholeFile.h"

namespace imaging::codecs {
namespace {

// Most formats share the platform's common GUID prefix {6FDDC324-4E03-4BFE-B185-3D77768DC9xx}
// and differ in the last byte; four have GUIDs of their own, told apart by their first word.
struct FormatEntry {
    std::uint32_t data1;
    std::uint8_t last;
    PixelLayout layout;
};

constexpr std::uint32_t kCommon = 0x6FDDC324;
constexpr FormatEntry kFormats[] = {
    {kCommon, 0x05, PixelLayout::BlackWhite},    {kCommon, 0x08, PixelLayout::Gray8},
    {kCommon, 0x09, PixelLayout::BGR555},        {kCommon, 0x0A, PixelLayout::BGR565},
    {kCommon, 0x0B, PixelLayout::Gray16},        {kCommon, 0x0C, PixelLayout::BGR24},
    {kCommon, 0x0D, PixelLayout::RGB24},         {kCommon, 0x0E, PixelLayout::BGR32},
    {kCommon, 0x0F, PixelLayout::BGRA32},        {kCommon, 0x10, PixelLayout::PBGRA32},
    {kCommon, 0x11, PixelLayout::GrayFloat32},   {kCommon, 0x12, PixelLayout::RGB48Fixed},
    {kCommon, 0x13, PixelLayout::GrayFixed16},   {kCommon, 0x14, PixelLayout::BGR101010},
    {kCommon, 0x15, PixelLayout::RGB48},         {kCommon, 0x16, PixelLayout::RGBA64},
    {kCommon, 0x17, PixelLayout::PRGBA64},       {kCommon, 0x18, PixelLayout::RGB96Fixed},
    {kCommon, 0x19, PixelLayout::RGBA128Float},  {kCommon, 0x1A, PixelLayout::PRGBA128Float},
    {kCommon, 0x1B, PixelLayout::RGB128Float},   {kCommon, 0x1C, PixelLayout::CMYK32},
    {kCommon, 0x1D, PixelLayout::RGBA64Fixed},   {kCommon, 0x1E, PixelLayout::RGBA128Fixed},
    {kCommon, 0x1F, PixelLayout::CMYK64},        {kCommon, 0x2C, PixelLayout::CMYKA40},
    {kCommon, 0x2D, PixelLayout::CMYKA80},       {kCommon, 0x3A, PixelLayout::RGBA64Half},
    {kCommon, 0x3B, PixelLayout::RGB48Half},     {kCommon, 0x3D, PixelLayout::RGBE32},
    {kCommon, 0x3E, PixelLayout::GrayHalf16},    {kCommon, 0x3F, PixelLayout::GrayFixed32},
    {kCommon, 0x40, PixelLayout::RGB64Fixed},    {kCommon, 0x41, PixelLayout::RGB128Fixed},
    {kCommon, 0x42, PixelLayout::RGB64Half},     {0xD98C6B95, 0xF1, PixelLayout::RGB32},
    {0xF5C7AD2D, 0xE9, PixelLayout::RGBA32},     {0x3CC4A650, 0xBA, PixelLayout::PRGBA32},
    {0xE3FED78F, 0x27, PixelLayout::RGB96Float},
};

PixelLayout layoutOf(const std::array<std::uint8_t, 16>& guid) {
    const std::uint32_t data1 = le32(guid.data());
    for (const FormatEntry& e : kFormats) {
        if (e.data1 == data1 && e.last == guid[15]) return e.layout;
    }
    return PixelLayout::Unknown;
}

// The container is a TIFF structure under its own magic number: the bytes up to the end of its
// directories, under TIFF's, read as the frame's IFD with its EXIF and GPS directories. Offsets
// past them read as absent; a header claiming more than the directories' budget gives none.
std::vector<std::uint8_t> containerDirectories(std::span<const std::uint8_t> file, std::uint64_t end) {
    constexpr std::uint64_t kMaxDirectoryBytes = std::uint64_t{64} << 20;
    end = std::min<std::uint64_t>(end, file.size());
    if (end < 8 || end > kMaxDirectoryBytes || file[0] != 'I' || file[1] != 'I') return {};
    std::vector<std::uint8_t> tiff(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(end));
    tiff[2] = 42;
    tiff[3] = 0;
    return tiff;
}

// jxrlib's ORIENTATION (flip vertical, flip horizontal, rotate clockwise bits) as an EXIF value.
std::uint16_t exifOrientation(int o) {
    static constexpr std::uint16_t kExif[8] = {1, 4, 2, 3, 6, 7, 5, 8};
    return o >= 0 && o < 8 ? kExif[o] : 1;
}

// Debian builds jxrlib with its assertions on, and its reader of the container's directory asserts
// what it should have checked: the orientation below 8 and the type of each descriptive tag.
// Those entries are checked here first, as jxrlib would read them, so a damaged directory is
// refused instead of aborting the process.
constexpr std::uint16_t kTypeByte = 1, kTypeAscii = 2, kTypeShort = 3, kTypeUndefined = 7;

enum class TagRule { Any, Orientation, Ascii, Short1, Short2, Utf16 };

TagRule ruleOf(std::uint16_t tag) {
    switch (tag) {
        case 0xBC02: return TagRule::Orientation;
        case 0x010D:
        case 0x010E:
        case 0x010F:
        case 0x0110:
        case 0x011D:
        case 0x0131:
        case 0x0132:
        case 0x013B:
        case 0x013C:
        case 0x8298: return TagRule::Ascii;
        case 0x4746:
        case 0x4749: return TagRule::Short1;  // rating stars and value
        case 0x0129: return TagRule::Short2;  // page number
        case 0x9C9B: return TagRule::Utf16;   // caption
        default: return TagRule::Any;
    }
}

// The entry's value bytes: up to four in the entry itself, more at its offset.
std::span<const std::uint8_t> valueBytes(std::span<const std::uint8_t> file, const std::uint8_t* entry,
                                         std::uint32_t count) {
    if (count <= 4) return {entry + 8, count};
    const std::uint64_t at = le32(entry + 8);
    if (at + count > file.size()) return {};
    return file.subspan(static_cast<std::size_t>(at), count);
}

bool entryIsSound(std::span<const std::uint8_t> file, const std::uint8_t* entry) {
    const std::uint16_t type = le16(entry + 2);
    const std::uint32_t count = le32(entry + 4);
    switch (ruleOf(le16(entry))) {
        case TagRule::Any: return true;
        case TagRule::Orientation: return count != 1 || le32(entry + 8) < 8;  // jxrlib refuses other counts
        case TagRule::Short1: return type == kTypeShort && count == 1;
        case TagRule::Short2: return type == kTypeShort && count == 2;
        case TagRule::Ascii: {
            if (type != kTypeAscii || count == 0) return false;
            // Text it cannot read jxrlib passes over; text it reads must end in a null.
            const auto text = valueBytes(file, entry, count);
            return text.size() != count || text.back() == 0;
        }
        case TagRule::Utf16: {
            if ((type != kTypeByte && type != kTypeUndefined) || count < 2) return false;
            // Under two bytes jxrlib reads the unit before its buffer.
            const auto text = valueBytes(file, entry, count);
            const std::size_t last = (count / 2 - 1) * 2;
            return text.size() != count || (text[last] == 0 && text[last + 1] == 0);
        }
    }
    return true;
}

// Bytes a value of the type takes; types jxrlib does not know count one byte, so their count too
// must fit in the file.
std::uint64_t typeSize(std::uint16_t type) {
    static constexpr std::uint8_t kSizes[13] = {1, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};
    return type < 13 ? kSizes[type] : 1;
}

// jxrlib reads every entry and allocates for a value by its count before reading it, and asserts
// where a read fails; so the directory and every value it points at must lie inside the file.
bool entryFits(std::span<const std::uint8_t> file, const std::uint8_t* entry) {
    const std::uint64_t bytes = typeSize(le16(entry + 2)) * le32(entry + 4);
    return bytes <= 4 || std::uint64_t{le32(entry + 8)} + bytes <= file.size();
}

// Also finds where the coded image starts.
Status checkDirectory(std::span<const std::uint8_t> file, std::uint32_t& imageOffset) {
    if (file.size() < 8) return Status::ok();  // jxrlib's own reads fail cleanly on these
    const std::uint64_t at = le32(file.data() + 4);
    if (at + 2 > file.size() || at + 2 + std::uint64_t{le16(file.data() + at)} * 12 > file.size()) {
        return {WINCODEC_ERR_STREAMREAD, "JPEG XR: the directory runs past the end of the file"};
    }
    const std::uint16_t entries = le16(file.data() + at);
    for (std::uint64_t i = 0; i < entries; ++i) {
        const std::uint8_t* entry = file.data() + at + 2 + i * 12;
        if (!entryFits(file, entry))
            return {WINCODEC_ERR_STREAMREAD, "JPEG XR: a directory entry's value lies outside the file"};
        if (!entryIsSound(file, entry)) return {WINCODEC_ERR_BADHEADER, "JPEG XR: a damaged directory entry"};
        if (le16(entry) == 0xBCC0) imageOffset = le32(entry + 8);
    }
    return Status::ok();
}

// jxrlib's header bit reader: most significant bit first, zeros past the end.
class HeaderBits {
public:
    HeaderBits(std::span<const std::uint8_t> bytes, std::size_t at) : m_bytes(bytes), m_at(at) {}
    std::uint32_t get(std::uint32_t bits) {
        std::uint32_t v = 0;
        for (std::uint32_t i = 0; i < bits; ++i) {
            if (m_left == 0) {
                m_byte = m_at < m_bytes.size() ? m_bytes[m_at] : 0;
                ++m_at;
                m_left = 8;
            }
            v = (v << 1) | ((m_byte >> --m_left) & 1);
        }
        return v;
    }
    void toByte() { m_left = 0; }
    bool past() const { return m_at > m_bytes.size(); }

private:
    std::span<const std::uint8_t> m_bytes;
    std::size_t m_at;
    std::uint8_t m_byte = 0;
    std::uint32_t m_left = 0;
};

void skipQuantizer(HeaderBits& b, std::uint32_t channels) {
    if (channels >= 16) return;
    const std::uint32_t mode = channels > 1 ? b.get(2) : 0;
    b.get(8);
    if (mode == 1) b.get(8);
    if (mode > 1) b.get(8 * (channels - 1));
}

// A plane header as jxrlib reads it: false where it fails, having read part of it, or where its
// colour format is the reserved one (jxrlib would go on without a channel count).
bool planeHeaderIsSound(HeaderBits& b, std::uint32_t bitDepth, std::uint32_t& channels, bool& unscaled) {
    enum { kYOnly, kYuv420, kYuv422, kYuv444, kCmyk, kReserved, kNComponent };
    const std::uint32_t format = b.get(3);
    if (format > kNComponent || format == kReserved) return false;
    unscaled = b.get(1) != 0;
    const std::uint32_t subband = b.get(4);
    if (format == kYOnly) channels = 1;
    if (format >= kYuv420 && format <= kYuv444) channels = 3;
    if (format == kCmyk) channels = 4;
    if (format == kYuv420) b.get(8);
    if (format == kYuv422 || format == kYuv444) b.get(8);
    if (format == kNComponent) {
        channels = b.get(4) + 1;
        b.get(4);
    }
    if (bitDepth == 2 || bitDepth == 3 || bitDepth == 5 || bitDepth == 6) b.get(8);  // 16, 16S, 32, 32S
    if (bitDepth == 7) b.get(16);                                                    // 32F
    if (b.get(1) == 1) skipQuantizer(b, channels);
    bool ownLowpass = subband == 3, ownHighpass = subband == 2;  // DC only; no highpass
    if (subband != 3) {
        if (b.get(1) == 0) {
            ownLowpass = true;
            if (b.get(1) == 1) skipQuantizer(b, channels);
        }
        if (subband != 2 && b.get(1) == 0) {
            ownHighpass = true;
            if (b.get(1) == 1) skipQuantizer(b, channels);
        }
    }
    b.toByte();
    return ownLowpass || ownHighpass;
}

// jxrlib ignores a failure in the header of an interleaved alpha plane and then asserts that its
// reader stopped on a byte boundary, which aborts the process; such a header is refused here, and
// so is an alpha plane whose arithmetic (scaled or not) is not the image's, another assertion.
Status checkAlphaPlaneHeader(std::span<const std::uint8_t> file, std::uint32_t imageOffset) {
    HeaderBits b(file, std::size_t{imageOffset} + 8);  // after "WMPHOTO\0"
    b.get(8);
    const bool tiling = b.get(1);
    b.get(5);
    b.get(2);
    const bool shortHeader = b.get(1);
    b.get(1);
    const bool windowed = b.get(1);
    b.get(1);
    const bool stretched = b.get(1);
    b.get(2);
    const bool alpha = b.get(1);
    b.get(4);
    std::uint32_t bitDepth = b.get(4);
    if (bitDepth == 0xF) bitDepth = 0;
    b.get(shortHeader ? 32 : 64);
    std::uint32_t columns = 0, rows = 0;
    if (tiling) {
        columns = b.get(12);
        rows = b.get(12);
    }
    for (std::uint32_t i = 0; i < columns + rows; ++i) b.get(shortHeader ? 8 : 16);
    if (stretched) {
        for (std::uint32_t i = 0; i < (columns + 1) * (rows + 1) && !b.past(); ++i) b.get(8);
    }
    if (windowed) b.get(24);
    b.toByte();
    std::uint32_t channels = 0;
    bool imageUnscaled = false, alphaUnscaled = false;
    // jxrlib refuses this one itself, or the checks after it read do.
    if (!planeHeaderIsSound(b, bitDepth, channels, imageUnscaled)) return Status::ok();
    if (!alpha) return Status::ok();
    if (!planeHeaderIsSound(b, bitDepth, channels, alphaUnscaled)) {
        return {WINCODEC_ERR_BADHEADER, "JPEG XR: a damaged alpha plane header"};
    }
    if (alphaUnscaled != imageUnscaled) {
        return {WINCODEC_ERR_BADHEADER, "JPEG XR: the alpha plane's arithmetic is not the image's"};
    }
    return Status::ok();
}

Status jxrStatus(int err, HRESULT corrupt) {
    HRESULT code = corrupt;
    if (err == kJxrOutOfMemory) code = E_OUTOFMEMORY;
    if (err == kJxrFileIo || err == kJxrBufferOverflow) code = WINCODEC_ERR_STREAMREAD;
    if (err == kJxrUnsupported) code = WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT;
    return {code, "JPEG XR: decoding failed (" + std::to_string(err) + ")"};
}

}  // namespace

bool JxrDecoder::sniff(std::span<const std::uint8_t> head) {
    return head.size() >= 4 && head[0] == 'I' && head[1] == 'I' && head[2] == 0xBC && head[3] <= 1;
}

Result<std::unique_ptr<Decoder>> JxrDecoder::open(std::shared_ptr<ByteSource> source) {
    std::unique_ptr<JxrDecoder> decoder(new JxrDecoder(std::move(source)));
    CODEC_RETURN_IF_FAILED(decoder->readHeader());
    return std::unique_ptr<Decoder>(std::move(decoder));
}

Status JxrDecoder::readHeader() {
    auto bytes = wholeFile(source(), m_storage);
    if (!bytes.isOk()) return bytes.status();
    m_bytes = bytes.value();
    if (!sniff(m_bytes)) return {WINCODEC_ERR_BADHEADER, "not a JPEG XR file"};
    std::uint32_t imageOffset = 0;
    CODEC_RETURN_IF_FAILED(checkDirectory(m_bytes, imageOffset));
    CODEC_RETURN_IF_FAILED(checkAlphaPlaneHeader(m_bytes, imageOffset));
    JxrHeader h;
    if (const int err = jxrReadHeader(m_bytes, h); err != 0) return jxrStatus(err, WINCODEC_ERR_BADHEADER);
    // jxrlib decodes a cut-short image without complaint, so the stored length is checked here.
    if (h.dataEnd > m_bytes.size()) return {WINCODEC_ERR_STREAMREAD, "JPEG XR: the image data is cut short"};
    FrameFacts f;
    f.width = h.width;
    f.height = h.height;
    CODEC_RETURN_IF_FAILED(Limits::checkImageSize(f.width, f.height));
    f.layout = layoutOf(h.pixelFormat);
    if (f.layout == PixelLayout::Unknown)
        return {WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT, "JPEG XR: unsupported pixel format"};
    if (!h.outputMatchesPixelFormat) {
        return {WINCODEC_ERR_BADHEADER, "JPEG XR: the image's colour format or bit depth is not its pixel format's"};
    }
    if (!h.internalFormatKnown) return {WINCODEC_ERR_BADHEADER, "JPEG XR: a reserved internal colour format"};
    if (h.dpiX > 0 && h.dpiY > 0) {
        f.dpiX = h.dpiX;
        f.dpiY = h.dpiY;
    }
    f.metadata.icc = std::move(h.icc);
    f.metadata.xmp = std::move(h.xmp);
    f.metadata.exif = containerDirectories(m_bytes, h.directoriesEnd);
    f.details = JxrFacts{h.pixelFormat, h.hasAlpha, exifOrientation(h.orientation)};
    m_frames.push_back(std::move(f));
    m_container.codec = CodecKind::Wmp;
    m_container.frameCount = 1;
    return Status::ok();
}

Status JxrDecoder::decodeNative(std::uint32_t, std::uint8_t* dst, std::size_t stride) {
    if (const int err = jxrDecode(m_bytes, dst, stride); err != 0) return jxrStatus(err, WINCODEC_ERR_BADSTREAMDATA);
    return Status::ok();
}

}  // namespace imaging::codecs
