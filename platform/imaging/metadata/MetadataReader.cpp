/*
 * Presents a metadata tree through the WIC reader interfaces, and copies foreign readers back into
 * trees. Going out, a block's items are handed over as schema, id and value triples, and a nested
 * block becomes a new reader that shares it. The two enumerators share one locked position and
 * differ in what they count: all items, or nested blocks alone. Going in, blocksOf reads a block
 * reader recursively into new blocks, which initializeFromBlockReader passes to a query writer.
 * The overloads taking WriterOrError work on a snapshot of the writer's tree, or return its stored
 * error when there is no writer.
 */
#include "platform/imaging/metadata/MetadataReader.h"

#include "platform/imaging/metadata/MetadataQueryWriter.h"
#include "platform/imaging/metadata/QueryParser.h"

namespace imaging::metadata {
namespace {

// Deepest nesting accepted when copying a foreign reader. Counting starts at 0 for a top-level
// block, so depth 32 is still read and depth 33 is refused.
constexpr int kMaxDepth = 32;

// The result points into root's own items, so the caller must keep root alive and unchanged while
// using it. Plain values are skipped, which makes a position here differ from an item index: for
// the items value, block, block, position 0 is item 1.
std::vector<const MetadataItem*> blocksIn(const MetadataBlock* root) {
    std::vector<const MetadataItem*> out;
    if (root)
        for (const MetadataItem& item : root->items())
            if (item.block) out.push_back(&item);
    return out;
}

// An enumerator over the n-th things of a block: Derived says how many there are and how one is
// handed out; the position, Skip, Reset and Clone are the same for both kinds.
template <typename Derived, typename Interface>
class PositionEnumerator : public rt::implements<Derived, Interface> {
public:
    PositionEnumerator(std::shared_ptr<const MetadataBlock> block, std::size_t next)
        : m_block(std::move(block)), m_next(next) {}

    HRESULT Skip(ULONG count) noexcept override {
        std::lock_guard lock(m_lock);
        const std::size_t size = static_cast<Derived*>(this)->size();
        // Clamped to the size, so the position stops at the end however large count is.
        m_next = std::min(size, m_next + count);
        return m_next < size ? S_OK : S_FALSE;
    }
    HRESULT Reset() noexcept override {
        std::lock_guard lock(m_lock);
        m_next = 0;
        return S_OK;
    }
    HRESULT Clone(Interface** enumerator) noexcept override {
        if (!enumerator) return E_INVALIDARG;
        // The lock keeps m_next steady against a concurrent Next. The clone shares the block but
        // has its own position and lock, so the two advance independently from here.
        std::lock_guard lock(m_lock);
        return rt::impl::boundary([&] { *enumerator = rt::make_self<Derived>(m_block, m_next).detach(); });
    }

protected:
    // Hands out up to count things through put(i, n), the i-th into slot n.
    template <typename Put>
    HRESULT next(ULONG count, ULONG* fetched, Put put) noexcept {
        std::lock_guard lock(m_lock);
        const std::size_t size = static_cast<Derived*>(this)->size();
        ULONG n = 0;
        // The position moves on after put succeeds, so a failure leaves m_next at the item that
        // failed and returns before fetched is written.
        for (; n < count && m_next < size; ++n, ++m_next)
            if (const HRESULT hr = put(m_next, n); hr < 0) return hr;
        if (fetched) *fetched = n;
        // S_FALSE marks a short batch: with 3 things left and count 5, n ends at 3 and all three
        // slots are valid. A count of 0 gives S_OK.
        return n == count ? S_OK : S_FALSE;
    }

