#include "platform/imaging/metadata/TiffDirectory.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <unordered_set>

namespace imaging::metadata {
namespace {

constexpr size_t kMaxIfds = 64;
constexpr uint16_t kMaxEntriesPerIfd = 4096;

template <typename T>
T loadHost(const uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

}  // namespace

uint32_t tiffTypeSize(uint16_t type) {
    switch (static_cast<TiffType>(type)) {
        case TiffType::Byte: case TiffType::Ascii: case TiffType::SByte: case TiffType::Undefined: return 1;
        case TiffType::Short: case TiffType::SShort: return 2;
        case TiffType::Long: case TiffType::SLong: case TiffType::Float: case TiffType::Ifd: return 4;
        case TiffType::Rational: case TiffType::SRational: case TiffType::Double: return 8;
    }
    return 0;
}

std::optional<uint64_t> TiffEntry::unsignedAt(uint32_t i) const {
    const uint32_t size = tiffTypeSize(type);
    if (i >= count || size == 0 || uint64_t(i + 1) * size > value.size()) return std::nullopt;
    const uint8_t* p = value.data() + size_t(i) * size;
    switch (static_cast<TiffType>(type)) {
        case TiffType::Byte: case TiffType::Undefined: case TiffType::Ascii: return *p;
        case TiffType::Short: return loadHost<uint16_t>(p);
        case TiffType::Long: case TiffType::Ifd: case TiffType::Rational: return loadHost<uint32_t>(p);
        default: break;
    }
    auto s = signedAt(i);
    if (s && *s >= 0) return static_cast<uint64_t>(*s);
    return std::nullopt;
}

std::optional<int64_t> TiffEntry::signedAt(uint32_t i) const {
    const uint32_t size = tiffTypeSize(type);
    if (i >= count || size == 0 || uint64_t(i + 1) * size > value.size()) return std::nullopt;
    const uint8_t* p = value.data() + size_t(i) * size;
    switch (static_cast<TiffType>(type)) {
        case TiffType::SByte: return loadHost<int8_t>(p);
        case TiffType::SShort: return loadHost<int16_t>(p);
        case TiffType::SLong: case TiffType::SRational: return loadHost<int32_t>(p);
        case TiffType::Float: case TiffType::Double: return std::nullopt;
        default: break;
    }
    auto u = unsignedAt(i);
    if (u) return static_cast<int64_t>(*u);
    return std::nullopt;
}

std::optional<double> TiffEntry::realAt(uint32_t i) const {
    const uint32_t size = tiffTypeSize(type);
    if (i >= count || size == 0 || uint64_t(i + 1) * size > value.size()) return std::nullopt;
    const uint8_t* p = value.data() + size_t(i) * size;
    switch (static_cast<TiffType>(type)) {
        case TiffType::Rational: {
            const uint32_t d = loadHost<uint32_t>(p + 4);
            return d ? double(loadHost<uint32_t>(p)) / d : 0.0;
        }
        case TiffType::SRational: {
            const int32_t d = loadHost<int32_t>(p + 4);
            return d ? double(loadHost<int32_t>(p)) / d : 0.0;
        }
        case TiffType::Float: return loadHost<float>(p);
        case TiffType::Double: return loadHost<double>(p);
        default: break;
    }
    auto s = signedAt(i);
    if (s) return double(*s);
    return std::nullopt;
}

std::string_view TiffEntry::text() const {
    const auto* chars = reinterpret_cast<const char*>(value.data());
    return {chars, static_cast<size_t>(std::find(value.begin(), value.end(), 0) - value.begin())};
}

const TiffEntry* TiffIfd::find(uint16_t tag) const {
    for (const TiffEntry& e : entries) {
        if (e.tag == tag) return &e;
    }
    return nullptr;
}

class TiffDirectory::Parser {
public:
    Parser(std::span<const uint8_t> block, TiffDirectory& out) : block_(block), out_(out) {}

    codecs::Status run() {
        if (block_.size() < 8) return bad("TIFF header is truncated");
        if (block_[0] == 'I' && block_[1] == 'I') {
            out_.bigEndian_ = false;
        } else if (block_[0] == 'M' && block_[1] == 'M') {
            out_.bigEndian_ = true;
        } else {
            return bad("TIFF byte order mark is missing");
        }
        if (u16(block_.data() + 2) != 42) return bad("TIFF magic number is wrong");
        valueBudget_ = uint64_t(block_.size()) * 2 + 4096;
        if (!readIfd(u32(block_.data() + 4), IfdKind::Ifd0, -1)) return bad("IFD0 lies outside the block");
        // IFD0's chain: IFD1 holds the thumbnail, later ones are kept as they come.
        for (size_t i = 0; i < out_.ifds_.size() && out_.ifds_.size() < kMaxIfds; ++i) {
            const int32_t self = static_cast<int32_t>(i);
            const IfdKind kind = out_.ifds_[i].kind;
            const uint32_t next = out_.ifds_[i].nextOffset;
            if (kind == IfdKind::Exif) followPointer(self, kInteropIfdTag, IfdKind::Interop);
            if (kind != IfdKind::Ifd0 && kind != IfdKind::Ifd1 && kind != IfdKind::Chained) continue;
            followPointer(self, kExifIfdTag, IfdKind::Exif);
            followPointer(self, kGpsIfdTag, IfdKind::Gps);
            if (next != 0) readIfd(next, kind == IfdKind::Ifd0 ? IfdKind::Ifd1 : IfdKind::Chained, self);
        }
        return codecs::Status::ok();
    }

private:
    codecs::Status bad(const char* why) const { return {WINCODEC_ERR_BADMETADATAHEADER, why}; }

