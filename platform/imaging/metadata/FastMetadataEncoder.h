#pragma once
// In-place metadata edits of a decoded JPEG, PNG or TIFF: the writer starts from the frame's tree,
// and Commit writes the edit back over the bytes the container's layout says it may use
// (InPlaceLayouts.h). An edit that does not fit fails with WINCODEC_ERR_TOOMUCHMETADATA. Every
// new byte is built before the writes, the file's length never changes, and a failed write is
// undone by writing the old bytes back. A commit hands the tree it wrote to committed, so that
// the next encoder of the frame starts from it rather than from the file as it was opened.
#include <functional>
#include <memory>
#include <mutex>

#include "platform/imaging/metadata/InPlaceLayouts.h"
#include "platform/imaging/metadata/MetadataQueryWriter.h"
#include "platform/imaging/wicapi/IWICFastMetadataEncoder.h"
#include "platform/runtime/implements.h"
#include "platform/storage/IStream.h"

namespace imaging::metadata {

class FastMetadataEncoder : public rt::implements<FastMetadataEncoder, IWICFastMetadataEncoder> {
public:
    using Committed = std::function<void(BlockPtr written)>;

    // WINCODEC_ERR_UNSUPPORTEDOPERATION for a container it cannot edit in place.
    [[nodiscard]] static HRESULT create(IStream* stream, const rt::guid& containerFormat, std::uint32_t frameIndex,
                                        std::shared_ptr<const MetadataBlock> frameTree, Committed committed,
                                        IWICFastMetadataEncoder** encoder) noexcept;

    FastMetadataEncoder(rt::com_ptr<IStream> stream, std::unique_ptr<InPlaceLayout> layout,
                        std::shared_ptr<const MetadataBlock> original, rt::com_ptr<MetadataQueryWriter> writer,
                        Committed committed)
        : m_stream(std::move(stream)),
          m_layout(std::move(layout)),
          m_original(std::move(original)),
          m_writer(std::move(writer)),
          m_onCommit(std::move(committed)) {}

    HRESULT Commit() noexcept override;
    HRESULT GetMetadataQueryWriter(IWICMetadataQueryWriter** writer) noexcept override;

private:
    std::mutex m_lock;
    const rt::com_ptr<IStream> m_stream;
    const std::unique_ptr<InPlaceLayout> m_layout;
    const std::shared_ptr<const MetadataBlock> m_original;
    const rt::com_ptr<MetadataQueryWriter> m_writer;
    const Committed m_onCommit;
    bool m_committed = false;
};

}  // namespace imaging::metadata
