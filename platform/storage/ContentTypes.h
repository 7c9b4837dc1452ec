#pragma once
// MIME type of a file from its extension, as the platform reports it for files; empty if unknown.
#include <string_view>

#include "platform/runtime/hstring.h"

namespace Windows::Storage::Streams::implementation {

rt::hstring contentTypeOfPath(std::u16string_view path);
// ".jpg" style extension, with the dot; empty when the name has none.
std::u16string_view extensionOfPath(std::u16string_view path);

// The MIME type of a lower-case extension with its dot, or empty. Image types belong to the
// imaging catalogue, which sits above storage and installs its lookup here when the platform loads.
using ContentTypeLookup = std::u16string_view (*)(std::u16string_view extension);
void setImageContentTypes(ContentTypeLookup lookup);

}  // namespace Windows::Storage::Streams::implementation
