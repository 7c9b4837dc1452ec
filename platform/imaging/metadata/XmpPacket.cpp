#include "platform/imaging/metadata/XmpPacket.h"

#include <expat.h>

#include <memory>

#include "platform/imaging/metadata/MetadataFormats.h"
#include "platform/imaging/metadata/QueryParser.h"
#include "platform/runtime/hstring.h"

namespace imaging::metadata {
namespace {

constexpr std::string_view kRdf = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
constexpr std::string_view kXml = "http://www.w3.org/XML/1998/namespace";
// Bounds for hostile packets: nesting, properties and text kept.
constexpr int kMaxDepth = 64;
constexpr std::size_t kMaxItems = 1 << 16;
constexpr std::size_t kMaxText = std::size_t{16} << 20;

struct Namespace {
    std::u16string_view prefix;
    std::u16string_view uri;
};

constexpr Namespace kKnown[] = {
    {u"dc", u"http://purl.org/dc/elements/1.1/"},
    {u"xmp", u"http://ns.adobe.com/xap/1.0/"},
    {u"xmpRights", u"http://ns.adobe.com/xap/1.0/rights/"},
    {u"xmpMM", u"http://ns.adobe.com/xap/1.0/mm/"},
    {u"xmpidq", u"http://ns.adobe.com/xmp/Identifier/qual/1.0/"},
    {u"photoshop", u"http://ns.adobe.com/photoshop/1.0/"},
    {u"tiff", u"http://ns.adobe.com/tiff/1.0/"},
    {u"exif", u"http://ns.adobe.com/exif/1.0/"},
    {u"exifEX", u"http://cipa.jp/exif/1.0/"},
    {u"aux", u"http://ns.adobe.com/exif/1.0/aux/"},
    {u"crs", u"http://ns.adobe.com/camera-raw-settings/1.0/"},
    {u"Iptc4xmpCore", u"http://iptc.org/std/Iptc4xmpCore/1.0/xmlns/"},
    {u"Iptc4xmpExt", u"http://iptc.org/std/Iptc4xmpExt/2008-02-29/"},
    {u"MicrosoftPhoto", u"http://ns.microsoft.com/photo/1.0/"},
    {u"MP", u"http://ns.microsoft.com/photo/1.2/"},
    {u"MPRI", u"http://ns.microsoft.com/photo/1.2/t/RegionInfo#"},
    {u"MPReg", u"http://ns.microsoft.com/photo/1.2/t/Region#"},
    {u"stRef", u"http://ns.adobe.com/xap/1.0/sType/ResourceRef#"},
    {u"stEvt", u"http://ns.adobe.com/xap/1.0/sType/ResourceEvent#"},
    {u"pdf", u"http://ns.adobe.com/pdf/1.3/"},
};

// "uri\1local\1prefix" as expat hands out names with triplets on.
struct Name {
    std::string_view uri, local, prefix;
};

Name split(const XML_Char* raw) {
    std::string_view s(raw);
    Name n;
    const std::size_t a = s.find('\1');
    if (a == std::string_view::npos) {
        n.local = s;
        return n;
    }
    n.uri = s.substr(0, a);
    const std::size_t b = s.find('\1', a + 1);
    n.local = s.substr(a + 1, b == std::string_view::npos ? std::string_view::npos : b - a - 1);
    if (b != std::string_view::npos) n.prefix = s.substr(b + 1);
    return n;
}

std::u16string wide(std::string_view utf8) { return rt::utf8_to_utf16(utf8); }

std::u16string qualified(const Name& n) {
    return n.prefix.empty() ? wide(n.local) : wide(n.prefix) + u":" + wide(n.local);
}

enum class Kind { Outside, Description, Property, Array, Item, Struct };

struct Frame {
    explicit Frame(Kind k, MetadataBlock* b = nullptr, std::u16string n = {}, std::u16string s = {})
        : kind(k), block(b), name(std::move(n)), schema(std::move(s)) {}
    Kind kind;
    MetadataBlock* block;  // Description, Array, Struct: the block; Property, Item: the parent
    std::u16string name;   // Property: "prefix:name"
    std::u16string schema;
    PropValue id;  // Item: {ulong=i} or the language
    std::string text;
    bool becameBlock = false;
    std::uint32_t next = 0;  // Array: the next item's index
};

struct Reader {
    XML_Parser parser = nullptr;
    BlockPtr root = std::make_shared<MetadataBlock>(GUID_MetadataFormatXMP, u"xmp");
    std::vector<Frame> stack;
    std::size_t items = 0;
    std::size_t text = 0;
    bool failed = false;

    void fail() {
        failed = true;
        XML_StopParser(parser, XML_FALSE);
    }

    void addValue(MetadataBlock& block, PropValue id, std::u16string schema, const std::string& value) {
        if (++items > kMaxItems) return fail();
        block.add(std::move(id), PropValue::wide(wide(value)), std::move(schema));
    }

