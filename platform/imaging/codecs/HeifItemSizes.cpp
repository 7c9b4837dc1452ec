/*
 * Indexes the item boxes of a HEIF file and uses the index to work out how many pixels decoding an
 * item would take, before libheif allocates them. read walks the top-level meta box and fills maps
 * keyed by item ID: types, data locations, spatial extents, and links to tiles and auxiliary
 * images. check then follows those links from one item through the recursive decodedPixels, which
 * gets a derived item's descriptor from leadingBytes. The index holds views into the file's bytes,
 * not copies, so the bytes must outlive it.
 */
#include "platform/imaging/codecs/HeifItemSizes.h"

#include <algorithm>
#include <string>

#include "platform/imaging/codecs/Bytes.h"
#include "platform/imaging/codecs/Limits.h"

namespace imaging::codecs {
namespace {

// Packs four characters the way Reader::get(4) reads a box type, so the two can be compared:
// "grid" becomes 0x67726964. The casts to uint8_t keep a character above 0x7F from being
// sign-extended over its neighbours.
constexpr std::uint32_t fourcc(const char (&s)[5]) {
    return std::uint32_t(std::uint8_t(s[0])) << 24 | std::uint32_t(std::uint8_t(s[1])) << 16 |
           std::uint32_t(std::uint8_t(s[2])) << 8 | std::uint8_t(s[3]);
}

// Big-endian reads that turn to failure, not overrun, at the end of the bytes.
class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> bytes) : m_bytes(bytes) {}
    bool ok() const { return m_ok; }
    // Drops to 0 after a failed read, which ends the loops that run while enough bytes are left.
    std::size_t left() const { return m_ok ? m_bytes.size() - m_at : 0; }
    // Reads width bytes and moves past them: 01 2C gives 300. A width of 0 gives 0 and consumes
    // nothing, which suits fields a box may omit; a width above 8 serves only to skip, with the
    // value ignored. Once a read does not fit, it and all later ones return 0, so a caller can
    // read several fields and test ok() once.
    std::uint64_t get(std::size_t width) {
        // m_at never passes the size, so this subtraction cannot wrap, whereas m_at + width could.
        if (!m_ok || width > m_bytes.size() - m_at) {
            m_ok = false;
            return 0;
        }
        std::uint64_t v = 0;
        for (std::size_t i = 0; i < width; ++i) v = v << 8 | m_bytes[m_at + i];
        m_at += width;
        return v;
    }
    std::span<const std::uint8_t> rest() const {
        return m_ok ? m_bytes.subspan(m_at) : std::span<const std::uint8_t>{};
    }

private:
    std::span<const std::uint8_t> m_bytes;
    std::size_t m_at = 0;
    bool m_ok = true;
};

struct Box {
    std::uint32_t type;
    std::span<const std::uint8_t> body;
};

// The boxes one after another in bytes; stops at the first that does not fit.
std::vector<Box> boxesIn(std::span<const std::uint8_t> bytes) {
    std::vector<Box> boxes;
    Reader r(bytes);
    while (r.left() >= 8) {
        const std::span<const std::uint8_t> at = r.rest();
        std::uint64_t size = r.get(4);
        const std::uint32_t type = static_cast<std::uint32_t>(r.get(4));
        std::size_t header = 8;
        // A size of 1 means a 64-bit size follows the type, which makes the header 16 bytes long;
        // 0 means the box runs to the end of the bytes given.
        if (size == 1) {
            size = r.get(8);
            header = 16;
        } else if (size == 0) {
            size = at.size();
        }
        // size counts the header as well, so a smaller value would wrap the subtraction below. A
        // box of size 20 with the short header has a body of 12 bytes.
        if (!r.ok() || size < header || size > at.size()) break;
        boxes.push_back({type, at.subspan(header, size - header)});
        r.get(size - header);
    }
    return boxes;
}

