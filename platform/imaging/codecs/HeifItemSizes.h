#pragma once
// The sizes libheif will allocate for a derived image (a grid or an overlay), read from the
// file's own boxes. libheif sizes such a canvas by the item's descriptor, not by the `ispe`
// its handle reports, so a 2-KB file can ask for gigabytes; these sizes are checked first.
#include <cstdint>
#include <map>
#include <span>
#include <vector>

#include "platform/imaging/codecs/Status.h"

namespace imaging::codecs {

class HeifItemSizes {
public:
    // Boxes it cannot read are left to libheif; only a derived item's own descriptor must be found.
    static HeifItemSizes read(std::span<const std::uint8_t> file);

    // Refuses a derived item whose canvas, or whose tiles taken together, pass the pixel limit
    // (WINCODEC_ERR_IMAGESIZEOUTOFRANGE), or whose descriptor lies outside its data (BADHEADER);
    // tiles that are derived items themselves, and auxiliary (alpha) items, are held to the same
    // checks; an item that derives from itself is refused (BADHEADER).
    Status check(std::uint32_t item) const;

private:
    struct Extent {
        std::uint64_t offset, length;
    };
    struct Location {
        std::uint8_t method = 0;  // 0 in the file, 1 in the idat box
        std::vector<Extent> extents;
    };

    // Deeper than any real file nests its grids and overlays.
    static constexpr unsigned kMaxDerivationDepth = 8;

    std::vector<std::uint8_t> leadingBytes(std::uint32_t item, std::size_t count) const;
    // What decoding the item makes libheif allocate for the item itself, in pixels; the items it
    // derives from and its auxiliary items are checked on the way, each once.
    Status decodedPixels(std::uint32_t item, unsigned depth, std::map<std::uint32_t, std::uint64_t>& known,
                         std::uint64_t& pixels) const;

    std::span<const std::uint8_t> m_file;
    std::span<const std::uint8_t> m_idat;
    std::map<std::uint32_t, std::uint32_t> m_types;  // item type as a big-endian four-character code
    std::map<std::uint32_t, Location> m_locations;
    std::map<std::uint32_t, std::pair<std::uint32_t, std::uint32_t>> m_spatialExtents;  // ispe width, height
    std::map<std::uint32_t, std::vector<std::uint32_t>> m_derivedFrom;                  // dimg references
    std::map<std::uint32_t, std::vector<std::uint32_t>> m_auxiliaries;  // alpha and depth items by master
};

}  // namespace imaging::codecs
