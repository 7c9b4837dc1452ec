/*
 * Turns a metadata query into a list of segments, and writes item ids back in the same notation.
 * parseQuery cuts the text at slashes outside braces and gives each piece to parseSegment, which
 * takes an optional index, then an optional block hint, then either a braced typed id or a plain
 * name. typedId converts the text of a braced id through number, real or ascii, and an empty
 * PropValue from it means that the text does not fit the type. formatItemId goes the other way,
 * from a PropValue to text.
 */
#include "platform/imaging/metadata/QueryParser.h"

#include <array>
#include <charconv>
#include <limits>
#include <optional>

#include "platform/imaging/metadata/MetadataFormats.h"
#include "platform/runtime/implements.h"

namespace imaging::metadata {
namespace {

struct TypeName {
    std::u16string_view name;
    VARTYPE type;
};

// Names are matched exactly, case included. long and int both give VT_I4, and ulong and uint both
// give VT_UI4, so the id does not keep which spelling the query used.
constexpr std::array<TypeName, 16> kTypes{{
    {u"char", VT_I1},
    {u"uchar", VT_UI1},
    {u"short", VT_I2},
    {u"ushort", VT_UI2},
    {u"long", VT_I4},
    {u"ulong", VT_UI4},
    {u"int", VT_I4},
    {u"uint", VT_UI4},
    {u"longlong", VT_I8},
    {u"ulonglong", VT_UI8},
    {u"float", VT_R4},
    {u"double", VT_R8},
    {u"str", VT_LPSTR},
    {u"wstr", VT_LPWSTR},
    {u"guid", VT_CLSID},
    {u"bool", VT_BOOL},
}};

bool nameChar(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_' || c == u'-' ||
           c == u':' || c == u'.' || c == u' ';  // IPTC names hold spaces ("copyright notice")
}

// Accepts 0x20 to 0x7E; one character outside that range fails the whole text rather than being
// dropped or replaced.
std::optional<std::string> ascii(std::u16string_view text) {
    std::string out;
    for (char16_t c : text) {
        if (c > 0x7E || c < 0x20) return std::nullopt;
        out.push_back(static_cast<char>(c));
    }
    return out;
}

// Parses the whole text as an integer, so "274" and "0x112" both give 274. from_chars reports a
// value out of range for T and stops at the first character that is not a digit, so "70000" for a
// 16-bit T and "27a" both fail.
template <typename T>
std::optional<T> number(std::u16string_view text) {
    const auto narrow = ascii(text);
    if (!narrow || narrow->empty()) return std::nullopt;
    const char* first = narrow->data();
    const char* last = first + narrow->size();
    int base = 10;
    // A bare "0x" is too short for this branch; the decimal parse then stops at the x and fails.
    if (narrow->size() > 2 && (*narrow)[0] == '0' && ((*narrow)[1] == 'x' || (*narrow)[1] == 'X')) {
        first += 2;
        base = 16;
    }
    T value{};
    const auto [end, error] = std::from_chars(first, last, value, base);
    if (error != std::errc() || end != last) return std::nullopt;
    return value;
}

// from_chars ignores the locale, so the decimal separator is a point wherever the program runs.
std::optional<double> real(std::u16string_view text) {
    const auto narrow = ascii(text);
    if (!narrow || narrow->empty()) return std::nullopt;
    double value = 0;
    const auto [end, error] = std::from_chars(narrow->data(), narrow->data() + narrow->size(), value);
    if (error != std::errc() || end != narrow->data() + narrow->size()) return std::nullopt;
    return value;
}

// The typed id of "{type=value}", or empty when the value does not fit.
PropValue typedId(VARTYPE type, std::u16string_view value) {
    // The first argument only carries the type to parse as; its value is ignored.
    auto integer = [&]<typename T>(T, auto make) -> PropValue {
        const auto v = number<T>(value);
        return v ? make(*v) : PropValue();
    };
    switch (type) {
        case VT_I1: return integer(std::int8_t{}, PropValue::i1);
        case VT_UI1: return integer(std::uint8_t{}, PropValue::ui1);
        case VT_I2: return integer(std::int16_t{}, PropValue::i2);
        case VT_UI2: return integer(std::uint16_t{}, PropValue::ui2);
        case VT_I4: return integer(std::int32_t{}, PropValue::i4);
        case VT_UI4: return integer(std::uint32_t{}, PropValue::ui4);
        case VT_I8: return integer(std::int64_t{}, PropValue::i8);
        case VT_UI8: return integer(std::uint64_t{}, PropValue::ui8);
        case VT_R4: {
            const auto v = real(value);
            return v ? PropValue::r4(static_cast<float>(*v)) : PropValue();
        }
        case VT_R8: {
            const auto v = real(value);
            return v ? PropValue::r8(*v) : PropValue();
        }
        case VT_LPSTR: {
            const auto v = ascii(value);
            return v ? PropValue::ansi(*v) : PropValue();
        }
        // There is no ASCII check here, so wstr can hold characters that str refuses. An empty
        // text still gives a VT_LPWSTR, which empty() does not take for a failure.
        case VT_LPWSTR: return PropValue::wide(value);
        case VT_BOOL:
            if (value == u"true" || value == u"1") return PropValue::boolean(true);
            if (value == u"false" || value == u"0") return PropValue::boolean(false);
            return {};
        case VT_CLSID: {
            const auto v = ascii(value);
            if (!v) return {};
            try {
                return PropValue::guid(rt::guid(*v));
            } catch (const char*) {
                return {};
            }
        }
        default: return {};
    }
}

// Consumes text from the front, which fixes the order of the parts. "[2]<xmpbag>dc:subject" gives
// index 2, the XMP bag format and the name dc:subject. With the hint before the index, the bracket
// reaches the name check and is refused.
[[nodiscard]] HRESULT parseSegment(std::u16string_view text, QuerySegment& segment) {
    // Copied before the prefixes are cut away, so it includes the index and the hint.
    segment.text = std::u16string(text);
    if (text.empty()) return WINCODEC_ERR_INVALIDQUERYREQUEST;
    if (text.front() == u'[') {
        const std::size_t close = text.find(u']');
        if (close == std::u16string_view::npos) return WINCODEC_ERR_INVALIDQUERYREQUEST;
        const std::u16string_view index = text.substr(1, close - 1);
        if (index == u"*") {
            segment.indexKind = QuerySegment::Index::Any;
        } else {
            const auto n = number<std::uint32_t>(index);
            if (!n || index.starts_with(u"0x")) return WINCODEC_ERR_INVALIDQUERYREQUEST;
            segment.indexKind = QuerySegment::Index::Number;
            segment.index = *n;
        }
        text.remove_prefix(close + 1);
        // An index must be followed by something to select; "[2]" alone is malformed.
        if (text.empty()) return WINCODEC_ERR_INVALIDQUERYREQUEST;
    }
    if (text.front() == u'<') {
        struct Hint {
            std::u16string_view name;
            const rt::guid* format;
        };
        static constexpr Hint kHints[] = {{u"xmpbag", &GUID_MetadataFormatXMPBag},
                                          {u"xmpseq", &GUID_MetadataFormatXMPSeq},
                                          {u"xmpalt", &GUID_MetadataFormatXMPAlt},
                                          {u"xmpstruct", &GUID_MetadataFormatXMPStruct}};
        const std::size_t close = text.find(u'>');
        if (close == std::u16string_view::npos) return WINCODEC_ERR_INVALIDQUERYREQUEST;
        for (const Hint& h : kHints)
            if (h.name == text.substr(1, close - 1)) segment.blockFormat = h.format;
        // blockFormat starts out null and is still null if no hint matched.
        if (!segment.blockFormat) return WINCODEC_ERR_INVALIDQUERYREQUEST;
        text.remove_prefix(close + 1);
        if (text.empty() || text.front() == u'{') return WINCODEC_ERR_INVALIDQUERYREQUEST;
    }
    if (text.front() == u'{') {
        // This also refuses a lone "{", so the text has at least two characters when the length of
        // inner is computed.
        if (text.back() != u'}') return WINCODEC_ERR_INVALIDQUERYREQUEST;
        const std::u16string_view inner = text.substr(1, text.size() - 2);
        // The first equals sign splits, so a string value may hold more of them: "{str=a=b}" has
        // the value "a=b".
        const std::size_t equals = inner.find(u'=');
        if (equals == std::u16string_view::npos) return WINCODEC_ERR_INVALIDQUERYREQUEST;
        const std::u16string_view typeName = inner.substr(0, equals);
        for (const TypeName& t : kTypes) {
            if (t.name != typeName) continue;
            segment.id = typedId(t.type, inner.substr(equals + 1));
            return segment.id.empty() ? WINCODEC_ERR_INVALIDQUERYREQUEST : S_OK;
        }
        return WINCODEC_ERR_INVALIDQUERYREQUEST;
    }
    // Misplaced syntax characters and characters that no name may hold give different errors, and
    // the first offender decides: "a=é" is a bad request, "é=a" a bad character.
    for (char16_t c : text) {
        if (c == u'{' || c == u'}' || c == u'[' || c == u']' || c == u'=' || c == u'<' || c == u'>')
            return WINCODEC_ERR_INVALIDQUERYREQUEST;
        if (!nameChar(c)) return WINCODEC_ERR_INVALIDQUERYCHARACTER;
    }
    segment.name = std::u16string(text);
    return S_OK;
}

}  // namespace

// out is cleared first and filled as segments parse, so it is only meaningful on success; after a
// failure it may hold the segments before the bad one.
HRESULT parseQuery(std::u16string_view query, std::vector<QuerySegment>& out) {
    out.clear();
    if (query.empty() || query.front() != u'/') return WINCODEC_ERR_INVALIDQUERYREQUEST;
    return rt::impl::boundary([&] {
        std::size_t at = 1;
        while (true) {
            // Braces may hold slashes (string ids), so a segment ends at the first '/' outside them.
            std::size_t end = at;
            // "/{str=a/b}/c" splits into "{str=a/b}" and "c". With an unclosed brace the depth
            // stays above zero, and the rest of the query becomes one segment.
            int depth = 0;
            while (end < query.size() && (depth > 0 || query[end] != u'/')) {
                if (query[end] == u'{')
                    ++depth;
                else if (query[end] == u'}' && depth > 0)
                    --depth;
                ++end;
            }
            QuerySegment segment;
            rt::check_hresult(parseSegment(query.substr(at, end - at), segment));
            out.push_back(std::move(segment));
            if (end >= query.size()) break;
            // After a trailing slash this equals the query's length, so the next pass parses an
            // empty segment and fails: "/a/" is refused, as "/" is on the first pass.
            at = end + 1;
        }
    });
}

// Writes one fixed form for each type, not the original spelling: an id parsed from {int=5} comes
// back as {long=5}, and {ushort=0x112} as {ushort=274}.
std::u16string formatItemId(const PropValue& id) {
    const PROPVARIANT& v = id.get();
    auto text = [](auto n) {
        const std::string s = std::to_string(n);
        // Digits and the minus sign are ASCII, so widening char by char is enough.
        return std::u16string(s.begin(), s.end());
    };
    auto typed = [](std::u16string_view type, std::u16string_view value) {
        return u"{" + std::u16string(type) + u"=" + std::u16string(value) + u"}";
    };
    switch (v.vt) {
        // Written without braces, so an id parsed from {wstr=Title} comes out as Title, which
        // would parse as a name and not as a typed id.
        case VT_LPWSTR: return v.pwszVal ? std::u16string(v.pwszVal) : std::u16string();
        case VT_LPSTR: {
            const std::string s = v.pszVal ? v.pszVal : "";
            return typed(u"str", std::u16string(s.begin(), s.end()));
        }
        case VT_I1: return typed(u"char", text(int(v.cVal)));
        case VT_UI1: return typed(u"uchar", text(unsigned(v.bVal)));
        case VT_I2: return typed(u"short", text(v.iVal));
        case VT_UI2: return typed(u"ushort", text(v.uiVal));
        case VT_I4: return typed(u"long", text(v.lVal));
        case VT_UI4: return typed(u"ulong", text(v.ulVal));
        case VT_I8: return typed(u"longlong", text(v.hVal.QuadPart));
        case VT_UI8: return typed(u"ulonglong", text(v.uhVal.QuadPart));
        // Floating-point, GUID and boolean ids give an empty string, although typedId can produce
        // them.
        default: return {};
    }
}

}  // namespace imaging::metadata
