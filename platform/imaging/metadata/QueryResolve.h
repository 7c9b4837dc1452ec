#pragma once
// Finds what a parsed query names in a tree, for readers and writers alike.
#include <string>
#include <vector>

#include "platform/imaging/metadata/MetadataBlock.h"
#include "platform/imaging/metadata/QueryParser.h"

namespace imaging::metadata {

struct Found {
    const MetadataBlock* parent = nullptr;  // holds the result
    const MetadataItem* item = nullptr;     // a value item, or a nested block's item
    const MetadataBlock* block = nullptr;   // set when the query names a block
    std::u16string location;
};

// Walks segments from `at` below block; [*] tries every block of the name in order.
bool resolveQuery(const MetadataBlock& block, const std::vector<QuerySegment>& segments, std::size_t at,
                  std::u16string location, Found& found);

// "/name" of each item and block directly in block, as enumerators list them.
std::vector<std::u16string> itemNames(const MetadataBlock& block);

}  // namespace imaging::metadata