    uint16_t u16(const uint8_t* p) const {
        return out_.bigEndian_ ? uint16_t((p[0] << 8) | p[1]) : uint16_t(p[0] | (p[1] << 8));
    }
    uint32_t u32(const uint8_t* p) const {
        return out_.bigEndian_ ? (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]
                               : uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) |
                                     (uint32_t(p[3]) << 24);
    }

    void followPointer(int32_t parent, uint16_t tag, IfdKind kind) {
        const TiffEntry* e = out_.ifds_[size_t(parent)].find(tag);
        if (!e) return;
        if (auto offset = e->unsignedAt(0)) readIfd(static_cast<uint32_t>(*offset), kind, parent);
    }

    bool readIfd(uint32_t offset, IfdKind kind, int32_t parent) {
        if (out_.ifds_.size() >= kMaxIfds || !visited_.insert(offset).second) return false;
        if (uint64_t(offset) + 2 > block_.size()) return false;
        const uint16_t count = u16(block_.data() + offset);
        if (count > kMaxEntriesPerIfd || uint64_t(offset) + 2 + uint64_t(count) * 12 > block_.size()) return false;
        TiffIfd ifd;
        ifd.kind = kind;
        ifd.offset = offset;
        ifd.parent = parent;
        ifd.entries.reserve(count);
        for (uint16_t i = 0; i < count; ++i) {
            const uint32_t at = offset + 2 + uint32_t(i) * 12;
            TiffEntry entry;
            if (readEntry(at, entry)) {
                ifd.entries.push_back(std::move(entry));
            } else {
                ++out_.dropped_;
            }
        }
        const uint64_t nextAt = uint64_t(offset) + 2 + uint64_t(count) * 12;
        ifd.nextOffset = nextAt + 4 <= block_.size() ? u32(block_.data() + nextAt) : 0;
        out_.ifds_.push_back(std::move(ifd));
        return true;
    }

    bool readEntry(uint32_t at, TiffEntry& entry) {
        const uint8_t* p = block_.data() + at;
        entry.tag = u16(p);
        entry.type = u16(p + 2);
        entry.count = u32(p + 4);
        const uint32_t size = tiffTypeSize(entry.type);
        if (size == 0) {
            entry.valueOffset = at + 8;
            return true;
        }
        const uint64_t bytes = uint64_t(entry.count) * size;
        entry.valueOffset = bytes <= 4 ? at + 8 : u32(p + 8);
        if (uint64_t(entry.valueOffset) + bytes > block_.size() || bytes > valueBudget_) return false;
        valueBudget_ -= bytes;
        const uint8_t* src = block_.data() + entry.valueOffset;
        entry.value.assign(src, src + bytes);
        // Rationals are two LONGs each; everything else swaps per element.
        const uint32_t unit = (entry.type == uint16_t(TiffType::Rational) || entry.type == uint16_t(TiffType::SRational))
                                  ? 4 : size;
        if (unit > 1 && out_.bigEndian_ != (std::endian::native == std::endian::big)) {
            for (size_t i = 0; i + unit <= entry.value.size(); i += unit) {
                std::reverse(entry.value.begin() + i, entry.value.begin() + i + unit);
            }
        }
        return true;
    }

    std::span<const uint8_t> block_;
    TiffDirectory& out_;
    std::unordered_set<uint32_t> visited_;
    uint64_t valueBudget_ = 0;
};

codecs::Result<TiffDirectory> TiffDirectory::parse(std::span<const uint8_t> block) {
    TiffDirectory dir;
    Parser parser(block, dir);
    codecs::Status status = parser.run();
    if (!status.isOk()) return status;
    return dir;
}

const TiffIfd* TiffDirectory::ifd(IfdKind kind) const {
    for (const TiffIfd& i : ifds_) {
        if (i.kind == kind) return &i;
    }
    return nullptr;
}

const TiffEntry* TiffDirectory::find(IfdKind kind, uint16_t tag) const {
    const TiffIfd* i = ifd(kind);
    return i ? i->find(tag) : nullptr;
}

std::optional<std::span<const uint8_t>> TiffDirectory::thumbnail(std::span<const uint8_t> block) const {
    const TiffEntry* offset = find(IfdKind::Ifd1, 0x0201);
    const TiffEntry* length = find(IfdKind::Ifd1, 0x0202);
    if (!offset || !length) return std::nullopt;
    const auto o = offset->unsignedAt(0);
    const auto n = length->unsignedAt(0);
    if (!o || !n || *n == 0 || *o + *n > block.size()) return std::nullopt;
    return block.subspan(static_cast<size_t>(*o), static_cast<size_t>(*n));
}

}  // namespace imaging::metadata
