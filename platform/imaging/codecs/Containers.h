#pragma once
// The catalogue of containers: one row per container names it, gives its container-format GUID,
// the MIME types and file extensions it answers to, how it is recognised and opened, and where its
// frames keep their metadata. Everything that lists containers reads these rows.
#include <array>
#include <span>
#include <string_view>

#include "platform/imaging/codecs/BmpDecoder.h"
#include "platform/imaging/codecs/ContainerKinds.h"
#include "platform/imaging/codecs/DdsDecoder.h"
#include "platform/imaging/codecs/GifDecoder.h"
#include "platform/imaging/codecs/HeifDecoder.h"
#include "platform/imaging/codecs/IcoDecoder.h"
#include "platform/imaging/codecs/JpegDecoder.h"
#include "platform/imaging/codecs/JxrDecoder.h"
#include "platform/imaging/codecs/PngDecoder.h"
#include "platform/imaging/codecs/RawDecoder.h"
#include "platform/imaging/codecs/TiffDecoder.h"
#include "platform/imaging/codecs/WebpDecoder.h"

namespace imaging::codecs {
namespace rows {

using K = CodecKind;
using M = FrameMetadata;
using E = Encoder;
using Strings = std::u16string_view[];

inline constexpr Strings kPngMime{u"image/png"}, kPngExt{u".png"};
inline constexpr Strings kJpegMime{u"image/jpeg"}, kJpegExt{u".jpg", u".jpeg"};
inline constexpr Strings kGifMime{u"image/gif"}, kGifExt{u".gif"};
inline constexpr Strings kBmpMime{u"image/bmp"}, kBmpExt{u".bmp"};
inline constexpr Strings kTiffMime{u"image/tiff"}, kTiffExt{u".tif", u".tiff"};
inline constexpr Strings kWebpMime{u"image/webp"}, kWebpExt{u".webp"};
// Each extension reports the MIME type at its own index.
inline constexpr Strings kHeifMime{u"image/heic", u"image/heif"}, kHeifExt{u".heic", u".heif"};
inline constexpr Strings kJxrMime{u"image/vnd.ms-photo"}, kJxrExt{u".jxr"};
inline constexpr Strings kDdsMime{u"image/vnd.ms-dds"}, kDdsExt{u".dds"};
inline constexpr Strings kIcoMime{u"image/x-icon"}, kIcoExt{u".ico"};

// ICO's signature is the weakest, so it is tried last. Raw formats built on TIFF with a
// signature of their own (CR2) come before TIFF; DNG is handed on by the TIFF codec and has no
// decoder of its own, so its row comes after every row that has one.
inline constexpr ContainerRow kAll[] = {
    {K::Png, "png", GUID_ContainerFormatPng, kPngMime, kPngExt, PngDecoder::sniff, PngDecoder::open, M::Exif, E::Png},
    {K::Jpeg, "jpeg", GUID_ContainerFormatJpeg, kJpegMime, kJpegExt, JpegDecoder::sniff, JpegDecoder::open, M::App1Exif,
     E::Jpeg},
    {K::Gif, "gif", GUID_ContainerFormatGif, kGifMime, kGifExt, GifDecoder::sniff, GifDecoder::open, M::Exif, E::Gif},
    {K::Bmp, "bmp", GUID_ContainerFormatBmp, kBmpMime, kBmpExt, BmpDecoder::sniff, BmpDecoder::open, M::None, E::Bmp},
    {K::Raw, "raw", GUID_ContainerFormatRaw, {}, {}, RawDecoder::sniff, RawDecoder::open, M::Exif, E::None},
    {K::Tiff, "tiff", GUID_ContainerFormatTiff, kTiffMime, kTiffExt, TiffDecoder::sniff, TiffDecoder::open,
     M::Directory, E::Tiff},
    {K::Webp, "webp", GUID_ContainerFormatWebp, kWebpMime, kWebpExt, WebpDecoder::sniff, WebpDecoder::open, M::Exif,
     E::None},
    {K::Heif, "heif", GUID_ContainerFormatHeif, kHeifMime, kHeifExt, HeifDecoder::sniff, HeifDecoder::open, M::Exif,
     E::Heif},
    {K::Wmp, "jpegxr", GUID_ContainerFormatWmp, kJxrMime, kJxrExt, JxrDecoder::sniff, JxrDecoder::open, M::Exif,
     E::Wmp},
    {K::Dds, "dds", GUID_ContainerFormatDds, kDdsMime, kDdsExt, DdsDecoder::sniff, DdsDecoder::open, M::None, E::None},
    {K::Ico, "ico", GUID_ContainerFormatIco, kIcoMime, kIcoExt, IcoDecoder::sniff, IcoDecoder::open, M::None, E::None},
    {K::Adng, "dng", GUID_ContainerFormatAdng, {}, {}, nullptr, nullptr, M::Exif, E::None},
};

// Function addresses are not constants under every sanitizer, so the decoder columns are checked
// by the tests and only the plain columns here.
consteval bool wellFormed() {
    for (const ContainerRow& row : kAll) {
        if (row.mimeTypes.size() > 1 && row.mimeTypes.size() != row.extensions.size()) return false;
        if (row.mimeTypes.empty() != row.extensions.empty()) return false;
        for (const ContainerRow& other : kAll)
            if (&other != &row && (other.kind == row.kind || other.format == row.format || other.name == row.name ||
                                   (row.encoder != Encoder::None && other.encoder == row.encoder)))
                return false;
    }
    return true;
}
static_assert(wellFormed(), "each container and encoder once, with one MIME type or one per extension");

}  // namespace rows

inline constexpr std::span<const ContainerRow> kContainers = rows::kAll;

// The rows without their hooks, for code outside the platform (which cannot call the decoders).
struct ContainerIdentity {
    CodecKind kind;
    std::string_view name;
    rt::guid format;
};

inline constexpr auto kContainerIdentities = [] {
    std::array<ContainerIdentity, std::size(rows::kAll)> identities{};
    for (std::size_t i = 0; i < identities.size(); ++i)
        identities[i] = {kContainers[i].kind, kContainers[i].name, kContainers[i].format};
    return identities;
}();

constexpr const ContainerIdentity* identityOfFormat(const rt::guid& format) {
    for (const ContainerIdentity& identity : kContainerIdentities)
        if (identity.format == format) return &identity;
    return nullptr;
}

// Every container, in the order their signatures are tried.
std::span<const ContainerRow> containers();
const ContainerRow* containerOf(CodecKind kind);
const ContainerRow* containerOfFormat(const rt::guid& format);
// The MIME type of a lower-case file extension (".jpg"), or empty when no container has it.
std::u16string_view contentTypeOfExtension(std::u16string_view extension);

}  // namespace imaging::codecs
