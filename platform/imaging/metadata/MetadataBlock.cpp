#include "platform/imaging/metadata/MetadataBlock.h"

namespace imaging::metadata {
namespace {

bool sameName(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

}  // namespace

void MetadataBlock::addBlock(std::shared_ptr<const MetadataBlock> block, PropValue id) {
    if (!block) return;
    m_items.push_back({std::move(id), {}, std::move(block)});
}

const MetadataItem* MetadataBlock::findItem(const PropValue& id) const {
    for (const MetadataItem& item : m_items)
        if (!item.id.empty() && item.id.matches(id)) return &item;
    return nullptr;
}

const MetadataBlock* MetadataBlock::findBlock(std::u16string_view name, std::uint32_t index) const {
    for (const MetadataItem& item : m_items) {
        if (!item.block || !sameName(item.block->name(), name)) continue;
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
