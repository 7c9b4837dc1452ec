/*
 * Lets callers read and change a metadata tree by query, and gives encoders deep copies of it. A
 * query is parsed into segments: those before the last lead through nested blocks, created on the
 * way where the parent's rules allow, and the last names the value or block to store. Writers
 * handed out for nested blocks share the tree, lock and sealed flag of the writer that made them.
 * Queries resolve and change the tree under that lock, and after sealing changes are refused while
 * reads still work.
 */
#include "platform/imaging/metadata/MetadataQueryWriter.h"

#include "platform/imaging/metadata/MetadataFormats.h"
#include "platform/imaging/metadata/PolicyNames.h"
#include "platform/imaging/metadata/QueryParser.h"
#include "platform/imaging/metadata/QueryResolve.h"
#include "platform/imaging/metadata/StringEnumerator.h"
#include "platform/imaging/wicapi/WideStrings.h"

namespace imaging::metadata {
namespace {

// Readers nest no deeper than this; deeper copies are refused rather than recursed into.
constexpr int kMaxDepth = 32;

bool isString(VARTYPE vt) { return vt == VT_LPWSTR || vt == VT_LPSTR; }

// Elements of these blocks answer to an id such as a position, not to a property name, so childFor
// and setXmp treat them apart from XMP structures.
bool isArrayFormat(const rt::guid& f) {
    return f == GUID_MetadataFormatXMPBag || f == GUID_MetadataFormatXMPSeq || f == GUID_MetadataFormatXMPAlt;
}

// The item id a TIFF field answers to: a 16-bit tag, written {ushort=N} or {ulong=N} below 65536.
PropValue tiffTag(const PropValue& id) {
    if (id.type() == VT_UI2) return id;
    // {ulong=274} becomes {ushort=274}, so both spellings reach the same item. {ulong=65536} does
    // not fit a tag and is refused rather than cut down to 0.
    if (id.type() == VT_UI4 && id.get().ulVal <= 0xFFFF)
        return PropValue::ui2(static_cast<std::uint16_t>(id.get().ulVal));
    rt::throw_hresult(WINCODEC_ERR_PROPERTYNOTSUPPORTED);
}

std::u16string textOf(const PROPVARIANT& v) {
    if (v.vt == VT_LPWSTR) return v.pwszVal ? std::u16string(v.pwszVal) : std::u16string();
    std::u16string out;
    // Each byte becomes one UTF-16 unit of the same number. Without the unsigned cast, a byte such
    // as 0xE9 could be sign-extended to 0xFFE9 where char is signed. A null pointer gives an empty
    // string.
    for (const char* p = v.pszVal; p && *p; ++p) out.push_back(static_cast<unsigned char>(*p));
    return out;
}

// A block to put a value in: the existing one the segment names, or a new one the rules allow.
struct Created {
    // The block that holds the new one. Raw pointers are enough, as the tree owns both blocks
    // until setParsed either finishes or undoes the additions.
    MetadataBlock* parent;
    const MetadataBlock* block;
};

// Returns the nested block the segment names, creating it if the rules permit. Each creation is
// recorded in created so that the caller can undo it. The returned reference stays valid when more
// items are added, because the item owns the block through a shared pointer.
MetadataBlock& childFor(MetadataBlock& block, const QuerySegment& segment, std::span<const BlockRule> rules,
                        std::vector<Created>& created) {
    // setParsed replaces [*] by a concrete index before it calls here, so an index still open has
    // no single block to stand for.
    if (segment.indexKind == QuerySegment::Index::Any) rt::throw_hresult(WINCODEC_ERR_PROPERTYNOTSUPPORTED);
    if (segment.name.empty()) {
        MetadataItem* item = block.findItem(segment.id);
        // An item that exists but holds a plain value passes both creation branches below and ends
        // in the refusal, so a path never turns a value into a block.
        if (item && item->block) return *item->block;
        if (!item && isIfdFormat(block.format()))
            for (const BlockRule& rule : rules)
                if (rule.tag && tiffTag(segment.id).matches(PropValue::ui2(rule.tag))) {
                    auto child = std::make_shared<MetadataBlock>(*rule.format, std::u16string(rule.name));
                    block.addBlock(child, PropValue::ui2(rule.tag));
                    created.push_back({&block, child.get()});
                    return *child;
                }
        // A new array element needs a format in the query, because nothing else tells whether it
        // is a structure or another array.
        if (!item && isArrayFormat(block.format()) && segment.blockFormat) {
            auto child = std::make_shared<MetadataBlock>(*segment.blockFormat, formatItemId(segment.id));
            block.addBlock(child, segment.id);
            created.push_back({&block, child.get()});
            return *child;
        }
        rt::throw_hresult(WINCODEC_ERR_PROPERTYNOTSUPPORTED);
    }
    const std::uint32_t index = segment.indexKind == QuerySegment::Index::Number ? segment.index : 0;
    if (MetadataBlock* child = block.findBlock(segment.name, index)) return *child;
    // With two blocks of the name present, indexes 0 and 1 return above and 2 creates a third,
    // since block 1 exists. Index 3 is refused because it would leave a gap.
    if (index > 0 && !block.findBlock(segment.name, index - 1))
        rt::throw_hresult(WINCODEC_ERR_PROPERTYNOTSUPPORTED);  // [N] may only add the next one
    BlockPtr child;
    PropValue id;
    if (const BlockRule* rule = findRule(rules, segment.name)) {
        child = std::make_shared<MetadataBlock>(*rule->format, std::u16string(rule->name));
        // A rule without a tag leaves the id empty. Id lookups skip empty ids, so such a block is
        // reached by name alone.
        if (rule->tag) id = PropValue::ui2(rule->tag);
    } else if (isXmpFormat(block.format()) && !isArrayFormat(block.format())) {
        child = std::make_shared<MetadataBlock>(
            segment.blockFormat ? *segment.blockFormat : GUID_MetadataFormatXMPStruct, segment.name);
        id = PropValue::wide(segment.name);
    } else {
        rt::throw_hresult(WINCODEC_ERR_PROPERTYNOTSUPPORTED);
    }
    block.addBlock(child, std::move(id));
    created.push_back({&block, child.get()});
    return *child;
}

// An XMP value: a string as it stands, a vector of strings as the array the segment asks for.
void setXmp(MetadataBlock& block, const QuerySegment& segment, const PROPVARIANT& v) {
    const PropValue id = segment.name.empty() ? segment.id : PropValue::wide(segment.name);
    const bool vector = v.vt == (VT_VECTOR | VT_LPWSTR) || v.vt == (VT_VECTOR | VT_LPSTR);
    const bool alt = segment.blockFormat && *segment.blockFormat == GUID_MetadataFormatXMPAlt;
    // Checked before the old item is removed below, so a value of the wrong type leaves the
    // property as it was.
    if (!vector && !isString(v.vt)) rt::throw_hresult(WINCODEC_ERR_PROPERTYUNEXPECTEDTYPE);
    if (!vector && !alt) {
        block.set(id, PropValue::wide(textOf(v)));
        return;
    }
    // addBlock only appends, so an earlier value or array under this id has to go first; otherwise
    // lookups would keep finding the old one.
    if (const MetadataItem* old = block.findItem(id)) block.remove(old->id);
    const rt::guid& format = segment.blockFormat ? *segment.blockFormat : GUID_MetadataFormatXMPBag;
    auto array = std::make_shared<MetadataBlock>(format, segment.name.empty() ? formatItemId(id) : segment.name);
    if (!vector) {
        // A lone string written as an alternative array becomes its default-language entry.
        array->add(u"x-default", PropValue::wide(textOf(v)));
    } else {
        // The wide and narrow string vectors have the same layout, a count followed by a pointer,
        // so the count can be read through either union member. The element below only borrows its
        // string and must not be cleared; textOf makes the copy that is kept.
        for (ULONG i = 0; i < v.calpwstr.cElems; ++i) {
            PROPVARIANT element{};
            element.vt = v.vt & ~VT_VECTOR;
            if (element.vt == VT_LPWSTR)
                element.pwszVal = v.calpwstr.pElems[i];
            else
                element.pszVal = v.calpstr.pElems[i];
            array->add(PropValue::ui4(i), PropValue::wide(textOf(element)));
        }
    }
    block.addBlock(array, id);
}

// A reader's block, copied before the writer's lock is taken (it may be one of ours, nested in this
// very tree).
BlockPtr copyOfReader(const QuerySegment& segment, const PROPVARIANT& v) {
    rt::com_ptr<IWICMetadataQueryReader> reader;
    if (!v.punkVal || v.punkVal->QueryInterface(IWICMetadataQueryReader::iid, reader.put_void()) < 0)
        rt::throw_hresult(WINCODEC_ERR_PROPERTYUNEXPECTEDTYPE);
    GUID format{};
    rt::check_hresult(reader->GetContainerFormat(&format));
    // A block addressed by name takes that name, and one addressed by id takes a name formed from
    // the id, so that every copy has a name.
    auto copy = std::make_shared<MetadataBlock>(format, segment.name.empty() ? formatItemId(segment.id) : segment.name);
    copyReader(reader.get(), *copy);
    return copy;
}

// Stores the value at the last segment of a query. A non-null copied block takes the place of v;
// otherwise v is checked against what the format of the target block accepts. The caller holds the
// lock.
void setValue(MetadataBlock& block, const QuerySegment& segment, const PROPVARIANT& v, BlockPtr copied) {
    // setParsed settles [*] only on the segments before the last, so a query that ends in one is
    // refused here.
    if (segment.indexKind == QuerySegment::Index::Any) rt::throw_hresult(WINCODEC_ERR_PROPERTYNOTSUPPORTED);
    if (copied) {
        const std::uint32_t index = segment.indexKind == QuerySegment::Index::Number ? segment.index : 0;
        if (!segment.name.empty())
            if (const MetadataBlock* old = block.findBlock(segment.name, index)) block.removeBlock(old);
        if (segment.name.empty()) block.remove(segment.id);
        // Inside XMP a nested array or structure answers to its property name, as parsed ones do.
        const bool xmp = isXmpFormat(block.format());
        // findBlock sees nested blocks only. This also removes a plain value stored under the same
        // property name, which would otherwise answer before the new block.
        if (xmp && !segment.name.empty()) block.remove(PropValue::wide(segment.name));
        block.addBlock(copied, segment.name.empty() ? segment.id : xmp ? PropValue::wide(segment.name) : PropValue());
        return;
    }
    if (isXmpFormat(block.format())) return setXmp(block, segment, v);
    if (isIfdFormat(block.format())) {
        // Fields of an IFD are known by number, so a plain value under a name is refused.
        if (segment.name.empty() == false) rt::throw_hresult(WINCODEC_ERR_PROPERTYNOTSUPPORTED);
        const PropValue tag = tiffTag(segment.id);
        // These tags are the item ids of nested blocks. Storing a number under one would make
        // set() drop the whole nested block.
        for (const BlockRule& rule : childBlocks(block.format()))
            if (rule.tag && tag.get().uiVal == rule.tag) rt::throw_hresult(WINCODEC_ERR_PROPERTYNOTSUPPORTED);  // ours
        if (!isTiffValueType(v.vt)) rt::throw_hresult(WINCODEC_ERR_PROPERTYUNEXPECTEDTYPE);
        // A deep copy, so that the tree does not depend on strings or arrays the caller frees
        // after the call.
        PROPVARIANT copy{};
        rt::check_hresult(PropVariantCopy(&copy, &v));
        block.set(tag, PropValue(copy));
        return;
    }
    // A plain value may not take over the name of a nested block. The caller has to remove the
    // block first.
    if (!segment.name.empty() && block.findBlock(segment.name, 0))
        rt::throw_hresult(WINCODEC_ERR_PROPERTYUNEXPECTEDTYPE);
    PROPVARIANT copy{};
    rt::check_hresult(PropVariantCopy(&copy, &v));
    block.set(segment.name.empty() ? segment.id : PropValue::wide(segment.name), PropValue(copy));
}

}  // namespace

rt::com_ptr<MetadataQueryWriter> MetadataQueryWriter::makeRoot(const rt::guid& containerFormat, WriterScope scope,
                                                               BlockPtr tree) {
    // The container's top-level rules are kept in the shared state because the root block's own
    // format does not reveal the container.
    auto shared = std::make_shared<Shared>(containerFormat, rootBlocks(containerFormat, scope));
    if (!tree) tree = std::make_shared<MetadataBlock>(GUID_MetadataFormatUnknown, u"");
    return rt::make_self<MetadataQueryWriter>(std::move(shared), std::make_shared<bool>(false), std::move(tree), u"/",
                                              true);
}

// Makes a writer over a single block with no container around it. It is not a root, so it refuses
// policy names, reports the block's own format and takes its child rules from that format.
rt::com_ptr<MetadataQueryWriter> MetadataQueryWriter::makeBlockWriter(const rt::guid& metadataFormat, BlockPtr tree) {
    auto shared = std::make_shared<Shared>(metadataFormat, childBlocks(metadataFormat));
    if (!tree) tree = std::make_shared<MetadataBlock>(metadataFormat, u"");
    return rt::make_self<MetadataQueryWriter>(std::move(shared), std::make_shared<bool>(false), std::move(tree), u"/",
                                              false);
}

// The second writer works on the same tree under the same lock but has its own sealed flag.
// Sealing one of them leaves the other writable.
rt::com_ptr<MetadataQueryWriter> MetadataQueryWriter::alongside() const {
    return rt::make_self<MetadataQueryWriter>(m_shared, std::make_shared<bool>(false), m_block, m_location, m_root);
}

MetadataQueryWriter::MetadataQueryWriter(std::shared_ptr<Shared> shared, std::shared_ptr<bool> sealed, BlockPtr block,
                                         std::u16string location, bool root)
    : m_shared(std::move(shared)),
      m_sealed(std::move(sealed)),
      m_block(std::move(block)),
      m_location(std::move(location)),
      m_root(root) {}

HRESULT MetadataQueryWriter::GetContainerFormat(GUID* containerFormat) noexcept {
    if (!containerFormat) return E_INVALIDARG;
    *containerFormat = m_root ? m_shared->container : m_block->format();
    return S_OK;
}

HRESULT MetadataQueryWriter::GetLocation(UINT maxLength, WCHAR* location, UINT* actualLength) noexcept {
    return wic::copyWideString(m_location, maxLength, location, actualLength);
}

// Throws for an unknown name or a nested writer, so it has to be called inside a boundary.
PolicyName MetadataQueryWriter::policyFor(std::u16string_view name) const {
    auto policy = m_root ? policyOf(m_shared->container, name) : std::nullopt;
    if (!policy) rt::throw_hresult(WINCODEC_ERR_PROPERTYNOTSUPPORTED);
    return std::move(*policy);
}

HRESULT MetadataQueryWriter::GetMetadataByName(LPCWSTR name, PROPVARIANT* value) noexcept {
    if (!name) return E_INVALIDARG;
    if (value) PropVariantInit(value);
    return rt::impl::boundary([&] {
        if (name[0] != u'/') {
            const PolicyName policy = policyFor(name);
            std::lock_guard lock(m_shared->lock);
            const PropValue found = readPolicyName(*m_block, policy);
            if (found.empty()) rt::throw_hresult(WINCODEC_ERR_PROPERTYNOTFOUND);
            if (value) rt::check_hresult(found.copyTo(value));
            return;
        }
        std::vector<QuerySegment> segments;
        rt::check_hresult(parseQuery(name, segments));
        // Parsing touches no shared state and is done before locking. The lock is then held until
        // the value is copied out, since found points into the tree.
        std::lock_guard lock(m_shared->lock);
        Found found;
        const std::u16string base = m_location == u"/" ? std::u16string() : m_location;
        if (!resolveQuery(*m_block, segments, 0, base, found)) rt::throw_hresult(WINCODEC_ERR_PROPERTYNOTFOUND);
        if (!value) return;
        if (found.block) {
            // The tree is this writer's own, so the block it found may be handed out for writing.
            auto* parent = const_cast<MetadataBlock*>(found.parent);
            // The owning pointer is looked up among the parent's items, as shareBlock would return
            // it const. Holding it keeps the block alive for the nested writer even after it is
            // removed from the tree.
            BlockPtr child;
            for (const MetadataItem& item : parent->items())
                if (item.block.get() == found.block) child = item.block;
            // Passing on the sealed flag itself, not its current value, means that sealing this
            // writer later also stops the nested one.
            auto nested = rt::make_self<MetadataQueryWriter>(m_shared, m_sealed, child, found.location, false);
            rt::check_hresult(PropValue::unknown(static_cast<IWICMetadataQueryWriter*>(nested.get())).copyTo(value));
        } else {
            rt::check_hresult(found.item->value.copyTo(value));
        }
    });
}

HRESULT MetadataQueryWriter::GetEnumerator(IEnumString** enumerator) noexcept {
    if (!enumerator) return E_INVALIDARG;
    *enumerator = nullptr;
    return rt::impl::boundary([&] {
        std::lock_guard lock(m_shared->lock);
        *enumerator = rt::make_self<StringEnumerator>(itemNames(*m_block)).detach();
    });
}

// Walks to the target block and stores the value there. For "/app1/ifd/{ushort=274}" the loop
// finds or creates app1 and then ifd, and setValue stores tag 274. The caller holds the lock, has
// checked the sealed flag and passes at least one segment.
void MetadataQueryWriter::setParsed(const std::vector<QuerySegment>& segments, const PROPVARIANT& value,
                                    BlockPtr copied) {
    // A refused write takes away the blocks made on the way to it; values are only set once
    // nothing more can fail.
    std::vector<Created> created;
    try {
        MetadataBlock* at = m_block.get();
        for (std::size_t i = 0; i + 1 < segments.size(); ++i) {
            // The container's rules apply only to the top block of a root writer. Further down,
            // and in nested writers, the format of the current block decides which children it may
            // have.
            const auto rules = m_root && at == m_block.get() ? m_shared->roots : childBlocks(at->format());
            QuerySegment segment = segments[i];
            if (segment.indexKind == QuerySegment::Index::Any) {
                // "/[*]tEXt/{str=Title}": the block of that name already holding the rest, else a new one.
                std::uint32_t n = 0;
                Found found;
                // If two blocks of the name exist and neither resolves the remaining segments, n
                // ends at 2 and childFor adds a third. If the second one resolves them, n stays at
                // 1 and that block is reused.
                while (const MetadataBlock* child = at->findBlock(segment.name, n)) {
                    if (resolveQuery(*child, segments, i + 1, {}, found)) break;
                    ++n;
                }
                segment.indexKind = QuerySegment::Index::Number;
                segment.index = n;
            }
            at = &childFor(*at, segment, rules, created);
        }
        setValue(*at, segments.back(), value, copied);
    } catch (...) {
        // Undone newest first, because a block created later may lie inside an earlier one.
        // Removing the outer block first would free the parent that the inner record still points
        // to.
        for (auto it = created.rbegin(); it != created.rend(); ++it) it->parent->removeBlock(it->block);
        throw;
    }
}

// Removes the item or block the query resolves to and tells whether there was one. The blocks
// around it stay, even if they are left empty. The caller holds the lock and has checked the
// sealed flag.
bool MetadataQueryWriter::removeParsed(const std::vector<QuerySegment>& segments) {
    Found found;
    if (!resolveQuery(*m_block, segments, 0, {}, found)) return false;
    auto* parent = const_cast<MetadataBlock*>(found.parent);  // in this writer's own tree
    if (found.block) return parent->removeBlock(found.block);
    return parent->remove(found.item->id);
}

HRESULT MetadataQueryWriter::SetMetadataByName(LPCWSTR name, const PROPVARIANT* value) noexcept {
    if (!name || !value) return E_INVALIDARG;
    return rt::impl::boundary([&] {
        if (name[0] != u'/') {
            // Every query of the name that takes the value gets it; none taking it is a type mismatch.
            const PolicyName policy = policyFor(name);
            std::lock_guard lock(m_shared->lock);
            // Tested under the lock that seal() holds while it sets the flag and copies the tree,
            // so a write is either wholly in the sealed copy or refused.
            if (*m_sealed) rt::throw_hresult(WINCODEC_ERR_WRONGSTATE);
            bool written = false;
            for (const PolicyQuery& q : policy.queries) {
                std::vector<QuerySegment> segments;
                rt::check_hresult(parseQuery(q.query, segments));
                Found found;
                // Only a plain value counts as existing; policyWrite receives null when the query
                // finds nothing or a nested block.
                const bool exists = resolveQuery(*m_block, segments, 0, {}, found) && found.item && !found.block;
                const PropValue stored = policyWrite(policy, q, *value, exists ? &found.item->value : nullptr);
                // An empty result means this query does not take the value, and the remaining ones
                // are still tried.
                if (stored.empty()) continue;
                setParsed(segments, stored.get(), nullptr);
                written = true;
            }
            if (!written) rt::throw_hresult(WINCODEC_ERR_PROPERTYUNEXPECTEDTYPE);
            return;
        }
        std::vector<QuerySegment> segments;
        rt::check_hresult(parseQuery(name, segments));
        BlockPtr copied = value->vt == VT_UNKNOWN ? copyOfReader(segments.back(), *value) : nullptr;
        std::lock_guard lock(m_shared->lock);
        if (*m_sealed) rt::throw_hresult(WINCODEC_ERR_WRONGSTATE);
        setParsed(segments, *value, std::move(copied));
    });
}

HRESULT MetadataQueryWriter::RemoveMetadataByName(LPCWSTR name) noexcept {
    if (!name) return E_INVALIDARG;
    return rt::impl::boundary([&] {
        // All queries are parsed before the first removal, so a malformed one fails the call with
        // the tree untouched.
        std::vector<std::vector<QuerySegment>> queries;
        if (name[0] != u'/') {
            for (const PolicyQuery& q : policyFor(name).queries) {
                queries.emplace_back();
                rt::check_hresult(parseQuery(q.query, queries.back()));
            }
        } else {
            queries.emplace_back();
            rt::check_hresult(parseQuery(name, queries.back()));
        }
        std::lock_guard lock(m_shared->lock);
        if (*m_sealed) rt::throw_hresult(WINCODEC_ERR_WRONGSTATE);
        bool removed = false;
        // removeParsed stands on the left so that it runs for each query. With the operands
        // swapped, the first success would short-circuit the rest and leave their items in place.
        for (const auto& segments : queries) removed = removeParsed(segments) || removed;
        if (!removed) rt::throw_hresult(WINCODEC_ERR_PROPERTYNOTFOUND);
    });
}

// Swaps the whole content of the block for the given blocks. They are added without item ids and
// so are found by name; null entries are skipped by addBlock.
HRESULT MetadataQueryWriter::replaceBlocks(std::vector<BlockPtr> blocks) noexcept {
    std::lock_guard lock(m_shared->lock);
    if (*m_sealed) return WINCODEC_ERR_WRONGSTATE;
    return rt::impl::boundary([&] {
        m_block->clear();
        for (BlockPtr& b : blocks) m_block->addBlock(std::move(b));
    });
}

// Ends writing through this writer and the nested ones that share its flag, and returns a deep
// copy. Flag and copy are made under one lock, so no write can fall between them. Calling it again
// returns another copy.
std::shared_ptr<const MetadataBlock> MetadataQueryWriter::seal() {
    std::lock_guard lock(m_shared->lock);
    *m_sealed = true;
    return m_block->clone();
}

// Copies the tree as seal() does but leaves the writer open, so later writes do not show in the
// result.
std::shared_ptr<const MetadataBlock> MetadataQueryWriter::snapshot() const {
    std::lock_guard lock(m_shared->lock);
    return m_block->clone();
}

// Copies what a reader enumerates into block, calling itself for nested readers. It uses only the
// public interface, so it works for any implementation of it.
void copyReader(IWICMetadataQueryReader* reader, MetadataBlock& block, int depth) {
    if (depth > kMaxDepth) rt::throw_hresult(WINCODEC_ERR_TOOMUCHMETADATA);
    rt::com_ptr<IEnumString> names;
    rt::check_hresult(reader->GetEnumerator(names.put()));
    while (true) {
        LPOLESTR name = nullptr;
        ULONG fetched = 0;
        if (names->Next(1, &name, &fetched) != S_OK || fetched == 0) break;
        // The enumerator's string belongs to the caller. It is copied first and freed at once, so
        // the exits and exceptions below cannot leak it.
        const std::u16string query = name;
        CoTaskMemFree(name);
        std::vector<QuerySegment> segments;
        // Only names of direct items are copied. One that does not parse, or that spans several
        // segments, is skipped without failing the copy.
        if (parseQuery(query, segments) < 0 || segments.size() != 1) continue;
        PROPVARIANT raw{};
        rt::check_hresult(reader->GetMetadataByName(query.c_str(), &raw));
        PropValue value(raw);
        const QuerySegment& s = segments[0];
        const PropValue id = s.name.empty() ? s.id : PropValue::wide(s.name);
        if (value.type() != VT_UNKNOWN) {
            block.add(id, std::move(value));
            continue;
        }
        rt::com_ptr<IWICMetadataQueryReader> nested;
        // An object that is not a query reader cannot be copied as a block and is left out.
        if (!value.get().punkVal ||
            value.get().punkVal->QueryInterface(IWICMetadataQueryReader::iid, nested.put_void()) < 0)
            continue;
        GUID format{};
        rt::check_hresult(nested->GetContainerFormat(&format));
        auto child = std::make_shared<MetadataBlock>(format, s.name.empty() ? formatItemId(s.id) : s.name);
        copyReader(nested.get(), *child, depth + 1);
        // Inside XMP a named child also gets its property name as item id, so that it is found by
        // id like a plain property; elsewhere it keeps the id from the parsed segment.
        const PropValue childId = !s.name.empty() && isXmpFormat(block.format()) ? PropValue::wide(s.name) : s.id;
        block.addBlock(child, s.name.empty() ? s.id : childId);
    }
}

}  // namespace imaging::metadata
