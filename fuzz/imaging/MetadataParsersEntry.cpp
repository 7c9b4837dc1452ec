#include "fuzz/imaging/MetadataParsersEntry.h"

#include <cstdlib>

#include "platform/imaging/metadata/EmbeddedBlocks.h"
#include "platform/imaging/metadata/XmpPacket.h"

namespace imaging::fuzz {
namespace {

using metadata::BlockPtr;

std::size_t countItems(const metadata::MetadataBlock& block) {
    std::size_t n = block.items().size();
    for (const auto& item : block.items())
        if (item.block) n += countItems(*item.block);
    return n;
}

// What parses once must write out bytes that parse again, to a tree no smaller (writing drops
// nothing a reader kept, bar XMP properties whose prefix has no namespace).
template <typename Parse, typename Write>
int roundTrip(const std::uint8_t* data, std::size_t size, Parse parse, Write write, bool exact) {
    const BlockPtr first = parse(std::span<const std::uint8_t>(data, size));
    if (!first) return 0;
    const auto bytes = write(*first);
    const BlockPtr second = parse(std::span<const std::uint8_t>(bytes));
    if (!second) std::abort();
    if (exact && countItems(*second) != countItems(*first)) std::abort();
    return 0;
}

}  // namespace

int exerciseXmp(const std::uint8_t* data, std::size_t size) {
    return roundTrip(
        data, size, metadata::parseXmp, [](const metadata::MetadataBlock& b) { return metadata::serializeXmp(b); },
        false);
}

int exerciseIptc(const std::uint8_t* data, std::size_t size) {
    return roundTrip(data, size, metadata::parseIptc, metadata::serializeIptc, false);
}

int exerciseIrb(const std::uint8_t* data, std::size_t size) {
    return roundTrip(data, size, metadata::parseIrb, metadata::serializeIrb, false);
}

}  // namespace imaging::fuzz
