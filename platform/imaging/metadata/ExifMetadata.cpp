/*
 * Turns parsed TIFF directories into a tree of metadata blocks. addTiffBlocks picks the top-level
 * directories and hands each to buildIfd, which converts its entries and then calls itself for the
 * directories that name it as parent. An entry goes to addEmbedded first, and becomes a plain
 * value through entryValue only when that declines. Data that cannot be read is left out rather
 * than reported: a failed parse adds no blocks, and an entry with too few bytes adds no item.
 */
#include <cstring>

#include "platform/imaging/codecs/TiffDirectory.h"
#include "platform/imaging/metadata/EmbeddedBlocks.h"
#include "platform/imaging/metadata/MetadataFormats.h"
#include "platform/imaging/metadata/MetadataTrees.h"
#include "platform/imaging/metadata/XmpPacket.h"

namespace imaging::metadata {

using codecs::IfdKind;
using codecs::TiffDirectory;
using codecs::TiffEntry;
using codecs::TiffIfd;
using codecs::TiffType;

namespace {

// Each scalar lands at the start of the value union, where its member lies.
template <typename T>
PROPVARIANT makeScalar(VARTYPE vt, T v) {
    PROPVARIANT p{};
    p.vt = vt;
    std::memcpy(&p.bVal, &v, sizeof v);
    return p;
}

// A TIFF entry as the platform types IFD values: one element plainly, more as a vector;
// rationals as 64-bit numbers with the numerator in the low half; undefined bytes as a blob.
PropValue entryValue(const TiffEntry& e) {
    const std::uint32_t n = e.count;
    const void* data = e.value.data();
    // The scalar argument is passed only for its type. Its sizeof must equal size, because the
    // length check uses size while a single element is copied by sizeof.
    auto typed = [&](VARTYPE vt, std::size_t size, auto scalar) -> PropValue {
        // The count comes from the entry, so it is checked against the bytes held before anything
        // is copied: 3 shorts need 6 bytes, and with 5 the result is an empty value, which
        // buildIfd drops.
        if (e.value.size() < std::size_t{n} * size || n == 0) return {};
        using T = decltype(scalar);
        if (n == 1) {
            T v;
            std::memcpy(&v, data, sizeof v);
            return PropValue(makeScalar(vt, v));
        }
        return PropValue::vector(vt, data, n, size);
    };
    switch (static_cast<TiffType>(e.type)) {
        case TiffType::Byte: return typed(VT_UI1, 1, std::uint8_t{});
        case TiffType::Ascii: return PropValue::ansi(e.text());
        case TiffType::Short: return typed(VT_UI2, 2, std::uint16_t{});
        case TiffType::Long:
        case TiffType::Ifd: return typed(VT_UI4, 4, std::uint32_t{});
        case TiffType::Rational:
        case TiffType::SRational: {
            const bool sign = static_cast<TiffType>(e.type) == TiffType::SRational;
            if (e.value.size() < std::size_t{n} * 8 || n == 0) return {};
            std::vector<std::uint64_t> packed(n);
            for (std::uint32_t i = 0; i < n; ++i) {
                std::uint32_t parts[2];
                std::memcpy(parts, e.value.data() + 8 * i, 8);
                // For 1/200, parts is {1, 200} and the packed number is 200 * 2^32 + 1 =
                // 858993459201. Signed rationals are packed the same way and differ only in the
                // variant type.
                packed[i] = std::uint64_t{parts[0]} | (std::uint64_t{parts[1]} << 32);
            }
            if (n == 1) return sign ? PropValue::i8(static_cast<std::int64_t>(packed[0])) : PropValue::ui8(packed[0]);
            return PropValue::vector(sign ? VT_I8 : VT_UI8, packed.data(), n, 8);
        }
        case TiffType::SByte: return typed(VT_I1, 1, std::int8_t{});
        case TiffType::Undefined: return PropValue::blob(e.value);
        case TiffType::SShort: return typed(VT_I2, 2, std::int16_t{});
        case TiffType::SLong: return typed(VT_I4, 4, std::int32_t{});
        case TiffType::Float: return typed(VT_R4, 4, float{});
        case TiffType::Double: return typed(VT_R8, 8, double{});
        case TiffType::Long8:
        case TiffType::Ifd8: return typed(VT_UI8, 8, std::uint64_t{});
        case TiffType::SLong8: return typed(VT_I8, 8, std::int64_t{});
        default: return {};
    }
}

// Ties a directory kind to its block format and name. A pointerTag of 0 marks a directory that is
// not reached through a tag in a parent, so buildIfd never nests it.
struct IfdName {
    IfdKind kind;
    const rt::guid* format;
    std::u16string_view name;
    std::uint16_t pointerTag;
};

constexpr IfdName kNames[] = {
    {IfdKind::Ifd0, &GUID_MetadataFormatIfd, u"ifd", 0},
    {IfdKind::Ifd1, &GUID_MetadataFormatThumbnail, u"thumb", 0},
    {IfdKind::Exif, &GUID_MetadataFormatExif, u"exif", TiffDirectory::kExifIfdTag},
    {IfdKind::Gps, &GUID_MetadataFormatGps, u"gps", TiffDirectory::kGpsIfdTag},
    {IfdKind::Interop, &GUID_MetadataFormatInterop, u"interop", TiffDirectory::kInteropIfdTag},
};

// Null for a kind without a row in kNames. buildIfd uses the result for its own directory
// unchecked, so its callers pass only kinds that have a row.
const IfdName* nameOf(IfdKind kind) {
    for (const IfdName& n : kNames)
        if (n.kind == kind) return &n;
    return nullptr;
}

bool isPointerTag(std::uint16_t tag) {
    return tag == TiffDirectory::kExifIfdTag || tag == TiffDirectory::kGpsIfdTag ||
           tag == TiffDirectory::kInteropIfdTag;
}

// XMP (700), IPTC (33723) and Photoshop resources (34377) read as blocks of their own; bytes that
// do not parse stay plain values.
bool addEmbedded(MetadataBlock& ifd, const TiffEntry& entry) {
    BlockPtr nested;
    if (entry.tag == 700) nested = parseXmp(entry.value);
    if (entry.tag == 33723) nested = parseIptc(entry.value);
    if (entry.tag == 34377) nested = parseIrb(entry.value);
    if (!nested) return false;
    ifd.addBlock(nested, PropValue::ui2(entry.tag));
    return true;
}

BlockPtr buildIfd(const TiffDirectory& directory, std::size_t index) {
    const TiffIfd& ifd = directory.ifds()[index];
    const IfdName* name = nameOf(ifd.kind);
    auto block = std::make_shared<MetadataBlock>(*name->format, std::u16string(name->name));
    for (const TiffEntry& entry : ifd.entries) {
        // The raw offset is dropped because the directory it points to is added below as a block
        // under the same tag.
        if (isPointerTag(entry.tag)) continue;
        // Must come before entryValue: a payload that parsed is then present as a block only, not
        // also as raw bytes.
        if (addEmbedded(*block, entry)) continue;
        PropValue value = entryValue(entry);
        if (!value.empty()) block->add(PropValue::ui2(entry.tag), std::move(value));
    }
    for (std::size_t i = 0; i < directory.ifds().size(); ++i) {
        const TiffIfd& child = directory.ifds()[i];
        const IfdName* childName = nameOf(child.kind);
        // With Exif at index 1 and parent 0, and Interop at index 2 and parent 1, Ifd0 takes the
        // Exif block under its pointer tag, and the nested call for index 1 takes Interop.
        if (child.parent != static_cast<std::int32_t>(index) || !childName || childName->pointerTag == 0) continue;
        block->addBlock(buildIfd(directory, i), PropValue::ui2(childName->pointerTag));
    }
    return block;
}

}  // namespace

void addTiffBlocks(MetadataBlock& parent, std::span<const std::uint8_t> tiff, bool withThumbnail) {
    auto parsed = TiffDirectory::parse(tiff);
    if (parsed.isOk()) addTiffBlocks(parent, parsed.value(), withThumbnail);
}

void addTiffBlocks(MetadataBlock& parent, const TiffDirectory& directory, bool withThumbnail) {
    for (std::size_t i = 0; i < directory.ifds().size(); ++i) {
        const IfdKind kind = directory.ifds()[i].kind;
        // Exif, GPS and Interop directories are passed over here, since buildIfd hangs them under
        // their parents.
        if (kind == IfdKind::Ifd0 || (withThumbnail && kind == IfdKind::Ifd1)) parent.addBlock(buildIfd(directory, i));
    }
}

}  // namespace imaging::metadata
