#pragma once
// The model behind every metadata reader: a tree of blocks, each of one metadata format (GIF
// logical screen, IFD, PNG chunk...), holding items keyed by ids as the platform types them
// (VT_LPWSTR names such as "Width", VT_UI2 tags such as 274), whose values are plain values or
// nested blocks. Trees are built once and shared read-only between readers and threads.
#include <memory>
#include <string>
#include <vector>

#include "platform/imaging/metadata/PropValue.h"
#include "platform/runtime/guid.h"

namespace imaging::metadata {

class MetadataBlock;

struct MetadataItem {
    PropValue id;
    PropValue value;                              // empty for a nested block
    std::shared_ptr<const MetadataBlock> block;   // the nested block, or null
};

class MetadataBlock {
public:
    // name: how queries address the block ("logscrdesc", "app1", "ifd", "exif").
    MetadataBlock(const rt::guid& format, std::u16string name) : m_format(format), m_name(std::move(name)) {}

    const rt::guid& format() const { return m_format; }
    const std::u16string& name() const { return m_name; }
    const std::vector<MetadataItem>& items() const { return m_items; }

    void add(std::u16string_view name, PropValue value) { add(PropValue::wide(name), std::move(value)); }
    void add(PropValue id, PropValue value) { m_items.push_back({std::move(id), std::move(value), nullptr}); }
    // A nested block, found by its name; id, when given, is the item id it also answers to
    // (an IFD pointer tag such as {ushort=34665}).
    void addBlock(std::shared_ptr<const MetadataBlock> block, PropValue id = {});

    const MetadataItem* findItem(const PropValue& id) const;
    // The index-th nested block of that name (ASCII case ignored).
    const MetadataBlock* findBlock(std::u16string_view name, std::uint32_t index) const;
    std::shared_ptr<const MetadataBlock> shareBlock(const MetadataBlock* block) const;

private:
    rt::guid m_format;
    std::u16string m_name;
    std::vector<MetadataItem> m_items;
};

using BlockPtr = std::shared_ptr<MetadataBlock>;

}  // namespace imaging::metadata
