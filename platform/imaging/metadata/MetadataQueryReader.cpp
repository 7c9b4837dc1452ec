/*
 * Answers metadata queries against a shared, read-only tree. A name starting with a slash is
 * parsed into segments and resolved from this reader's block, while other names go through the
 * container's policy table. A query that ends at a block yields a further reader rooted there,
 * carrying its full location. Errors inside the query and enumeration bodies are thrown and turned
 * into an HRESULT at the boundary call.
 */
#include "platform/imaging/metadata/MetadataQueryReader.h"

#include "platform/imaging/metadata/PolicyNames.h"
#include "platform/imaging/metadata/QueryParser.h"
#include "platform/imaging/metadata/QueryResolve.h"
#include "platform/imaging/metadata/StringEnumerator.h"
#include "platform/imaging/wicapi/WideStrings.h"

namespace imaging::metadata {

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
    // Initialised before anything can fail, so the caller may clear the value after an error too.
    if (value) PropVariantInit(value);
    return rt::impl::boundary([&] {
        std::u16string_view query = name;
        if (!query.starts_with(u'/')) {
            // Policy names belong to a whole container, so a nested reader refuses them as
            // unsupported.
            const auto policy = m_root ? policyOf(m_format, query) : std::nullopt;
            if (!policy) rt::throw_hresult(WINCODEC_ERR_PROPERTYNOTSUPPORTED);
            const PropValue found = readPolicyName(*m_block, *policy);
            if (found.empty()) rt::throw_hresult(WINCODEC_ERR_PROPERTYNOTFOUND);
            if (value) rt::check_hresult(found.copyTo(value));
            return;
        }
        std::vector<QuerySegment> segments;
        rt::check_hresult(parseQuery(query, segments));
        Found found;
        // Queries bring their own leading slash, so the root's "/" becomes an empty base.
        const std::u16string base = m_location == u"/" ? std::u16string() : m_location;
        if (!resolveQuery(*m_block, segments, 0, base, found)) rt::throw_hresult(WINCODEC_ERR_PROPERTYNOTFOUND);
        // A null value makes the call a test of existence.
        if (!value) return;
        if (found.block) {
            // The parent's shared pointer is used because the nested reader may outlive this one.
            auto nested = rt::make_self<MetadataQueryReader>(found.parent->shareBlock(found.block),
                                                             found.block->format(), found.location, false);
            rt::check_hresult(PropValue::unknown(static_cast<IWICMetadataQueryReader*>(nested.get())).copyTo(value));
        } else {
            rt::check_hresult(found.item->value.copyTo(value));
        }
    });
}

HRESULT MetadataQueryReader::GetEnumerator(IEnumString** enumerator) noexcept {
    if (!enumerator) return E_INVALIDARG;
    *enumerator = nullptr;
    return rt::impl::boundary([&] { *enumerator = rt::make_self<StringEnumerator>(itemNames(*m_block)).detach(); });
}

}  // namespace imaging::metadata
