#pragma once
// The query writer over a tree it owns: an encoder's frame or container writer, or one opened
// over a decoded tree to edit (the fast metadata encoder). Nested writers share the root's lock
// and state; once sealed (the encoder wrote the metadata out) every change fails with
// WINCODEC_ERR_WRONGSTATE.
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "platform/imaging/metadata/BlockRules.h"
#include "platform/imaging/metadata/MetadataBlock.h"
#include "platform/imaging/metadata/PolicyNames.h"
#include "platform/imaging/metadata/QueryParser.h"
#include "platform/imaging/wicapi/IWICMetadataQueryWriter.h"
#include "platform/runtime/implements.h"

namespace imaging::metadata {

class MetadataQueryWriter : public rt::implements<MetadataQueryWriter, IWICMetadataQueryWriter> {
public:
    struct Shared {
        Shared(const rt::guid& c, std::span<const BlockRule> r) : container(c), roots(r) {}
        std::mutex lock;
        const rt::guid container;
        const std::span<const BlockRule> roots;
    };

    // A root writer of that container's frame (or container); tree null starts empty.
    static rt::com_ptr<MetadataQueryWriter> makeRoot(const rt::guid& containerFormat, WriterScope scope,
                                                     BlockPtr tree = {});
    // A writer of one block of that metadata format on its own (the factory's CreateQueryWriter),
    // to be set into another writer as a VT_UNKNOWN value.
    static rt::com_ptr<MetadataQueryWriter> makeBlockWriter(const rt::guid& metadataFormat, BlockPtr tree = {});
    // Another root writer over this root writer's tree (fast metadata encoders of one frame).
    rt::com_ptr<MetadataQueryWriter> alongside() const;
    MetadataQueryWriter(std::shared_ptr<Shared> shared, std::shared_ptr<bool> sealed, BlockPtr block,
                        std::u16string location, bool root);

    HRESULT GetContainerFormat(GUID* containerFormat) noexcept override;
    HRESULT GetLocation(UINT maxLength, WCHAR* location, UINT* actualLength) noexcept override;
    HRESULT GetMetadataByName(LPCWSTR name, PROPVARIANT* value) noexcept override;
    HRESULT GetEnumerator(IEnumString** enumerator) noexcept override;
    // WINCODEC_ERR_PROPERTYNOTSUPPORTED for a block this container cannot hold, or a name it
    // does not map; WINCODEC_ERR_PROPERTYUNEXPECTEDTYPE for a value the block cannot store. A
    // VT_UNKNOWN value holding a query reader copies that reader's block here.
    HRESULT SetMetadataByName(LPCWSTR name, const PROPVARIANT* value) noexcept override;
    HRESULT RemoveMetadataByName(LPCWSTR name) noexcept override;

    // The tree becomes these top-level blocks (a block writer's InitializeFromBlockReader).
    [[nodiscard]] HRESULT replaceBlocks(std::vector<BlockPtr> blocks) noexcept;
    // Ends writing and hands over a copy of the tree.
    std::shared_ptr<const MetadataBlock> seal();
    // A copy of the tree as it stands.
    std::shared_ptr<const MetadataBlock> snapshot() const;

private:
    // The policy a name stands for at the root; WINCODEC_ERR_PROPERTYNOTSUPPORTED when none.
    PolicyName policyFor(std::u16string_view name) const;
    // With the lock held: one parsed query, and what a refused write made taken away again.
    void setParsed(const std::vector<QuerySegment>& segments, const PROPVARIANT& value, BlockPtr copied);
    bool removeParsed(const std::vector<QuerySegment>& segments);

    const std::shared_ptr<Shared> m_shared;
    const std::shared_ptr<bool> m_sealed;  // under the shared lock; one per root and its nested writers
    const BlockPtr m_block;
    const std::u16string m_location;
    const bool m_root;
};

// Copies what a query reader (ours or not) holds into block, nested readers as nested blocks.
void copyReader(IWICMetadataQueryReader* reader, MetadataBlock& block, int depth = 0);

}  // namespace imaging::metadata