// A full box's body after its version and flags.
std::span<const std::uint8_t> fullBody(std::span<const std::uint8_t> body, std::uint8_t& version,
                                       std::uint32_t& flags) {
    // A body too short for these four bytes gives an empty span, on which the caller's next read
    // fails; version and flags then keep their earlier values.
    if (body.size() < 4) return {};
    version = body[0];
    flags = std::uint32_t{body[1]} << 16 | std::uint32_t{body[2]} << 8 | body[3];
    return body.subspan(4);
}

}  // namespace

// Has no error result: an entry that cannot be read in full is left out, and check decides later
// what its absence means. If an item is listed twice, the later entry replaces the earlier one,
// except for auxiliary links, which add up.
HeifItemSizes HeifItemSizes::read(std::span<const std::uint8_t> file) {
    HeifItemSizes sizes;
    sizes.m_file = file;
    for (const Box& top : boxesIn(file)) {
        if (top.type != fourcc("meta")) continue;
        std::uint8_t version = 0;
        std::uint32_t flags = 0;
        for (const Box& box : boxesIn(fullBody(top.body, version, flags))) {
            if (box.type == fourcc("idat")) sizes.m_idat = box.body;
            if (box.type == fourcc("iinf")) {
                Reader r(fullBody(box.body, version, flags));
                // Steps over the entry count, whose width depends on the version; boxesIn finds
                // the entries without it.
                r.get(version == 0 ? 2 : 4);
                for (const Box& infe : boxesIn(r.rest())) {
                    if (infe.type != fourcc("infe")) continue;
                    Reader e(fullBody(infe.body, version, flags));
                    if (version < 2) continue;  // no item type before version 2
                    const auto id = static_cast<std::uint32_t>(e.get(version == 2 ? 2 : 4));
                    // Skips the protection index, which stands between the item's ID and its type.
                    e.get(2);
                    const auto type = static_cast<std::uint32_t>(e.get(4));
                    if (e.ok()) sizes.m_types[id] = type;
                }
            }
            if (box.type == fourcc("iloc")) {
                Reader r(fullBody(box.body, version, flags));
                // Each half-byte is a field width: 0x44 means four-byte offsets and four-byte
                // lengths. The low half of the second byte counts as an index width only from
                // version 1 on.
                const auto sizesByte = r.get(1), baseByte = r.get(1);
                const std::size_t offsetSize = sizesByte >> 4, lengthSize = sizesByte & 15, baseSize = baseByte >> 4;
                const std::size_t indexSize = version >= 1 ? baseByte & 15 : 0;
                const std::uint64_t count = r.get(version < 2 ? 2 : 4);
                for (std::uint64_t i = 0; i < count && r.ok(); ++i) {
                    const auto id = static_cast<std::uint32_t>(r.get(version < 2 ? 2 : 4));
                    Location loc;
                    if (version >= 1) loc.method = static_cast<std::uint8_t>(r.get(2) & 15);
                    r.get(2);  // data reference
                    const std::uint64_t base = r.get(baseSize);
                    const std::uint64_t extents = r.get(2);
                    for (std::uint64_t k = 0; k < extents && r.ok(); ++k) {
                        r.get(indexSize);
                        // Read in a statement of its own, because the offset comes before the
                        // length in the data.
                        const std::uint64_t offset = r.get(offsetSize);
                        loc.extents.push_back({base + offset, r.get(lengthSize)});
                    }
                    // An entry cut off midway is dropped, so leadingBytes does not work from
                    // half-read extents.
                    if (r.ok()) sizes.m_locations[id] = std::move(loc);
                }
            }
            if (box.type == fourcc("iref")) {
                Reader e(fullBody(box.body, version, flags));
                const std::size_t idSize = version == 0 ? 2 : 4;
                // libheif reads the references one after another and never skips by their
                // sizes, so a reference whose size is wrong is still read, and so is the next.
                while (e.left() >= 8) {
                    if (e.get(4) == 1) e.get(8);
                    const auto type = static_cast<std::uint32_t>(e.get(4));
                    if (type == fourcc("uuid")) e.get(16);
                    const auto from = static_cast<std::uint32_t>(e.get(idSize));
                    const std::uint64_t count = e.get(2);
                    std::vector<std::uint32_t> to;
                    for (std::uint64_t k = 0; k < count && e.ok(); ++k)
                        to.push_back(static_cast<std::uint32_t>(e.get(idSize)));
                    if (!e.ok()) break;
                    if (type == fourcc("dimg")) sizes.m_derivedFrom[from] = std::move(to);
                    // An auxl reference points from the auxiliary image to its master. The map is
                    // kept the other way round, so decodedPixels can go from an image to its
                    // auxiliaries.
                    if (type == fourcc("auxl")) {
                        for (std::uint32_t master : to) sizes.m_auxiliaries[master].push_back(from);
                    }
                }
            }
            if (box.type == fourcc("iprp")) {
                std::vector<Box> properties;
                for (const Box& part : boxesIn(box.body)) {
                    if (part.type == fourcc("ipco")) properties = boxesIn(part.body);
                    if (part.type != fourcc("ipma")) continue;
                    Reader r(fullBody(part.body, version, flags));
                    const std::uint64_t entries = r.get(4);
                    for (std::uint64_t i = 0; i < entries && r.ok(); ++i) {
                        const auto id = static_cast<std::uint32_t>(r.get(version < 1 ? 2 : 4));
                        const std::uint64_t associations = r.get(1);
                        for (std::uint64_t k = 0; k < associations && r.ok(); ++k) {
                            // The top bit of an association is a flag, and the rest is an index
                            // that counts from 1: 0x83 masks to 3 and selects properties[2]. Index
                            // 0 stands for no property.
                            const std::uint64_t index = (flags & 1) ? r.get(2) & 0x7FFF : r.get(1) & 0x7F;
                            if (index == 0 || index > properties.size()) continue;
                            const Box& p = properties[index - 1];
                            if (p.type != fourcc("ispe")) continue;
                            std::uint8_t v = 0;
                            std::uint32_t f = 0;
                            Reader s(fullBody(p.body, v, f));
                            const auto w = static_cast<std::uint32_t>(s.get(4)),
                                       h = static_cast<std::uint32_t>(s.get(4));
                            if (s.ok()) sizes.m_spatialExtents[id] = {w, h};
                        }
                    }
                }
            }
        }
    }
    return sizes;
}

