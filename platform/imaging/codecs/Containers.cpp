/*
 * Looks up catalogue rows by kind, GUID or extension with linear scans, giving null or an empty
 * view when nothing matches.
 */
#include "platform/imaging/codecs/Containers.h"

namespace imaging::codecs {

std::span<const ContainerRow> containers() { return kContainers; }

const ContainerRow* containerOf(CodecKind kind) {
    for (const ContainerRow& row : kContainers)
        if (row.kind == kind) return &row;
    return nullptr;
}

const ContainerRow* containerOfFormat(const rt::guid& format) {
    for (const ContainerRow& row : kContainers)
        if (row.format == format) return &row;
    return nullptr;
}

std::u16string_view contentTypeOfExtension(std::u16string_view extension) {
    for (const ContainerRow& row : kContainers)
        for (std::size_t i = 0; i < row.extensions.size(); ++i)
            if (extension == row.extensions[i])
                return row.mimeTypes[row.mimeTypes.size() == 1 ? 0 : i];
    return {};
}

}  // namespace imaging::codecs