    // Turns the property or item on top into a nested block of that format.
    MetadataBlock* nest(Frame& holder, const rt::guid& format) {
        if (++items > kMaxItems) {
            fail();
            return nullptr;
        }
        holder.becameBlock = true;
        PropValue id = holder.kind == Kind::Item ? holder.id : PropValue::wide(holder.name);
        auto child =
            std::make_shared<MetadataBlock>(format, holder.kind == Kind::Item ? formatItemId(id) : holder.name);
        holder.block->addBlock(child, std::move(id), holder.schema);
        return child.get();
    }

    void attributesAsFields(MetadataBlock& block, const XML_Char** attrs) {
        for (int i = 0; attrs[i]; i += 2) {
            const Name a = split(attrs[i]);
            if (a.uri == kRdf || a.uri == kXml || a.uri.empty()) continue;
            addValue(block, PropValue::wide(qualified(a)), wide(a.uri), attrs[i + 1]);
        }
    }

    void start(const XML_Char* rawName, const XML_Char** attrs) {
        if (stack.size() >= kMaxDepth) return fail();
        const Name n = split(rawName);
        const bool rdf = n.uri == kRdf;
        Frame* top = stack.empty() ? nullptr : &stack.back();
        const Kind parent = top ? top->kind : Kind::Outside;
        std::string_view parseType, lang;
        for (int i = 0; attrs[i]; i += 2) {
            const Name a = split(attrs[i]);
            if (a.uri == kRdf && a.local == "parseType") parseType = attrs[i + 1];
            if (a.uri == kXml && a.local == "lang") lang = attrs[i + 1];
        }
        Frame f(Kind::Outside);
        if (rdf && n.local == "Description" && (parent == Kind::Outside || parent == Kind::Description)) {
            f = Frame(Kind::Description, root.get());
            attributesAsFields(*root, attrs);
        } else if (rdf && n.local == "Description" && (parent == Kind::Property || parent == Kind::Item)) {
            f = Frame(Kind::Struct, nest(*top, GUID_MetadataFormatXMPStruct));
            if (f.block) attributesAsFields(*f.block, attrs);
        } else if (rdf && (n.local == "Bag" || n.local == "Seq" || n.local == "Alt") &&
                   (parent == Kind::Property || parent == Kind::Item)) {
            const rt::guid& format = n.local == "Bag"   ? GUID_MetadataFormatXMPBag
                                     : n.local == "Seq" ? GUID_MetadataFormatXMPSeq
                                                        : GUID_MetadataFormatXMPAlt;
            f = Frame(Kind::Array, nest(*top, format));
        } else if (rdf && n.local == "li" && parent == Kind::Array) {
            const bool alt = top->block->format() == GUID_MetadataFormatXMPAlt;
            f = Frame(Kind::Item, top->block);
            f.id = alt && !lang.empty() ? PropValue::wide(wide(lang)) : PropValue::ui4(top->next);
            ++top->next;
        } else if (!rdf && (parent == Kind::Description || parent == Kind::Struct)) {
            f = Frame(Kind::Property, top->block, qualified(n), wide(n.uri));
        }
        if (failed) return;
        if ((f.kind == Kind::Property || f.kind == Kind::Item) && parseType == "Resource") {
            MetadataBlock* fields = nest(f, GUID_MetadataFormatXMPStruct);
            stack.push_back(std::move(f));
            stack.emplace_back(Kind::Struct, fields);
            stack.back().name = u"\1";  // closes with its property
            return;
        }
        stack.push_back(std::move(f));
    }

    void end() {
        if (stack.empty()) return;
        if (stack.back().kind == Kind::Struct && stack.back().name == u"\1") stack.pop_back();
        Frame f = std::move(stack.back());
        stack.pop_back();
        if (f.becameBlock || !f.block) return;
        if (f.kind == Kind::Property) addValue(*f.block, PropValue::wide(f.name), f.schema, f.text);
        if (f.kind == Kind::Item) addValue(*f.block, f.id, {}, f.text);
    }

    void characters(const XML_Char* s, int length) {
        if (stack.empty()) return;
        Frame& top = stack.back();
        if (top.kind != Kind::Property && top.kind != Kind::Item) return;
        text += std::size_t(length);
        if (text > kMaxText) return fail();
        top.text.append(s, std::size_t(length));
    }
};

void XMLCALL onStart(void* data, const XML_Char* name, const XML_Char** attrs) {
    static_cast<Reader*>(data)->start(name, attrs);
}
void XMLCALL onEnd(void* data, const XML_Char*) { static_cast<Reader*>(data)->end(); }
void XMLCALL onText(void* data, const XML_Char* s, int length) { static_cast<Reader*>(data)->characters(s, length); }
void XMLCALL onEntity(void* data, const XML_Char*, int, const XML_Char*, int, const XML_Char*, const XML_Char*,
                      const XML_Char*, const XML_Char*) {
    static_cast<Reader*>(data)->fail();
}

struct ParserFree {
    void operator()(XML_ParserStruct* p) const { XML_ParserFree(p); }
};

void escape(std::string& out, std::string_view text, bool attribute) {
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"':
                if (attribute) {
                    out += "&quot;";
                    break;
                }
                [[fallthrough]];
            default: out.push_back(c);
        }
    }
}