// Gathers the first count bytes of an item, joining its extents in order. The result is shorter,
// or empty, if the location is unknown, the method is above 1, or an extent leaves its source;
// decodedPixels notices when its Reader runs out.
std::vector<std::uint8_t> HeifItemSizes::leadingBytes(std::uint32_t item, std::size_t count) const {
    std::vector<std::uint8_t> out;
    const auto loc = m_locations.find(item);
    if (loc == m_locations.end() || loc->second.method > 1) return out;
    const std::span<const std::uint8_t> from = loc->second.method == 0 ? m_file : m_idat;
    for (const Extent& e : loc->second.extents) {
        // This test comes first so that the subtractions of e.offset below cannot wrap.
        if (e.offset > from.size()) break;
        // A length of 0 is the rest of the file (or idat).
        const std::uint64_t length = e.length == 0 ? from.size() - e.offset : e.length;
        if (length > from.size() - e.offset) break;
        // Takes no more than is still wanted: with count 12 and extents of 8 and 100 bytes, it
        // takes 8 and then 4.
        const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(length, count - out.size()));
        out.insert(out.end(), from.begin() + static_cast<std::ptrdiff_t>(e.offset),
                   from.begin() + static_cast<std::ptrdiff_t>(e.offset + take));
        if (out.size() == count) break;
    }
    return out;
}

// known starts empty on each call, so results are shared within one check but not between checks.
Status HeifItemSizes::check(std::uint32_t item) const {
    std::map<std::uint32_t, std::uint64_t> known;
    std::uint64_t pixels = 0;
    return decodedPixels(item, 0, known, pixels);
}

