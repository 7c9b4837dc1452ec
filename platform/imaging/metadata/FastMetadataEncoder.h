#pragma once
// In-place metadata edits of a decoded JPEG, PNG or TIFF: the writer starts from the frame's tree,
// and Commit writes the edit back over the bytes the container's layout says it may use
// (InPlaceLayouts.h). An edit that does not fit fails with WINCODEC_ERR_TOOMUCHMETADATA. Every
// new byte is built before the writes, the file's length never changes, and a failed write is
// undone by writing the old bytes back. A commit hands the tree it wrote to committed, so that
// the next encoder of the frame starts from it rather than from the file as it was opened.
//
// The encoders of one frame open at the same time (the container's and frame 0's of these files
// keep one set of blocks) share an InPlaceEdit: their writers edit one tree, and each commit
// writes that tree over what the file holds since the last commit, so no commit undoes another.
#include <functional>
#include <memory>
#include <mutex>

#include "platform/imaging/metadata/InPlaceLayouts.h"
#include "platform/imaging/metadata/MetadataQueryWriter.h"
#include "platform/imaging/wicapi/IWICFastMetadataEncoder.h"
#include "platform/runtime/implements.h"
#include "platform/storage/IStream.h"

namespace imaging::metadata {

class InPlaceEdit {
public:
    // WINCODEC_ERR_UNSUPPORTEDOPERATION for a container it cannot edit in place; raises for a file
    // whose layout it cannot read.
    static std::shared_ptr<InPlaceEdit> open(IStream* stream, const rt::guid& containerFormat, std::uint32_t frameIndex,
                                             std::shared_ptr<const MetadataBlock> frameTree);
    InPlaceEdit(IStream* stream, const rt::guid& containerFormat, std::uint32_t frameIndex,
                std::shared_ptr<const MetadataBlock> frameTree);

    // A writer of its own over the shared tree.
    rt::com_ptr<MetadataQueryWriter> writer() const { return m_writer->alongside(); }
    // Writes the shared tree over the file; with the commit lock held. Returns the tree written.
    BlockPtr commit();
    std::mutex& commitLock() noexcept { return m_commitLock; }

private:
    std::unique_ptr<InPlaceLayout> scan() const;

    std::mutex m_commitLock;
    const rt::com_ptr<IStream> m_stream;
    const rt::guid m_format;
    const std::uint32_t m_frame;
    std::unique_ptr<InPlaceLayout> m_layout;        // null once a commit moved what it describes
    std::shared_ptr<const MetadataBlock> m_onFile;  // what the file holds now
    const rt::com_ptr<MetadataQueryWriter> m_writer;
};

class FastMetadataEncoder : public rt::implements<FastMetadataEncoder, IWICFastMetadataEncoder> {
public:
    using Committed = std::function<void(BlockPtr written)>;

    [[nodiscard]] static HRESULT create(std::shared_ptr<InPlaceEdit> edit, Committed committed,
                                        IWICFastMetadataEncoder** encoder) noexcept;

    FastMetadataEncoder(std::shared_ptr<InPlaceEdit> edit, rt::com_ptr<MetadataQueryWriter> writer, Committed committed)
        : m_edit(std::move(edit)), m_writer(std::move(writer)), m_onCommit(std::move(committed)) {}

    HRESULT Commit() noexcept override;
    HRESULT GetMetadataQueryWriter(IWICMetadataQueryWriter** writer) noexcept override;

private:
    const std::shared_ptr<InPlaceEdit> m_edit;
    const rt::com_ptr<MetadataQueryWriter> m_writer;
    const Committed m_onCommit;
    bool m_committed = false;  // under the edit's commit lock
};

}  // namespace imaging::metadata
