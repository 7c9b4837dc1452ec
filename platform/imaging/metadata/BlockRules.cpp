#include "platform/imaging/metadata/BlockRules.h"

#include "platform/imaging/metadata/MetadataFormats.h"
#include "platform/imaging/wicapi/WicTypes.h"

namespace imaging::metadata {
namespace {

bool sameName(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c; };
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

using R = BlockRule;

constexpr R kJpegFrame[] = {{u"app0", &GUID_MetadataFormatApp0, 0},
                            {u"app1", &GUID_MetadataFormatApp1, 0},
                            {u"xmp", &GUID_MetadataFormatXMP, 0},
                            {u"app13", &GUID_MetadataFormatApp13, 0},
                            {u"com", &GUID_MetadataFormatJpegComment, 0}};
constexpr R kPngFrame[] = {{u"tEXt", &GUID_MetadataFormatChunktEXt, 0}, {u"iTXt", &GUID_MetadataFormatChunkiTXt, 0},
                           {u"tIME", &GUID_MetadataFormatChunktIME, 0}, {u"gAMA", &GUID_MetadataFormatChunkgAMA, 0},
                           {u"cHRM", &GUID_MetadataFormatChunkcHRM, 0}, {u"sRGB", &GUID_MetadataFormatChunksRGB, 0},
                           {u"ifd", &GUID_MetadataFormatIfd, 0},        {u"xmp", &GUID_MetadataFormatXMP, 0}};
constexpr R kTiffFrame[] = {{u"ifd", &GUID_MetadataFormatIfd, 0}};
constexpr R kGifFrame[] = {{u"imgdesc", &GUID_MetadataFormatIMD, 0},
                           {u"grctlext", &GUID_MetadataFormatGCE, 0},
                           {u"commentext", &GUID_MetadataFormatGifComment, 0}};
constexpr R kGifContainer[] = {{u"logscrdesc", &GUID_MetadataFormatLSD, 0},
                               {u"appext", &GUID_MetadataFormatAPE, 0},
                               {u"commentext", &GUID_MetadataFormatGifComment, 0}};
// JPEG XR keeps EXIF's directories and an XMP packet at the top; HEIF its packet inside the IFD
// ("/ifd/xmp"), as its readers show it.
constexpr R kExifAndXmp[] = {{u"ifd", &GUID_MetadataFormatIfd, 0}, {u"xmp", &GUID_MetadataFormatXMP, 0}};

constexpr R kApp1[] = {{u"ifd", &GUID_MetadataFormatIfd, 0}, {u"thumb", &GUID_MetadataFormatThumbnail, 0}};
constexpr R kIfd[] = {{u"exif", &GUID_MetadataFormatExif, 34665},
                      {u"gps", &GUID_MetadataFormatGps, 34853},
                      {u"xmp", &GUID_MetadataFormatXMP, 700},
                      {u"iptc", &GUID_MetadataFormatIPTC, 33723},
                      {u"irb", &GUID_MetadataFormatIRB, 34377}};
constexpr R kExif[] = {{u"interop", &GUID_MetadataFormatInterop, 40965}};
constexpr R kApp13[] = {{u"irb", &GUID_MetadataFormatIRB, 0}};
constexpr R kIrb[] = {{u"8bimiptc", &GUID_MetadataFormat8BIMIPTC, 0}};
constexpr R kIptcHolder[] = {{u"iptc", &GUID_MetadataFormatIPTC, 0}};

struct Roots {
    const rt::guid* container;
    std::span<const BlockRule> frame;
    std::span<const BlockRule> container_;
};

const Roots kRoots[] = {
    {&GUID_ContainerFormatJpeg, kJpegFrame, {}}, {&GUID_ContainerFormatPng, kPngFrame, {}},
    {&GUID_ContainerFormatTiff, kTiffFrame, {}}, {&GUID_ContainerFormatGif, kGifFrame, kGifContainer},
    {&GUID_ContainerFormatHeif, kTiffFrame, {}}, {&GUID_ContainerFormatWmp, kExifAndXmp, {}},
};

struct Children {
    const rt::guid* parent;
    std::span<const BlockRule> rules;
};

const Children kChildren[] = {
    {&GUID_MetadataFormatApp1, kApp1},   {&GUID_MetadataFormatIfd, kIfd}, {&GUID_MetadataFormatExif, kExif},
    {&GUID_MetadataFormatApp13, kApp13}, {&GUID_MetadataFormatIRB, kIrb}, {&GUID_MetadataFormat8BIMIPTC, kIptcHolder},
};

constexpr VARTYPE kTiffElements[] = {VT_UI1, VT_UI2, VT_UI4, VT_UI8, VT_I1, VT_I2, VT_I4, VT_I8, VT_R4, VT_R8};

}  // namespace

std::span<const BlockRule> rootBlocks(const rt::guid& containerFormat, WriterScope scope) {
    for (const Roots& r : kRoots)
        if (*r.container == containerFormat) return scope == WriterScope::Frame ? r.frame : r.container_;
    return {};
}

std::span<const BlockRule> childBlocks(const rt::guid& blockFormat) {
    for (const Children& c : kChildren)
        if (*c.parent == blockFormat) return c.rules;
    return {};
}

const BlockRule* findRule(std::span<const BlockRule> rules, std::u16string_view name) {
    for (const BlockRule& r : rules)
        if (sameName(r.name, name)) return &r;
    return nullptr;
}

bool isIfdFormat(const rt::guid& format) {
    return format == GUID_MetadataFormatIfd || format == GUID_MetadataFormatExif || format == GUID_MetadataFormatGps ||
           format == GUID_MetadataFormatInterop || format == GUID_MetadataFormatThumbnail ||
           format == GUID_MetadataFormatSubIfd;
}

bool isXmpFormat(const rt::guid& format) {
    return format == GUID_MetadataFormatXMP || format == GUID_MetadataFormatXMPBag ||
           format == GUID_MetadataFormatXMPSeq || format == GUID_MetadataFormatXMPAlt ||
           format == GUID_MetadataFormatXMPStruct;
}

bool isTiffValueType(VARTYPE type) noexcept {
    if (type == VT_LPSTR || type == VT_BLOB) return true;
    const VARTYPE element = type & ~VT_VECTOR;
    for (VARTYPE t : kTiffElements)
        if (t == element) return true;
    return false;
}

}  // namespace imaging::metadata