Status HeifItemSizes::decodedPixels(std::uint32_t item, unsigned depth, std::map<std::uint32_t, std::uint64_t>& known,
                                    std::uint64_t& pixels) const {
    // No real size can equal this mark: the largest product of two 32-bit sides is 2^64 - 2^33 +
    // 1.
    constexpr std::uint64_t kOpen = UINT64_MAX;  // being checked: met again, the item derives from itself
    if (const auto k = known.find(item); k != known.end()) {
        if (k->second == kOpen) return {WINCODEC_ERR_BADHEADER, "HEIF: an image derives from itself"};
        pixels = k->second;
        return Status::ok();
    }
    // The item passed to check has depth 0, so eight levels below it are accepted and a ninth is
    // refused.
    if (depth > kMaxDerivationDepth) return {WINCODEC_ERR_BADHEADER, "HEIF: derived images nest too deeply"};
    // Set before any recursion, so a loop through tiles or auxiliaries meets the mark and ends.
    known[item] = kOpen;
    // libheif decodes an image's alpha with it, and that may be a derived image too.
    if (const auto aux = m_auxiliaries.find(item); aux != m_auxiliaries.end()) {
        for (std::uint32_t a : aux->second) {
            // Auxiliary items have to pass their own checks, but their pixels are not added to
            // this item's.
            std::uint64_t auxPixels = 0;
            CODEC_RETURN_IF_FAILED(decodedPixels(a, depth + 1, known, auxPixels));
        }
    }
    const auto type = m_types.find(item);
    // An item that is neither grid nor overlay counts by its ispe, or as 0 pixels without one. No
    // limit is applied at this point; if the item is a tile, the sum in its parent's call covers
    // it.
    if (type == m_types.end() || (type->second != fourcc("grid") && type->second != fourcc("iovl"))) {
        const auto extent = m_spatialExtents.find(item);
        pixels = extent == m_spatialExtents.end() ? 0 : std::uint64_t{extent->second.first} * extent->second.second;
        known[item] = pixels;
        return Status::ok();
    }
    const bool grid = type->second == fourcc("grid");
    // grid: version, flags, rows - 1, columns - 1, then width and height; an overlay has its
    // fill colour (four 16-bit values) in place of rows and columns. Flag 1 makes them 32-bit.
    const std::vector<std::uint8_t> head = leadingBytes(item, grid ? 12 : 18);
    Reader r(head);
    r.get(1);
    const std::size_t field = (r.get(1) & 1) ? 4 : 2;
    r.get(grid ? 2 : 8);
    const std::uint64_t width = r.get(field), height = r.get(field);
    if (!r.ok()) return {WINCODEC_ERR_BADHEADER, "HEIF: the descriptor of a derived image lies outside its data"};
    CODEC_RETURN_IF_FAILED(
        Limits::checkImageSize(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)));
    // Each tile is decoded whole before it is placed, so all of them together are held to the
    // same limit as the canvas; a tile that is derived in turn is sized by its own canvas.
    std::uint64_t tilePixels = 0;
    const auto refs = m_derivedFrom.find(item);
    if (refs != m_derivedFrom.end()) {
        for (std::uint32_t tile : refs->second) {
            std::uint64_t tileSize = 0;
            CODEC_RETURN_IF_FAILED(decodedPixels(tile, depth + 1, known, tileSize));
            // Capping a tile at one above the limit keeps the sum from overflowing, yet a single
            // oversized tile still trips the test below. A tile referenced twice is counted twice,
            // although its own check runs once.
            tilePixels += std::min(tileSize, Limits::maxPixels + 1);
            if (tilePixels > Limits::maxPixels) {
                return {WINCODEC_ERR_IMAGESIZEOUTOFRANGE, "HEIF: the tiles of a " + std::to_string(width) + "x" +
                                                              std::to_string(height) +
                                                              " derived image are out of range"};
            }
        }
    }
    // Only the canvas is reported upwards; the tiles were already held to the limit in this call.
    pixels = width * height;
    known[item] = pixels;
    return Status::ok();
}

}  // namespace imaging::codecs
