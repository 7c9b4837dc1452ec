/*
 * Turns the header and IFDs of a TIFF structure into a flat list of directories, each naming its
 * parent by index, and answers lookups on that list. Parser reads the header first, because byte
 * order and offset width decide how everything after it is read, then the starting IFD, then lets
 * walk follow the pointers of directories already listed. Trouble in the header or the starting
 * IFD fails the parse; later trouble costs only the directory or entry concerned and whatever
 * hangs from it. The TiffEntry accessors rely on readEntry having put the value bytes in host
 * order.
 */
#include "platform/imaging/codecs/TiffDirectory.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <unordered_set>

#include "platform/imaging/codecs/MemoryByteSource.h"

namespace imaging::codecs {
namespace {

// Sub-directories count towards this too: readIfd refuses and walk stops once 64 directories are
// held.
constexpr std::size_t kMaxIfds = 64;
// A directory claiming more entries is refused whole, before its table is allocated.
constexpr std::uint16_t kMaxEntriesPerIfd = 4096;
// Ceiling of 67,108,864 bytes on the parser's own budget; a budget handed in by the caller is not
// held to it.
constexpr std::uint64_t kMaxValueBytes = std::uint64_t{64} << 20;

template <typename T>
T loadHost(const std::uint8_t* p) {
    // Copied because reading a byte buffer through a cast pointer would break the aliasing rules
    // and perhaps alignment.
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

}  // namespace

// Both the bounds checks and the byte swapping rest on this size. With 0 an entry is still kept,
// but its value is empty and the numeric accessors return nothing.
std::uint32_t tiffTypeSize(std::uint16_t type) {
    switch (static_cast<TiffType>(type)) {
        case TiffType::Byte:
        case TiffType::Ascii:
        case TiffType::SByte:
        case TiffType::Undefined: return 1;
        case TiffType::Short:
        case TiffType::SShort: return 2;
        case TiffType::Long:
        case TiffType::SLong:
        case TiffType::Float:
        case TiffType::Ifd: return 4;
        case TiffType::Rational:
        case TiffType::SRational:
        case TiffType::Double: return 8;
        case TiffType::Long8:
        case TiffType::SLong8:
        case TiffType::Ifd8: return 8;
    }
    return 0;
}

// unsignedAt and signedAt pass the types they do not read to each other. This ends because each
// known type is read or refused by one of the two; a new type without a case in either would make
// them recurse forever.
std::optional<std::uint64_t> TiffEntry::unsignedAt(std::uint32_t i) const {
    const std::uint32_t size = tiffTypeSize(type);
    // i < count also keeps i + 1 from wrapping. For three SHORTs the value holds 6 bytes, so i = 2
    // needs 3 * 2 = 6 and passes, while i = 3 stops at the count.
    if (i >= count || size == 0 || std::uint64_t(i + 1) * size > value.size()) return std::nullopt;
    const std::uint8_t* p = value.data() + std::size_t(i) * size;
    switch (static_cast<TiffType>(type)) {
        case TiffType::Byte:
        case TiffType::Undefined:
        case TiffType::Ascii: return *p;
        case TiffType::Short: return loadHost<std::uint16_t>(p);
        case TiffType::Long:
        case TiffType::Ifd:
        case TiffType::Rational: return loadHost<std::uint32_t>(p);
        case TiffType::Long8:
        case TiffType::Ifd8: return loadHost<std::uint64_t>(p);
        default: break;
    }
    auto s = signedAt(i);
    // Negative numbers yield nothing instead of wrapping: an SSHORT of -1 would otherwise become
    // 2^64 - 1.
    if (s && *s >= 0) return static_cast<std::uint64_t>(*s);
    return std::nullopt;
}

std::optional<std::int64_t> TiffEntry::signedAt(std::uint32_t i) const {
    const std::uint32_t size = tiffTypeSize(type);
    if (i >= count || size == 0 || std::uint64_t(i + 1) * size > value.size()) return std::nullopt;
    const std::uint8_t* p = value.data() + std::size_t(i) * size;
    switch (static_cast<TiffType>(type)) {
        case TiffType::SByte: return loadHost<std::int8_t>(p);
        case TiffType::SShort: return loadHost<std::int16_t>(p);
        case TiffType::SLong:
        case TiffType::SRational: return loadHost<std::int32_t>(p);
        case TiffType::SLong8: return loadHost<std::int64_t>(p);
        // unsignedAt lands here for floats as well, so a float entry has no integer value, not
        // even for 2.0.
        case TiffType::Float:
        case TiffType::Double: return std::nullopt;
        default: break;
    }
    auto u = unsignedAt(i);
    if (u) return static_cast<std::int64_t>(*u);
    return std::nullopt;
}

std::optional<double> TiffEntry::realAt(std::uint32_t i) const {
    const std::uint32_t size = tiffTypeSize(type);
    if (i >= count || size == 0 || std::uint64_t(i + 1) * size > value.size()) return std::nullopt;
    const std::uint8_t* p = value.data() + std::size_t(i) * size;
    switch (static_cast<TiffType>(type)) {
        case TiffType::Rational: {
            // The denominator is the second LONG. A zero one gives 0.0, not an empty result, so
            // 5/0 and 0/5 look the same to the caller.
            const std::uint32_t d = loadHost<std::uint32_t>(p + 4);
            return d ? double(loadHost<std::uint32_t>(p)) / d : 0.0;
        }
        case TiffType::SRational: {
            const std::int32_t d = loadHost<std::int32_t>(p + 4);
            return d ? double(loadHost<std::int32_t>(p)) / d : 0.0;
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
    // Without a NUL the whole value is returned. The view points into value, so it must not
    // outlive the entry, and the entry's type is not checked.
    return {chars, static_cast<std::size_t>(std::find(value.begin(), value.end(), 0) - value.begin())};
}

// The first match wins when a tag is repeated, and the entries need not be sorted. The pointer is
// into entries and dies when that vector reallocates.
const TiffEntry* TiffIfd::find(std::uint16_t tag) const {
    for (const TiffEntry& e : entries) {
        if (e.tag == tag) return &e;
    }
    return nullptr;
}

// Serves a single run: the visited offsets and the budget carry over from one directory to the
// next, and the source and output are held by reference.
class TiffDirectory::Parser {
public:
    Parser(codecs::ByteSource& source, TiffDirectory& out) : m_source(source), m_size(source.size()), m_out(out) {}
    // Pages charge what they keep to a budget of the caller's.
    Parser(codecs::ByteSource& source, TiffDirectory& out, std::uint64_t& budget)
        : m_source(source), m_size(source.size()), m_out(out), m_budget(&budget), m_entryCost(sizeof(TiffEntry)) {}

    // The whole block: IFD0 and the chain after it, each with its sub-directories.
    codecs::Status run() {
        std::uint64_t first = 0;
        CODEC_RETURN_IF_FAILED(readHeader(first));
        if (!readIfd(first, IfdKind::Ifd0, -1)) return bad("IFD0 lies outside the block");
        walk(true);
        return codecs::Status::ok();
    }

    // The header is read only for byte order and offset width; its own first offset is ignored in
    // favour of the caller's. The page is filed as Ifd0, so lookups by kind work as they do after
    // run.
    codecs::Status runPage(std::uint64_t offset) {
        std::uint64_t first = 0;
        CODEC_RETURN_IF_FAILED(readHeader(first));
        if (!readIfd(offset, IfdKind::Ifd0, -1)) return bad("the page's IFD lies outside the file");
        walk(false);
        return codecs::Status::ok();
    }

private:
    codecs::Status bad(const char* why) const { return {WINCODEC_ERR_BADMETADATAHEADER, why}; }

    codecs::Status readHeader(std::uint64_t& first) {
        std::uint8_t h[16] = {};
        if (!read(0, h, 8)) return bad("TIFF header is truncated");
        if (h[0] == 'I' && h[1] == 'I') {
            m_out.m_bigEndian = false;
        } else if (h[0] == 'M' && h[1] == 'M') {
            m_out.m_bigEndian = true;
        } else {
            return bad("TIFF byte order mark is missing");
        }
        const std::uint16_t magic = u16(h + 2);
        if (magic == 42) {
            first = u32(h + 4);
        } else if (magic == 43) {
            // BigTIFF: 8-byte offsets, said by the header itself.
            if (!read(8, h + 8, 8) || u16(h + 4) != 8 || u16(h + 6) != 0) return bad("BigTIFF header is damaged");
            m_wide = true;
            first = u64(h + 8);
        } else {
            return bad("TIFF magic number is wrong");
        }
        // Entries may share value bytes, so the file's size alone does not bound what they copy.
        m_ownBudget = std::min(m_size * 2 + 4096, kMaxValueBytes);
        return codecs::Status::ok();
    }

    // IFD1 holds the thumbnail, later ones in the chain are kept as they come.
    void walk(bool chain) {
        // The list grows during the loop, and appended directories get their own turn. Hence the
        // index, and the copies of kind and nextOffset: an append in readIfd may move the
        // elements.
        for (std::size_t i = 0; i < m_out.m_ifds.size() && m_out.m_ifds.size() < kMaxIfds; ++i) {
            const std::int32_t self = static_cast<std::int32_t>(i);
            const IfdKind kind = m_out.m_ifds[i].kind;
            const std::uint64_t next = m_out.m_ifds[i].nextOffset;
            if (kind == IfdKind::Exif) followPointer(self, kInteropIfdTag, IfdKind::Interop);
            // EXIF, GPS and interop directories stop here, so their next offsets are not followed.
            if (kind != IfdKind::Ifd0 && kind != IfdKind::Ifd1 && kind != IfdKind::Chained) continue;
            followPointer(self, kExifIfdTag, IfdKind::Exif);
            followPointer(self, kGpsIfdTag, IfdKind::Gps);
            // Only the link out of IFD0 leads to Ifd1; links from there on give Chained.
            if (chain && next != 0) readIfd(next, kind == IfdKind::Ifd0 ? IfdKind::Ifd1 : IfdKind::Chained, self);
        }
    }

    bool read(std::uint64_t at, void* dst, std::size_t n) { return m_source.readAt(at, dst, n); }
    // Written as a subtraction because at + n could wrap for an offset near 2^64.
    bool fits(std::uint64_t at, std::uint64_t n) const { return at <= m_size && m_size - at >= n; }

    std::uint16_t u16(const std::uint8_t* p) const {
        return m_out.m_bigEndian ? std::uint16_t((p[0] << 8) | p[1]) : std::uint16_t(p[0] | (p[1] << 8));
    }
    std::uint32_t u32(const std::uint8_t* p) const {
        return m_out.m_bigEndian
                   ? (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3]
                   : std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
                         (std::uint32_t(p[3]) << 24);
    }
    std::uint64_t u64(const std::uint8_t* p) const {
        const std::uint64_t a = u32(p), b = u32(p + 4);
        // The order of the two 32-bit halves follows the byte order too: big-endian data has the
        // high half first.
        return m_out.m_bigEndian ? (a << 32) | b : (b << 32) | a;
    }
    std::uint64_t offsetAt(const std::uint8_t* p) const { return m_wide ? u64(p) : u32(p); }

    void followPointer(std::int32_t parent, std::uint16_t tag, IfdKind kind) {
        const TiffEntry* e = m_out.m_ifds[std::size_t(parent)].find(tag);
        if (!e) return;
        // The offset is taken out before readIfd runs, since appending a directory may leave e
        // dangling. A directory that cannot be read is simply left out.
        if (auto offset = e->unsignedAt(0)) readIfd(*offset, kind, parent);
    }

    bool readIfd(std::uint64_t offset, IfdKind kind, std::int32_t parent) {
        // An offset is marked even if reading it then fails. Pointer loops therefore end, and a
        // directory reached twice is listed once, under the parent that came first.
        if (m_out.m_ifds.size() >= kMaxIfds || !m_visited.insert(offset).second) return false;
        const std::uint32_t countBytes = m_wide ? 8 : 2, entryBytes = m_wide ? 20 : 12, offsetBytes = m_wide ? 8 : 4;
        std::uint8_t head[8];
        if (!fits(offset, countBytes) || !read(offset, head, countBytes)) return false;
        const std::uint64_t count = m_wide ? u64(head) : u16(head);
        const std::uint64_t entriesAt = offset + countBytes;
        // The count is tested first, so the product stays at or below 4096 * 20 = 81,920 bytes.
        if (count > kMaxEntriesPerIfd || !fits(entriesAt, count * entryBytes)) return false;
        // A block may end right after the last entry. The read is then shortened by the missing
        // link, and the next offset becomes 0, which ends the chain.
        const bool hasNext = fits(entriesAt, count * entryBytes + offsetBytes);
        std::vector<std::uint8_t> raw(count * entryBytes + offsetBytes, 0);
        if (!read(entriesAt, raw.data(), raw.size() - (hasNext ? 0 : offsetBytes))) return false;
        TiffIfd ifd;
        ifd.kind = kind;
        ifd.offset = offset;
        ifd.parent = parent;
        ifd.entries.reserve(count);
        for (std::uint64_t i = 0; i < count; ++i) {
            TiffEntry entry;
            if (readEntry(raw.data() + i * entryBytes, entriesAt + i * entryBytes, entry)) {
                ifd.entries.push_back(std::move(entry));
            } else {
                ++m_out.m_dropped;
            }
        }
        ifd.nextOffset = hasNext ? offsetAt(raw.data() + count * entryBytes) : 0;
        m_out.m_ifds.push_back(std::move(ifd));
        return true;
    }

    // p: the entry's bytes, read already; at: where they lie.
    bool readEntry(const std::uint8_t* p, std::uint64_t at, TiffEntry& entry) {
        const std::uint32_t inlineBytes = m_wide ? 8 : 4;
        const std::uint64_t count = m_wide ? u64(p + 4) : u32(p + 4);
        const std::uint8_t* inlineValue = p + (m_wide ? 12 : 8);
        entry.tag = u16(p);
        entry.type = u16(p + 2);
        // With the count below 2^32 and elements of at most 8 bytes, count * size stays below
        // 2^35.
        if (count > UINT32_MAX) return false;
        entry.count = static_cast<std::uint32_t>(count);
        entry.valueOffset = at + (inlineValue - p);
        const std::uint32_t size = tiffTypeSize(entry.type);
        const std::uint64_t bytes = count * size;
        // Up to 4 bytes (8 in BigTIFF) sit in the entry itself, beyond that the field is an
        // offset. A classic entry at 100 has its field at 108: four ASCII bytes lie there, five
        // lie where it points.
        if (bytes > inlineBytes) entry.valueOffset = offsetAt(inlineValue);
        // Both checks come before the resize, so a count in the file cannot by itself force a
        // large allocation.
        if (!fits(entry.valueOffset, bytes) || bytes + m_entryCost > *m_budget) return false;
        *m_budget -= bytes + m_entryCost;
        if (bytes <= inlineBytes) {
            // Short values fill the field from its start in either byte order, so one SHORT is the
            // first two of the four bytes.
            entry.value.assign(inlineValue, inlineValue + bytes);
        } else {
            entry.value.resize(static_cast<std::size_t>(bytes));
            if (!read(entry.valueOffset, entry.value.data(), entry.value.size())) return false;
        }
        // Rationals are two LONGs each; everything else swaps per element.
        const std::uint32_t unit =
            (entry.type == std::uint16_t(TiffType::Rational) || entry.type == std::uint16_t(TiffType::SRational))
                ? 4
                : size;
        // 72/1 stored as 00 00 00 48 00 00 00 01 becomes 48 00 00 00 01 00 00 00 on a
        // little-endian host; reversing all eight bytes at once would swap numerator and
        // denominator.
        if (unit > 1 && m_out.m_bigEndian != (std::endian::native == std::endian::big)) {
            for (std::size_t i = 0; i + unit <= entry.value.size(); i += unit) {
                std::reverse(entry.value.begin() + i, entry.value.begin() + i + unit);
            }
        }
        return true;
    }

    codecs::ByteSource& m_source;
    const std::uint64_t m_size;
    TiffDirectory& m_out;
    bool m_wide = false;
    std::unordered_set<std::uint64_t> m_visited;
    std::uint64_t m_ownBudget = 0;
    // By default this points into the same object, so a copied Parser would go on charging the one
    // it came from.
    std::uint64_t* m_budget = &m_ownBudget;
    // Stays 0 for run, which charges value bytes alone; with a caller's budget even an entry with
    // an empty value costs something.
    const std::uint64_t m_entryCost = 0;
};

// Values are copied into the entries, so the result does not refer to the block.
codecs::Result<TiffDirectory> TiffDirectory::parse(std::span<const std::uint8_t> block) {
    codecs::MemoryByteSource source(block);
    TiffDirectory dir;
    CODEC_RETURN_IF_FAILED(Parser(source, dir).run());
    return dir;
}

codecs::Result<TiffDirectory> TiffDirectory::parsePage(codecs::ByteSource& file, std::uint64_t ifdOffset,
                                                       std::uint64_t& budget) {
    TiffDirectory dir;
    CODEC_RETURN_IF_FAILED(Parser(file, dir, budget).runPage(ifdOffset));
    return dir;
}

// Several directories can be Chained; this gives the earliest listed, and the others are reached
// through ifds().
const TiffIfd* TiffDirectory::ifd(IfdKind kind) const {
    for (const TiffIfd& i : m_ifds) {
        if (i.kind == kind) return &i;
    }
    return nullptr;
}

const TiffEntry* TiffDirectory::find(IfdKind kind, std::uint16_t tag) const {
    const TiffIfd* i = ifd(kind);
    return i ? i->find(tag) : nullptr;
}

// Needs the block the directory was parsed from, as the stored offsets count from its start. The
// span returned is a view into that block.
std::optional<std::span<const std::uint8_t>> TiffDirectory::thumbnail(std::span<const std::uint8_t> block) const {
    const TiffEntry* offset = find(IfdKind::Ifd1, 0x0201);
    const TiffEntry* length = find(IfdKind::Ifd1, 0x0202);
    if (!offset || !length) return std::nullopt;
    const auto o = offset->unsignedAt(0);
    const auto n = length->unsignedAt(0);
    // Subtracted, not added: an offset near 2^64 would wrap past the check.
    if (!o || !n || *n == 0 || *o > block.size() || *n > block.size() - *o) return std::nullopt;
    return block.subspan(static_cast<std::size_t>(*o), static_cast<std::size_t>(*n));
}

}  // namespace imaging::codecs
