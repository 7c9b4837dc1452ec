#include "platform/imaging/metadata/TiffWriter.h"

#include <algorithm>
#include <cstring>

#include "platform/imaging/metadata/BlockRules.h"
#include "platform/imaging/metadata/EmbeddedBlocks.h"
#include "platform/imaging/metadata/XmpPacket.h"
#include "platform/imaging/wicapi/WicTypes.h"
#include "platform/runtime/error.h"

namespace imaging::metadata {
namespace {

struct Field {
    std::uint16_t tag;
    std::uint16_t type;
    std::uint32_t count;
    std::vector<std::uint8_t> bytes;
};

struct TypeOf {
    VARTYPE element;
    std::uint16_t tiffType;
    std::uint32_t size;
};

// TIFF types by element variant type; rationals are two 32-bit halves in the same order.
constexpr TypeOf kTypes[] = {
    {VT_UI1, 1, 1}, {VT_UI2, 3, 2}, {VT_UI4, 4, 4}, {VT_UI8, 5, 8}, {VT_I1, 6, 1},
    {VT_I2, 8, 2},  {VT_I4, 9, 4},  {VT_I8, 10, 8}, {VT_R4, 11, 4}, {VT_R8, 12, 8},
};

const TypeOf* typeOf(VARTYPE element) {
    for (const TypeOf& t : kTypes)
        if (t.element == element) return &t;
    return nullptr;
}

Field fieldOf(std::uint16_t tag, const PropValue& value) {
    const PROPVARIANT& v = value.get();
    Field f{tag, 0, 0, {}};
    if (v.vt == VT_LPSTR) {
        const std::size_t n = v.pszVal ? std::strlen(v.pszVal) : 0;
        f.type = 2;
        f.bytes.assign(v.pszVal, v.pszVal + n);
        f.bytes.push_back(0);
        f.count = static_cast<std::uint32_t>(f.bytes.size());
    } else if (v.vt == VT_BLOB) {
        f.type = 7;
        f.bytes.assign(v.blob.pBlobData, v.blob.pBlobData + v.blob.cbSize);
        f.count = v.blob.cbSize;
    } else if (v.vt & VT_VECTOR) {
        const TypeOf* t = typeOf(v.vt & ~VT_VECTOR);
        f.type = t->tiffType;
        f.count = v.caub.cElems;
        const auto* data = reinterpret_cast<const std::uint8_t*>(v.caub.pElems);
        f.bytes.assign(data, data + std::size_t{t->size} * f.count);
    } else {
        const TypeOf* t = typeOf(v.vt);
        f.type = t->tiffType;
        f.count = 1;
        const auto* data = reinterpret_cast<const std::uint8_t*>(&v.bVal);
        f.bytes.assign(data, data + t->size);
    }
    return f;
}

void put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

std::uint32_t pad(std::size_t n) { return static_cast<std::uint32_t>((n + 1) & ~std::size_t{1}); }

void writeDirectory(std::vector<Field>& fields, std::uint32_t at, std::vector<std::uint8_t>& out) {
    std::sort(fields.begin(), fields.end(), [](const Field& a, const Field& b) { return a.tag < b.tag; });
    put16(out, static_cast<std::uint16_t>(fields.size()));
    std::uint32_t data = at + 2 + 12 * static_cast<std::uint32_t>(fields.size()) + 4;
    for (const Field& f : fields) {
        put16(out, f.tag);
        put16(out, f.type);
        put32(out, f.count);
        if (f.bytes.size() > 4) {
            put32(out, data);
            data += pad(f.bytes.size());
        } else {
            std::uint8_t inline4[4] = {};
            std::memcpy(inline4, f.bytes.data(), f.bytes.size());
            out.insert(out.end(), inline4, inline4 + 4);
        }
    }
    put32(out, 0);
    for (const Field& f : fields) {
        if (f.bytes.size() <= 4) continue;
        out.insert(out.end(), f.bytes.begin(), f.bytes.end());
        if (f.bytes.size() & 1) out.push_back(0);
    }
}

struct Directory {
    std::uint16_t tag = 0;  // the pointer to it, for a nested one
    std::vector<Field> fields;
    std::vector<Directory> children;
};

// Nested IFDs become directories behind pointers; the packets an IFD carries become fields.
Directory collect(const MetadataBlock& block, int depth, std::optional<std::size_t> xmpSize) {
    Directory d;
    for (const MetadataItem& item : block.items()) {
        if (!item.block) {
            if (item.id.type() == VT_UI2 && isTiffValueType(item.value.type()))
                d.fields.push_back(fieldOf(item.id.get().uiVal, item.value));
            continue;
        }
        const BlockRule* rule = findRule(childBlocks(block.format()), item.block->name());
        if (!rule || !rule->tag) continue;
        if (isIfdFormat(*rule->format)) {
            if (depth < 4) {
                d.children.push_back(collect(*item.block, depth + 1, xmpSize));
                d.children.back().tag = rule->tag;
            }
            continue;
        }
        std::vector<std::uint8_t> bytes =
            rule->tag == 700 && xmpSize ? serializeXmp(*item.block, *xmpSize) : serializeEmbedded(*item.block);
        if (bytes.empty() && rule->tag == 700 && xmpSize) rt::throw_hresult(WINCODEC_ERR_TOOMUCHMETADATA);
        if (bytes.empty()) continue;
        // XMP and the IRB as bytes, IPTC as undefined bytes, as writers of TIFF store them.
        const std::uint16_t type = rule->tag == 33723 ? 7 : 1;
        d.fields.push_back({rule->tag, type, static_cast<std::uint32_t>(bytes.size()), std::move(bytes)});
    }
    return d;
}

bool empty(const Directory& d) {
    if (!d.fields.empty()) return false;
    for (const Directory& child : d.children)
        if (!empty(child)) return false;
    return true;
}

// Offsets count from base, where out's first byte will lie.
void emit(Directory& d, std::vector<std::uint8_t>& out, std::uint32_t base) {
    std::erase_if(d.children, [](const Directory& c) { return empty(c); });
    for (const Directory& child : d.children) {
        std::erase_if(d.fields, [&](const Field& f) { return f.tag == child.tag; });
        d.fields.push_back({child.tag, 4, 1, std::vector<std::uint8_t>(4)});
    }
    const auto at = static_cast<std::uint32_t>(out.size());
    writeDirectory(d.fields, base + at, out);
    for (Directory& child : d.children) {
        std::size_t entry = 0;
        while (d.fields[entry].tag != child.tag) ++entry;
        const auto offset = base + static_cast<std::uint32_t>(out.size());
        std::memcpy(out.data() + at + 2 + 12 * entry + 8, &offset, 4);
        emit(child, out, base);
    }
}

}  // namespace

std::vector<std::uint8_t> buildTiff(const MetadataBlock& ifd, std::span<const std::uint8_t> jpegThumbnail) {
    Directory root = collect(ifd, 0, std::nullopt);
    if (empty(root) && jpegThumbnail.empty()) return {};
    std::vector<std::uint8_t> out{'I', 'I', 42, 0};
    put32(out, 8);
    emit(root, out, 0);
    if (jpegThumbnail.empty()) return out;
    if (out.size() & 1) out.push_back(0);
    const auto ifd1 = static_cast<std::uint32_t>(out.size());
    std::memcpy(out.data() + 8 + 2 + 12 * root.fields.size(), &ifd1, 4);  // IFD0's link to IFD1
    const auto length = static_cast<std::uint32_t>(jpegThumbnail.size());
    const std::uint32_t start = ifd1 + 2 + 12 * 3 + 4;
    std::vector<Field> thumbnail{{259, 3, 1, {6, 0}},  // Compression: JPEG
                                 {513, 4, 1, {}},
                                 {514, 4, 1, {}}};
    for (auto& [field, value] : {std::pair{&thumbnail[1], start}, std::pair{&thumbnail[2], length}}) {
        field->bytes.resize(4);
        std::memcpy(field->bytes.data(), &value, 4);
    }
    writeDirectory(thumbnail, ifd1, out);
    out.insert(out.end(), jpegThumbnail.begin(), jpegThumbnail.end());
    return out;
}

std::vector<std::uint8_t> buildIfdAt(const MetadataBlock& ifd, std::uint32_t base, std::uint32_t next,
                                     std::optional<std::size_t> xmpSize) {
    Directory root = collect(ifd, 0, xmpSize);
    std::vector<std::uint8_t> out;
    emit(root, out, base);
    const std::size_t nextAt = 2 + 12 * root.fields.size();
    std::memcpy(out.data() + nextAt, &next, 4);
    return out;
}

std::size_t xmpFieldSize(const MetadataBlock& ifd) {
    for (const MetadataItem& item : ifd.items())
        if (item.block && item.id.type() == VT_UI2 && item.id.get().uiVal == 700)
            return serializeEmbedded(*item.block).size();
    return 0;
}

}  // namespace imaging::metadata
