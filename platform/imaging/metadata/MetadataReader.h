#pragma once
// Blocks one by one, as IWICMetadataReader items (schema, id, value), and the block-reader calls
// that frames and frame encoders answer over their trees' top-level blocks.
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "platform/imaging/metadata/BlockRules.h"
#include "platform/imaging/metadata/MetadataBlock.h"
#include "platform/imaging/wicapi/IWICMetadataReader.h"
#include "platform/runtime/implements.h"

namespace imaging::metadata {

class MetadataReader : public rt::implements<MetadataReader, IWICMetadataReader> {
public:
    explicit MetadataReader(std::shared_ptr<const MetadataBlock> block) : m_block(std::move(block)) {}

    HRESULT GetMetadataFormat(GUID* format) noexcept override;
    HRESULT GetMetadataHandlerInfo(IWICMetadataHandlerInfo** info) noexcept override;
    HRESULT GetCount(UINT* count) noexcept override;
    HRESULT GetValueByIndex(UINT index, PROPVARIANT* schema, PROPVARIANT* id, PROPVARIANT* value) noexcept override;
    HRESULT GetValue(const PROPVARIANT* schema, const PROPVARIANT* id, PROPVARIANT* value) noexcept override;
    HRESULT GetEnumerator(IWICEnumMetadataItem** enumerator) noexcept override;

    // An item's three parts as the platform hands them out; nested blocks as readers.
    [[nodiscard]] static HRESULT copyItem(const MetadataItem& item, PROPVARIANT* schema, PROPVARIANT* id,
                                          PROPVARIANT* value) noexcept;

private:
    const std::shared_ptr<const MetadataBlock> m_block;
};

// The top-level blocks of root (null: none).
[[nodiscard]] HRESULT blockCount(const MetadataBlock* root, UINT* count) noexcept;
[[nodiscard]] HRESULT blockReader(std::shared_ptr<const MetadataBlock> root, UINT index,
                                  IWICMetadataReader** reader) noexcept;
[[nodiscard]] HRESULT blockEnumerator(std::shared_ptr<const MetadataBlock> root, IEnumUnknown** enumerator) noexcept;
// The blocks of reader that roots names (by format), read whole, in order; the others are left out.
std::vector<BlockPtr> blocksOf(IWICMetadataBlockReader* reader, std::span<const BlockRule> roots);

// An encoder's or frame's query writer, or why it has none.
struct WriterOrError {
    class MetadataQueryWriter* writer;
    HRESULT hr;
};

// The block-writer calls that encoders and frame encoders answer over their query writer's tree.
[[nodiscard]] HRESULT blockCount(WriterOrError w, UINT* count) noexcept;
[[nodiscard]] HRESULT blockReader(WriterOrError w, UINT index, IWICMetadataReader** reader) noexcept;
[[nodiscard]] HRESULT blockEnumerator(WriterOrError w, IEnumUnknown** enumerator) noexcept;
[[nodiscard]] HRESULT initializeFromBlockReader(WriterOrError w, IWICMetadataBlockReader* reader,
                                                std::span<const BlockRule> roots) noexcept;

}  // namespace imaging::metadata
