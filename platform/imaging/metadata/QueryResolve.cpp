#include "platform/imaging/metadata/QueryResolve.h"

namespace imaging::metadata {

// Walks segments from `at` below block; [*] tries every block of the name in order.
bool resolveQuery(const MetadataBlock& block, const std::vector<QuerySegment>& segments, std::size_t at,
                  std::u16string location, Found& found) {
    const QuerySegment& segment = segments[at];
    const bool last = at + 1 == segments.size();
    auto descend = [&](const MetadataBlock* child) {
        const std::u16string here = location + u"/" + segment.text;
        if (last) {
            found = {&block, nullptr, child, here};
            return true;
        }
        return resolveQuery(*child, segments, at + 1, here, found);
    };
    if (!segment.name.empty()) {
        if (segment.indexKind == QuerySegment::Index::Any) {
            for (std::uint32_t i = 0; const MetadataBlock* child = block.findBlock(segment.name, i); ++i)
                if (descend(child)) return true;
        } else if (const MetadataBlock* child = block.findBlock(segment.name, segment.index)) {
            return descend(child);
        }
        if (!last || segment.indexKind == QuerySegment::Index::Number) return false;
        const MetadataItem* item = block.findItem(PropValue::wide(segment.name));
        if (item) found = {&block, item, nullptr, location + u"/" + segment.text};
        return item != nullptr;
    }
    const MetadataItem* item = block.findItem(segment.id);
    if (!item || segment.indexKind == QuerySegment::Index::Number) return false;
    if (item->block) return descend(item->block.get());
    if (!last) return false;
    found = {&block, item, nullptr, location + u"/" + segment.text};
    return true;
}

std::vector<std::u16string> itemNames(const MetadataBlock& block) {
    std::vector<std::u16string> names;
    for (const MetadataItem& item : block.items()) {
        std::u16string name = item.block ? item.block->name() : formatItemId(item.id);
        if (!name.empty()) names.push_back(u"/" + name);
    }
    return names;
}

}  // namespace imaging::metadata
