#pragma once
// The model behind every metadata reader: a tree of blocks, each of one metadata format (GIF
// logical screen, IFD, PNG chunk...), holding items keyed by ids as the platform types them
// (VT_LPWSTR names such as "Width", VT_UI2 tags such as 274), whose values are plain values or
// nested blocks. A reader's tree is built once and shared read-only between readers and threads;
// a query writer owns its tree alone and hands encoders a copy once sealed.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/imaging/metadata/PropValue.h"
#include "platform/runtime/guid.h"

namespace imaging::metadata {

class MetadataBlock;

struct MetadataItem {
    PropValue id;
    PropValue value;                       // empty for a nested block
    std::shared_ptr<MetadataBlock> block;  // the nested block, or null
    std::u16string schema;                 // an XMP property's namespace URI
};

class MetadataBlock {
public:
    // name: how queries address the block ("logscrdesc", "app1", "ifd", "exif").
    MetadataBlock(const rt::guid& format, std::u16string name) : m_format(format), m_name(std::move(name)) {}

    const rt::guid& format() const { return m_format; }
    const std::u16string& name() const { return m_name; }
    const std::vector<MetadataItem>& items() const { return m_items; }

    void add(std::u16string_view name, PropValue value) { add(PropValue::wide(name), std::move(value)); }
    void add(PropValue id, PropValue value, std::u16string schema = {}) {
        m_items.push_back({std::move(id), std::move(value), nullptr, std::move(schema)});
    }
    // A nested block, found by its name; id, when given, is the item id it also answers to
    // (an IFD pointer tag such as {ushort=34665}).
    void addBlock(std::shared_ptr<MetadataBlock> block, PropValue id = {}, std::u16string schema = {});
    // Replaces the value of the item with that id, or adds the item.
    void set(PropValue id, PropValue value);
    // Removes the item, value or block, that answers to id; false when none does.
    bool remove(const PropValue& id);
    bool removeBlock(const MetadataBlock* block);
    void clear() { m_items.clear(); }
    // A deep copy, to hand out a writer's tree that later writes do not reach.
    std::shared_ptr<MetadataBlock> clone() const;
    MetadataItem* findItem(const PropValue& id) { return const_cast<MetadataItem*>(std::as_const(*this).findItem(id)); }
    MetadataBlock* findBlock(std::u16string_view name, std::uint32_t index) {
        return const_cast<MetadataBlock*>(std::as_const(*this).findBlock(name, index));
    }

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
