#include "platform/imaging/wic/ContainerFormats.h"

#include <array>
#include <utility>

#include "platform/imaging/wic/WicTypes.h"

namespace imaging::wic {
namespace {

using codecs::CodecKind;

const std::array<std::pair<CodecKind, const rt::guid*>, 12> kContainers{{
    {CodecKind::Jpeg, &GUID_ContainerFormatJpeg},
    {CodecKind::Png, &GUID_ContainerFormatPng},
    {CodecKind::Gif, &GUID_ContainerFormatGif},
    {CodecKind::Bmp, &GUID_ContainerFormatBmp},
    {CodecKind::Ico, &GUID_ContainerFormatIco},
    {CodecKind::Tiff, &GUID_ContainerFormatTiff},
    {CodecKind::Webp, &GUID_ContainerFormatWebp},
    {CodecKind::Heif, &GUID_ContainerFormatHeif},
    {CodecKind::Wmp, &GUID_ContainerFormatWmp},
    {CodecKind::Dds, &GUID_ContainerFormatDds},
    {CodecKind::Adng, &GUID_ContainerFormatAdng},
    {CodecKind::Raw, &GUID_ContainerFormatRaw},
}};

}  // namespace

rt::guid containerFormatOf(CodecKind kind) {
    for (const auto& [k, g] : kContainers)
        if (k == kind) return *g;
    return {};
}

std::optional<CodecKind> codecOfContainerFormat(const rt::guid& format) {
    for (const auto& [k, g] : kContainers)
        if (*g == format) return k;
    return std::nullopt;
}

}  // namespace imaging::wic
