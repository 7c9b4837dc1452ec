#pragma once
// Reader of TIFF-structured directories (TIFF files, EXIF blocks, BigTIFF files): every entry of
// every IFD with its value bytes converted to host order, nothing interpreted. Offsets are relative
// to the block.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "platform/imaging/codecs/ByteSource.h"
#include "platform/imaging/codecs/Result.h"

namespace imaging::codecs {

enum class TiffType : std::uint16_t {
    Byte = 1,
    Ascii,
    Short,
    Long,
    Rational,
    SByte,
    Undefined,
    SShort,
    SLong,
    SRational,
    Float,
    Double,
    Ifd,
    Long8 = 16,
    SLong8,
    Ifd8,  // BigTIFF only
};

// Bytes per element, or 0 for a type this reader does not know.
std::uint32_t tiffTypeSize(std::uint16_t type);

enum class IfdKind : std::uint8_t { Ifd0, Ifd1, Chained, Exif, Gps, Interop };

struct TiffEntry {
    std::uint16_t tag = 0;
    std::uint16_t type = 0;
    std::uint32_t count = 0;
    std::uint64_t valueOffset = 0;    // where the value bytes lie: inside the entry, or where it points
    std::vector<std::uint8_t> value;  // count elements in host order; empty for an unknown type

    // Element i as an integer (rationals give their numerator), if the type is integral.
    std::optional<std::uint64_t> unsignedAt(std::uint32_t i) const;
    std::optional<std::int64_t> signedAt(std::uint32_t i) const;
    std::optional<double> realAt(std::uint32_t i) const;  // rationals as quotients, floats, integers
    std::string_view text() const;                        // ASCII up to the first NUL
};

struct TiffIfd {
    IfdKind kind = IfdKind::Ifd0;
    std::uint64_t offset = 0;
    std::uint64_t nextOffset = 0;
    std::int32_t parent = -1;  // index of the IFD whose pointer tag led here
    std::vector<TiffEntry> entries;

    const TiffEntry* find(std::uint16_t tag) const;
};

class TiffDirectory {
public:
    static constexpr std::uint16_t kExifIfdTag = 0x8769;
    static constexpr std::uint16_t kGpsIfdTag = 0x8825;
    static constexpr std::uint16_t kInteropIfdTag = 0xA005;

    // WINCODEC_ERR_BADMETADATAHEADER when the header or IFD0 is unreadable. Damage further in
    // (bad pointers, loops, entries out of bounds) drops just the damaged part.
    static codecs::Result<TiffDirectory> parse(std::span<const std::uint8_t> block);
    // One page of a TIFF file: the IFD at ifdOffset as IFD0, with its EXIF, GPS and interop
    // directories but not the IFDs chained after it. Reads only the directories and their values.
    // Each entry kept is charged to budget, bytes held and all, so one budget shared by the pages
    // of a file bounds what they hold together; entries past it are dropped.
    static codecs::Result<TiffDirectory> parsePage(codecs::ByteSource& file, std::uint64_t ifdOffset,
                                                   std::uint64_t& budget);

    bool bigEndian() const { return m_bigEndian; }
    const std::vector<TiffIfd>& ifds() const { return m_ifds; }
    const TiffIfd* ifd(IfdKind kind) const;
    const TiffEntry* find(IfdKind kind, std::uint16_t tag) const;
    // IFD1's JPEGInterchangeFormat / Length, when they describe bytes inside the block.
    std::optional<std::span<const std::uint8_t>> thumbnail(std::span<const std::uint8_t> block) const;
    std::uint32_t droppedEntries() const { return m_dropped; }

private:
    class Parser;
    bool m_bigEndian = false;
    std::vector<TiffIfd> m_ifds;
    std::uint32_t m_dropped = 0;
};

}  // namespace imaging::codecs
