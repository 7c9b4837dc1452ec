/*
 * Stores metadata as a tree in which each block keeps its items in insertion order and searches
 * them linearly. Nested blocks are held by shared pointers inside the items, so a block keeps its
 * address when the item vector grows or shifts. Lookups and removals look only at a block's direct
 * items; walking deeper is left to the caller.
 */
#include "platform/imaging/metadata/MetadataBlock.h"

namespace imaging::metadata {
namespace {

// Folds only A to Z, so "IFD" equals "ifd" while letters outside ASCII must match exactly.
bool sameName(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

}  // namespace

void MetadataBlock::addBlock(std::shared_ptr<MetadataBlock> block, PropValue id, std::u16string schema) {
    if (!block) return;
    m_items.push_back({std::move(id), {}, std::move(block), std::move(schema)});
}

void MetadataBlock::set(PropValue id, PropValue value) {
    // An existing item keeps its position, id and schema. Dropping its block keeps an item from
    // being value and block at once.
    if (MetadataItem* item = findItem(id)) {
        item->value = std::move(value);
        item->block.reset();
        return;
    }
    add(std::move(id), std::move(value));
}

bool MetadataBlock::remove(const PropValue& id) {
    for (auto it = m_items.begin(); it != m_items.end(); ++it) {
        if (it->id.empty() || !it->id.matches(id)) continue;
        m_items.erase(it);
        return true;
    }
    return false;
}

// Pass a non-null pointer, since plain values hold a null block and would compare equal to null.
bool MetadataBlock::removeBlock(const MetadataBlock* block) {
    for (auto it = m_items.begin(); it != m_items.end(); ++it) {
        if (it->block.get() != block) continue;
        m_items.erase(it);
        return true;
    }
    return false;
}

std::shared_ptr<MetadataBlock> MetadataBlock::clone() const {
    auto copy = std::make_shared<MetadataBlock>(m_format, m_name);
    for (const MetadataItem& item : m_items)
        copy->m_items.push_back({item.id, item.value, item.block ? item.block->clone() : nullptr, item.schema});
    return copy;
}

const MetadataItem* MetadataBlock::findItem(const PropValue& id) const {
    for (const MetadataItem& item : m_items)
        if (!item.id.empty() && item.id.matches(id)) return &item;
    return nullptr;
}

const MetadataBlock* MetadataBlock::findBlock(std::u16string_view name, std::uint32_t index) const {
    for (const MetadataItem& item : m_items) {
        if (!item.block || !sameName(item.block->name(), name)) continue;
        // The index counts down only on name matches: with index 1, the first "app1" lowers it to
        // 0 and the second is returned.
        if (index-- == 0) return item.block.get();
    }
    return nullptr;
}

std::shared_ptr<const MetadataBlock> MetadataBlock::shareBlock(const MetadataBlock* block) const {
    for (const MetadataItem& item : m_items)
        if (item.block.get() == block) return item.block;
    return nullptr;
}

}  // namespace imaging::metadata
