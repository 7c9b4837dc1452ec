#pragma once
// The container-format GUID of each codec, and back, from the catalogue's rows.
#include <optional>

#include "platform/imaging/codecs/Containers.h"
#include "platform/runtime/guid.h"

namespace imaging::wic {

rt::guid containerFormatOf(codecs::CodecKind kind);
std::optional<codecs::CodecKind> codecOfContainerFormat(const rt::guid& format);

}  // namespace imaging::wic
