#include "platform/imaging/wic/ContainerFormats.h"

#include "platform/storage/ContentTypes.h"

namespace imaging::wic {
namespace {

// Storage reports file content types without knowing the codecs; the catalogue's image types are
// handed to it when the platform loads.
[[maybe_unused]] const bool kContentTypesInstalled =
    (Windows::Storage::Streams::implementation::setImageContentTypes(&codecs::contentTypeOfExtension), true);

}  // namespace

rt::guid containerFormatOf(codecs::CodecKind kind) {
    const codecs::ContainerRow* row = codecs::containerOf(kind);
    return row ? row->format : rt::guid{};
}

std::optional<codecs::CodecKind> codecOfContainerFormat(const rt::guid& format) {
    const codecs::ContainerRow* row = codecs::containerOfFormat(format);
    if (!row) return std::nullopt;
    return row->kind;
}

}  // namespace imaging::wic
