/*
 * Finds a path's extension, lowers its case and maps it to a MIME type. Text is answered here, and
 * other extensions go to the installed lookup.
 */
#include "platform/storage/ContentTypes.h"

#include <atomic>
#include <string>

namespace Windows::Storage::Streams::implementation {
namespace {

std::atomic<ContentTypeLookup> g_imageContentTypes{nullptr};

// Only A to Z change; other characters stay as they are.
std::u16string lowerCase(std::u16string_view text) {
    std::u16string lower(text);
    for (char16_t& c : lower)
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    return lower;
}

}  // namespace

void setImageContentTypes(ContentTypeLookup lookup) { g_imageContentTypes.store(lookup, std::memory_order_release); }

std::u16string_view extensionOfPath(std::u16string_view path) {
    const std::size_t slash = path.find_last_of(u"/\\");
    const std::size_t dot = path.find_last_of(u'.');
    // A dot before the last separator belongs to a folder: "a.b/file" has no extension, while
    // "a/b.JPG" gives ".JPG".
    if (dot == std::u16string_view::npos || (slash != std::u16string_view::npos && dot < slash)) return {};
    return path.substr(dot);
}

rt::hstring contentTypeOfPath(std::u16string_view path) {
    const std::u16string extension = lowerCase(extensionOfPath(path));
    if (extension.empty()) return {};
    if (extension == u".txt") return rt::hstring(u"text/plain");
    const ContentTypeLookup images = g_imageContentTypes.load(std::memory_order_acquire);
    // Until a lookup is installed, other extensions give an empty type.
    return images ? rt::hstring(images(extension)) : rt::hstring{};
}

}  // namespace Windows::Storage::Streams::implementation
