/*
 * Serialises EXIF values into a little-endian TIFF block. Each entry becomes a Field with its TIFF
 * type, count and raw bytes, and the fields are sorted into three directories: IFD0, EXIF and GPS.
 * Offsets are worked out from the directory sizes before anything is written, so sizeOf and
 * writeDirectory must agree to the byte on the layout. IFD0 comes first and carries pointers to
 * the other two when they have entries.
 */
#include "platform/imaging/encoders/ExifBlock.h"

#include <algorithm>
#include <cstring>

namespace imaging::encoders {
namespace {

constexpr std::uint16_t kExifPointer = 34665;
constexpr std::uint16_t kGpsPointer = 34853;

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

// The type must already have passed IsExifValueType, because the typeOf results are used without a
// null check. Value bytes are copied in host order, which has to be little-endian to match the
// block's header.
Field fieldOf(const ExifEntry& entry) {
    const PROPVARIANT& v = entry.value.get();
    Field f{entry.tag, 0, 0, {}};
    if (v.vt == VT_LPSTR) {
        // A null string becomes an empty one: a single terminator and a count of 1, since TIFF
        // counts the terminator.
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
        // Counted arrays in a PROPVARIANT share one layout, a count and then a pointer, so caub
        // serves for every element type.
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

// TIFF values start on even offsets, so 5 bytes take 6 and 6 stay 6.
std::uint32_t pad(std::size_t n) { return static_cast<std::uint32_t>((n + 1) & ~std::size_t{1}); }

// Bytes a directory takes with the values that do not fit its entries.
std::uint32_t sizeOf(const std::vector<Field>& fields) {
    // Two bytes of entry count, 12 for each entry and 4 for the next directory's offset. One field
    // of 5 bytes makes 2 + 12 + 4 + 6 = 24.
    std::uint32_t size = 2 + 12 * static_cast<std::uint32_t>(fields.size()) + 4;
    for (const Field& f : fields)
        if (f.bytes.size() > 4) size += pad(f.bytes.size());
    return size;
}

// at is the directory's offset from the start of the block and must equal out.size() on entry, or
// the value offsets point to the wrong place. The fields come by value so that they can be sorted;
// TIFF wants tags in ascending order.
void writeDirectory(std::vector<Field> fields, std::uint32_t at, std::vector<std::uint8_t>& out) {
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
            // Values of up to four bytes sit in the entry itself, at its start, with zeros after
            // them.
            std::uint8_t inline4[4] = {};
            std::memcpy(inline4, f.bytes.data(), f.bytes.size());
            out.insert(out.end(), inline4, inline4 + 4);
        }
    }
    put32(out, 0);
    // Same order and same padding as the loop above, so each value lands at the offset its entry
    // gave.
    for (const Field& f : fields) {
        if (f.bytes.size() <= 4) continue;
        out.insert(out.end(), f.bytes.begin(), f.bytes.end());
        if (f.bytes.size() & 1) out.push_back(0);
    }
}

}  // namespace

bool IsExifValueType(VARTYPE type) noexcept {
    if (type == VT_LPSTR || type == VT_BLOB) return true;
    // Without the vector flag an array is judged by its element type alone.
    return typeOf(type & ~VT_VECTOR) != nullptr;
}

std::vector<std::uint8_t> BuildExifTiff(std::span<const ExifEntry> entries) {
    std::vector<Field> directories[3];
    for (const ExifEntry& e : entries) {
        // The pointers are ours to write.
        if (e.directory == ExifDirectory::Ifd0 && (e.tag == kExifPointer || e.tag == kGpsPointer)) continue;
        directories[static_cast<int>(e.directory)].push_back(fieldOf(e));
    }
    auto& ifd0 = directories[0];
    if (ifd0.empty() && directories[1].empty() && directories[2].empty()) return {};
    // Pointers take their place first so that IFD0's size is final.
    const std::uint16_t pointerTags[3] = {0, kExifPointer, kGpsPointer};
    // Four zero bytes hold the place of each offset, which is not known yet. GPS values alone
    // still give an IFD0 with one pointer.
    for (int d = 1; d < 3; ++d)
        if (!directories[d].empty()) ifd0.push_back({pointerTags[d], 4, 1, std::vector<std::uint8_t>(4)});
    // IFD0 follows the 8-byte header; an offset of 0 marks an absent directory. With one short in
    // IFD0 and some EXIF values, IFD0 has two entries and takes 2 + 24 + 4 = 30 bytes, so EXIF
    // starts at 38.
    std::uint32_t offsets[3] = {8, 0, 0};
    std::uint32_t next = 8 + sizeOf(ifd0);
    for (int d = 1; d < 3; ++d) {
        if (directories[d].empty()) continue;
        offsets[d] = next;
        next += sizeOf(directories[d]);
    }
    for (Field& f : ifd0)
        for (int d = 1; d < 3; ++d)
            if (f.tag == pointerTags[d] && f.type == 4 && offsets[d]) std::memcpy(f.bytes.data(), &offsets[d], 4);
    std::vector<std::uint8_t> out{'I', 'I', 42, 0};
    put32(out, 8);
    // Directories go out in the order in which their offsets were given.
    for (int d = 0; d < 3; ++d)
        if (offsets[d]) writeDirectory(directories[d], offsets[d], out);
    return out;
}

}  // namespace imaging::encoders
