#include "platform/storage/ContentTypes.h"

#include <array>
#include <utility>

namespace Windows::Storage::Streams::implementation {
namespace {

constexpr std::array<std::pair<std::u16string_view, std::u16string_view>, 14> kTypes{{
    {u".bmp", u"image/bmp"},   {u".dds", u"image/vnd.ms-dds"}, {u".gif", u"image/gif"},
    {u".heic", u"image/heic"}, {u".heif", u"image/heif"},      {u".ico", u"image/x-icon"},
    {u".jpeg", u"image/jpeg"}, {u".jpg", u"image/jpeg"},       {u".jxr", u"image/vnd.ms-photo"},
    {u".png", u"image/png"},   {u".tif", u"image/tiff"},       {u".tiff", u"image/tiff"},
    {u".webp", u"image/webp"}, {u".txt", u"text/plain"},
}};

bool equalsIgnoringCase(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char16_t c = a[i];
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
        if (c != b[i]) return false;
    }
    return true;
}

}  // namespace

std::u16string_view extensionOfPath(std::u16string_view path) {
    const std::size_t slash = path.find_last_of(u"/\\");
    const std::size_t dot = path.find_last_of(u'.');
    if (dot == std::u16string_view::npos || (slash != std::u16string_view::npos && dot < slash)) return {};
    return path.substr(dot);
}

rt::hstring contentTypeOfPath(std::u16string_view path) {
    const std::u16string_view extension = extensionOfPath(path);
    for (const auto& [ext, type] : kTypes)
        if (equalsIgnoringCase(extension, ext)) return rt::hstring(type);
    return {};
}

}  // namespace Windows::Storage::Streams::implementation