std::string narrow(const PropValue& v) {
    const PROPVARIANT& p = v.get();
    if (p.vt == VT_LPWSTR && p.pwszVal) return rt::utf16_to_utf8(p.pwszVal);
    if (p.vt == VT_LPSTR && p.pszVal) return p.pszVal;
    return {};
}

struct Writer {
    std::vector<std::pair<std::u16string, std::u16string>> namespaces;  // prefix, uri

    // The namespace of a property's prefix: the item's own, one seen on the way, or a known one.
    bool declare(std::u16string_view name, const std::u16string& schema) {
        const std::size_t colon = name.find(u':');
        if (colon == std::u16string_view::npos || colon == 0) return false;
        const std::u16string prefix(name.substr(0, colon));
        for (const auto& [p, uri] : namespaces)
            if (p == prefix) return true;
        std::u16string uri = schema;
        if (uri.empty())
            if (const auto known = knownXmpNamespace(prefix)) uri = std::u16string(*known);
        if (uri.empty()) return false;
        namespaces.emplace_back(prefix, uri);
        return true;
    }

    void value(std::string& out, const MetadataItem& item, int depth) {
        if (!item.block) {
            escape(out, narrow(item.value), false);
            return;
        }
        const MetadataBlock& b = *item.block;
        if (b.format() == GUID_MetadataFormatXMPStruct) {
            out += "<rdf:Description>";
            properties(out, b, depth + 1);
            out += "</rdf:Description>";
            return;
        }
        const char* kind = b.format() == GUID_MetadataFormatXMPBag   ? "Bag"
                           : b.format() == GUID_MetadataFormatXMPSeq ? "Seq"
                                                                     : "Alt";
        out += std::string("<rdf:") + kind + ">";
        for (const MetadataItem& element : b.items()) {
            out += "<rdf:li";
            if (element.id.type() == VT_LPWSTR) {
                out += " xml:lang=\"";
                escape(out, narrow(element.id), true);
                out += "\"";
            }
            out += ">";
            if (depth < kMaxDepth) value(out, element, depth + 1);
            out += "</rdf:li>";
        }
        out += std::string("</rdf:") + kind + ">";
    }

    void properties(std::string& out, const MetadataBlock& block, int depth) {
        for (const MetadataItem& item : block.items()) {
            if (item.id.type() != VT_LPWSTR) continue;
            const std::u16string name = item.id.get().pwszVal ? item.id.get().pwszVal : u"";
            if (!declare(name, item.schema)) continue;  // a prefix with no namespace cannot be written
            const std::string tag = rt::utf16_to_utf8(name);
            out += "<" + tag + ">";
            if (depth < kMaxDepth) value(out, item, depth);
            out += "</" + tag + ">";
        }
    }
};

}  // namespace

std::optional<std::u16string_view> knownXmpNamespace(std::u16string_view prefix) {
    for (const Namespace& n : kKnown)
        if (n.prefix == prefix) return n.uri;
    return std::nullopt;
}

BlockPtr parseXmp(std::span<const std::uint8_t> packet) {
    if (packet.size() > std::size_t{64} << 20) return nullptr;
    Reader reader;
    std::unique_ptr<XML_ParserStruct, ParserFree> parser(XML_ParserCreateNS(nullptr, '\1'));
    if (!parser) return nullptr;
    reader.parser = parser.get();
    XML_SetReturnNSTriplet(parser.get(), 1);
    XML_SetUserData(parser.get(), &reader);
    XML_SetElementHandler(parser.get(), onStart, onEnd);
    XML_SetCharacterDataHandler(parser.get(), onText);
    XML_SetEntityDeclHandler(parser.get(), onEntity);
    // Writers pad packets with NULs and trailing junk after the xpacket end; the XML stops at the last '>'.
    std::size_t size = packet.size();
    while (size > 0 && packet[size - 1] != '>') --size;
    const XML_Status status =
        XML_Parse(parser.get(), reinterpret_cast<const char*>(packet.data()), static_cast<int>(size), XML_TRUE);
    if (status != XML_STATUS_OK || reader.failed) return nullptr;
    return reader.root;
}

std::vector<std::uint8_t> serializeXmp(const MetadataBlock& xmp, std::optional<std::size_t> exactSize) {
    Writer writer;
    std::string body;
    writer.properties(body, xmp, 0);
    std::string out =
        "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"";
    out += kRdf;
    out += "\"><rdf:Description rdf:about=\"\"";
    for (const auto& [prefix, uri] : writer.namespaces) {
        out += " xmlns:" + rt::utf16_to_utf8(prefix) + "=\"";
        escape(out, rt::utf16_to_utf8(uri), true);
        out += "\"";
    }
    out += ">" + body + "</rdf:Description></rdf:RDF></x:xmpmeta>\n";
    const std::string_view end = "<?xpacket end=\"w\"?>";
    if (exactSize) {
        if (out.size() + end.size() > *exactSize) return {};
        out.append(*exactSize - out.size() - end.size(), ' ');
    } else {
        // Room for in-place edits, as writers of XMP leave it.
        for (int i = 0; i < 20; ++i) out += std::string(99, ' ') + "\n";
    }
    out += end;
    return {out.begin(), out.end()};
}

}  // namespace imaging::metadata