    std::mutex m_lock;
    const std::shared_ptr<const MetadataBlock> m_block;
    std::size_t m_next;
};

class ItemEnumerator : public PositionEnumerator<ItemEnumerator, IWICEnumMetadataItem> {
public:
    using PositionEnumerator::PositionEnumerator;
    std::size_t size() const { return m_block->items().size(); }
    HRESULT Next(ULONG count, PROPVARIANT* schemas, PROPVARIANT* ids, PROPVARIANT* values,
                 ULONG* fetched) noexcept override {
        // Each output array may be null on its own; copyItem then leaves out that part, so a
        // caller can enumerate ids alone.
        return next(count, fetched, [&](std::size_t i, ULONG n) {
            return MetadataReader::copyItem(m_block->items()[i], schemas ? schemas + n : nullptr,
                                            ids ? ids + n : nullptr, values ? values + n : nullptr);
        });
    }
};

class ReaderEnumerator : public PositionEnumerator<ReaderEnumerator, IEnumUnknown> {
public:
    using PositionEnumerator::PositionEnumerator;
    std::size_t size() const { return blocksIn(m_block.get()).size(); }
    HRESULT Next(ULONG count, rt::abi::IUnknown** elements, ULONG* fetched) noexcept override {
        if (!elements && count) return E_INVALIDARG;
        // Here i counts nested blocks, as blockReader does, so size() must use the same blocksIn
        // filter or the two would disagree on the end. The slot is written even on failure, when
        // blockReader has left the pointer null.
        return next(count, fetched, [&](std::size_t i, ULONG n) {
            IWICMetadataReader* reader = nullptr;
            const HRESULT hr = blockReader(m_block, static_cast<UINT>(i), &reader);
            elements[n] = reader;
            return hr;
        });
    }
};

// A reader's block, whole: nested readers become nested blocks, named by the rules of their parent
// (by the item id inside XMP and elsewhere when no rule names them).
BlockPtr blockOfReader(IWICMetadataReader* reader, const rt::guid& format, std::u16string name, int depth) {
    // A foreign reader may nest without end or hand out itself, so the recursion needs its own
    // stop.
    if (depth > kMaxDepth) rt::throw_hresult(WINCODEC_ERR_TOOMUCHMETADATA);
    auto block = std::make_shared<MetadataBlock>(format, std::move(name));
    UINT count = 0;
    rt::check_hresult(reader->GetCount(&count));
    for (UINT i = 0; i < count; ++i) {
        PROPVARIANT schema{}, id{}, value{};
        rt::check_hresult(reader->GetValueByIndex(i, &schema, &id, &value));
        PropValue schemaValue(schema), idValue(id), itemValue(value);
        // A schema that is not a wide string, or is a null one, is stored as empty text.
        const std::u16string schemaText =
            schemaValue.type() == VT_LPWSTR && schemaValue.get().pwszVal ? schemaValue.get().pwszVal : u"";
        rt::com_ptr<IWICMetadataReader> nested;
        // The interface decides, not the variant type alone: a VT_UNKNOWN that is no metadata
        // reader falls to the else branch and is kept as an ordinary value.
        if (itemValue.type() == VT_UNKNOWN && itemValue.get().punkVal &&
            itemValue.get().punkVal->QueryInterface(IWICMetadataReader::iid, nested.put_void()) >= 0) {
            GUID childFormat{};
            rt::check_hresult(nested->GetMetadataFormat(&childFormat));
            // The item id is the fallback name. Outside XMP a rule of the parent format replaces
            // it when the child's format matches; the loop runs on, so the last matching rule
            // gives the name.
            std::u16string childName = formatItemId(idValue);
            if (!isXmpFormat(format))
                for (const BlockRule& rule : childBlocks(format))
                    if (*rule.format == childFormat) childName = std::u16string(rule.name);
            block->addBlock(blockOfReader(nested.get(), childFormat, std::move(childName), depth + 1), idValue,
                            schemaText);
        } else {
            block->add(std::move(idValue), std::move(itemValue), schemaText);
        }
    }
    return block;
}

}  // namespace

HRESULT MetadataReader::copyItem(const MetadataItem& item, PROPVARIANT* schema, PROPVARIANT* id,
                                 PROPVARIANT* value) noexcept {
    return rt::impl::boundary([&] {
        if (schema) {
            // Initialised first, so an item without a schema yields VT_EMPTY instead of whatever
            // the caller's variant held.
            PropVariantInit(schema);
            if (!item.schema.empty()) rt::check_hresult(PropValue::wide(item.schema).copyTo(schema));
        }
        if (id) rt::check_hresult(item.id.copyTo(id));
        if (!value) return;
        if (item.block) {
            // Every call wraps the nested block in a new reader. The block itself is shared, so
            // asking twice gives two objects over the same data.
            auto nested = rt::make_self<MetadataReader>(item.block);
            rt::check_hresult(PropValue::unknown(static_cast<IWICMetadataReader*>(nested.get())).copyTo(value));
        } else {
            rt::check_hresult(item.value.copyTo(value));
        }
    });
}

HRESULT MetadataReader::GetMetadataFormat(GUID* format) noexcept {
    if (!format) return E_INVALIDARG;
    *format = m_block->format();
    return S_OK;
}

HRESULT MetadataReader::GetMetadataHandlerInfo(IWICMetadataHandlerInfo** info) noexcept {
    // The pointer is cleared before failing, so a caller that looks at it regardless finds null.
    if (info) *info = nullptr;
    return E_NOTIMPL;
}

HRESULT MetadataReader::GetCount(UINT* count) noexcept {
    if (!count) return E_INVALIDARG;
    *count = static_cast<UINT>(m_block->items().size());
    return S_OK;
}

HRESULT MetadataReader::GetValueByIndex(UINT index, PROPVARIANT* schema, PROPVARIANT* id, PROPVARIANT* value) noexcept {
    if (index >= m_block->items().size()) return E_INVALIDARG;
    return copyItem(m_block->items()[index], schema, id, value);
}

// Finds the first item in stored order whose id matches; later duplicates are reachable by index
// or enumerator. Items with an empty id never match. With a null value the call just tests that
// the item exists.
HRESULT MetadataReader::GetValue(const PROPVARIANT* schema, const PROPVARIANT* id, PROPVARIANT* value) noexcept {
    if (!id) return E_INVALIDARG;
    return rt::impl::boundary([&] {
        // The comparison needs a PropValue, so it is built from a copy and the caller's const id
        // stays untouched.
        PROPVARIANT copy{};
        rt::check_hresult(PropVariantCopy(&copy, id));
        const PropValue wanted(copy);
        for (const MetadataItem& item : m_block->items()) {
            if (item.id.empty() || !item.id.matches(wanted)) continue;
            // The schema narrows the search when it is a non-null wide string. A missing schema,
            // or one of another type, accepts items of any schema.
            if (schema && schema->vt == VT_LPWSTR && schema->pwszVal && item.schema != schema->pwszVal) continue;
            rt::check_hresult(copyItem(item, nullptr, nullptr, value));
            return;
        }
        rt::throw_hresult(WINCODEC_ERR_PROPERTYNOTFOUND);
    });
}

HRESULT MetadataReader::GetEnumerator(IWICEnumMetadataItem** enumerator) noexcept {
    if (!enumerator) return E_INVALIDARG;
    return rt::impl::boundary([&] { *enumerator = rt::make_self<ItemEnumerator>(m_block, 0).detach(); });
}

HRESULT blockCount(const MetadataBlock* root, UINT* count) noexcept {
    if (!count) return E_INVALIDARG;
    *count = static_cast<UINT>(blocksIn(root).size());
    return S_OK;
}

HRESULT blockReader(std::shared_ptr<const MetadataBlock> root, UINT index, IWICMetadataReader** reader) noexcept {
    if (!reader) return E_INVALIDARG;
    *reader = nullptr;
    const auto blocks = blocksIn(root.get());
    if (index >= blocks.size()) return E_INVALIDARG;
    // The new reader shares ownership of its block, so it stays usable after root is released.
    return rt::impl::boundary([&] { *reader = rt::make_self<MetadataReader>(blocks[index]->block).detach(); });
}

HRESULT blockEnumerator(std::shared_ptr<const MetadataBlock> root, IEnumUnknown** enumerator) noexcept {
    if (!enumerator) return E_INVALIDARG;
    return rt::impl::boundary([&] { *enumerator = rt::make_self<ReaderEnumerator>(std::move(root), 0).detach(); });
}

std::vector<BlockPtr> blocksOf(IWICMetadataBlockReader* reader, std::span<const BlockRule> roots) {
    std::vector<BlockPtr> out;
    UINT count = 0;
    rt::check_hresult(reader->GetCount(&count));
    for (UINT i = 0; i < count; ++i) {
        rt::com_ptr<IWICMetadataReader> block;
        rt::check_hresult(reader->GetReaderByIndex(i, block.put()));
        GUID format{};
        rt::check_hresult(block->GetMetadataFormat(&format));
        for (const BlockRule& rule : roots)
            if (*rule.format == format) {
                // The rule supplies the block's name, since a reader tells its format but not its
                // name. The first matching rule wins and ends the search, so a block is added once
                // even if two rules share a format.
                out.push_back(blockOfReader(block.get(), format, std::u16string(rule.name), 0));
                break;
            }
    }
    return out;
}

HRESULT blockCount(WriterOrError w, UINT* count) noexcept {
    // The snapshot is a temporary that lives until the full expression ends, which is long enough
    // for the raw pointer passed here.
    return w.writer ? blockCount(w.writer->snapshot().get(), count) : w.hr;
}

HRESULT blockReader(WriterOrError w, UINT index, IWICMetadataReader** reader) noexcept {
    // Each call takes its own snapshot, so an index is good against an earlier count only if the
    // writer was not changed in between.
    return w.writer ? blockReader(w.writer->snapshot(), index, reader) : w.hr;
}

HRESULT blockEnumerator(WriterOrError w, IEnumUnknown** enumerator) noexcept {
    // The enumerator keeps the snapshot it was given; later writes do not show up in it or its
    // clones.
    return w.writer ? blockEnumerator(w.writer->snapshot(), enumerator) : w.hr;
}

HRESULT initializeFromBlockReader(WriterOrError w, IWICMetadataBlockReader* reader,
                                  std::span<const BlockRule> roots) noexcept {
    if (!reader) return E_INVALIDARG;
    if (!w.writer) return w.hr;
    std::vector<BlockPtr> blocks;
    // Everything is read before the writer is touched, so a reader that fails halfway leaves the
    // writer's tree as it was.
    const HRESULT hr = rt::impl::boundary([&] { blocks = blocksOf(reader, roots); });
    return hr < 0 ? hr : w.writer->replaceBlocks(std::move(blocks));
}

}  // namespace imaging::metadata
