#include "platform/imaging/metadata/MetadataQueryReader.h"

#include "platform/imaging/metadata/PolicyNames.h"
#include "platform/imaging/metadata/QueryParser.h"
#include "platform/imaging/metadata/StringEnumerator.h"
#include "platform/imaging/wicapi/WideStrings.h"

namespace imaging::metadata {
namespace {

struct Found {
    const MetadataBlock* parent = nullptr;  // holds the result
    const MetadataItem* item = nullptr;     // a value item, or a nested block's item
    const MetadataBlock* block = nullptr;   // set when the query names a block
    std::u16string location;
};

// Walks segments from `at` below block; [*] tries every block of the name in order.
bool resolve(const MetadataBlock& block, const std::vector<QuerySegment>& segments, std::size_t at, std::u16string location,
             Found& found) {
    const QuerySegment& segment = segments[at];
    const bool last = at + 1 == segments.size();
    auto descend = [&](const MetadataBlock* child) {
        const std::u16string here = location + u"/" + segment.text;
        if (last) {
            found = {&block, nullptr, child, here};
            return true;
        }
        return resolve(*child, segments, at + 1, here, found);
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

}  // namespace

MetadataQueryReader::MetadataQueryReader(std::shared_ptr<const MetadataBlock> block, const rt::guid& containerFormat,
                                         std::u16string location, bool root)
    : m_block(std::move(block)), m_format(containerFormat), m_location(std::move(location)), m_root(root) {}

HRESULT MetadataQueryReader::GetContainerFormat(GUID* containerFormat) noexcept {
    if (!containerFormat) return E_INVALIDARG;
    *containerFormat = m_format;
    return S_OK;
}

HRESULT MetadataQueryReader::GetLocation(UINT maxLength, WCHAR* location, UINT* actualLength) noexcept {
    return wic::copyWideString(m_location, maxLength, location, actualLength);
}

HRESULT MetadataQueryReader::GetMetadataByName(LPCWSTR name, PROPVARIANT* value) noexcept {
    if (!name) return E_INVALIDARG;
    if (value) PropVariantInit(value);
    return rt::impl::boundary([&] {
        std::u16string_view query = name;
        if (!query.starts_with(u'/')) {
            const auto mapped = m_root ? queryOfPolicyName(m_format, query) : std::nullopt;
            if (!mapped) rt::throw_hresult(WINCODEC_ERR_PROPERTYNOTSUPPORTED);
            query = *mapped;
        }
        std::vector<QuerySegment> segments;
        rt::check_hresult(parseQuery(query, segments));
        Found found;
        const std::u16string base = m_location == u"/" ? std::u16string() : m_location;
        if (!resolve(*m_block, segments, 0, base, found)) rt::throw_hresult(WINCODEC_ERR_PROPERTYNOTFOUND);
        if (!value) return;
        if (found.block) {
            auto nested = rt::make_self<MetadataQueryReader>(found.parent->shareBlock(found.block), found.block->format(),
                                                             found.location, false);
            rt::check_hresult(PropValue::unknown(static_cast<IWICMetadataQueryReader*>(nested.get())).copyTo(value));
        } else {
            rt::check_hresult(found.item->value.copyTo(value));
        }
    });
}

HRESULT MetadataQueryReader::GetEnumerator(IEnumString** enumerator) noexcept {
    if (!enumerator) return E_INVALIDARG;
    *enumerator = nullptr;
    return rt::impl::boundary([&] {
        std::vector<std::u16string> names;
        for (const MetadataItem& item : m_block->items()) {
            std::u16string name = item.block ? item.block->name() : formatItemId(item.id);
            if (!name.empty()) names.push_back(u"/" + name);
        }
        *enumerator = rt::make_self<StringEnumerator>(std::move(names)).detach();
    });
}

}  // namespace imaging::metadata
