#pragma once
// In-place metadata edits of a decoded JPEG: the writer starts from the frame's tree, and Commit
// rewrites each changed block (EXIF's APP1, XMP's APP1, Photoshop's APP13, comments) inside the
// segment it already has. A block that outgrows its segment, or one the file has no segment for,
// fails with WINCODEC_ERR_TOOMUCHMETADATA. Every new byte is built before one write over the
// span of the changed segments, so the file's length never changes, and a failed write is undone
// by writing the old bytes back.
#include <memory>
#include <mutex>
#include <vector>

#include "platform/imaging/metadata/MetadataQueryWriter.h"
#include "platform/imaging/wicapi/IWICFastMetadataEncoder.h"
#include "platform/runtime/implements.h"
#include "platform/storage/IStream.h"

namespace imaging::metadata {

class FastMetadataEncoder : public rt::implements<FastMetadataEncoder, IWICFastMetadataEncoder> {
public:
    enum class Kind : std::uint8_t { Exif, Xmp, Irb, Comment };
    struct Segment {
        Kind kind;
        std::uint32_t index;   // the n-th comment
        std::uint64_t offset;  // of the payload, after the marker and length
        std::size_t length;    // of the payload
    };

    // WINCODEC_ERR_UNSUPPORTEDOPERATION for a container it cannot edit in place (all but JPEG).
    [[nodiscard]] static HRESULT create(IStream* stream, const rt::guid& containerFormat,
                                        std::shared_ptr<const MetadataBlock> frameTree,
                                        IWICFastMetadataEncoder** encoder) noexcept;

    FastMetadataEncoder(rt::com_ptr<IStream> stream, std::vector<Segment> segments,
                        std::shared_ptr<const MetadataBlock> original, rt::com_ptr<MetadataQueryWriter> writer)
        : m_stream(std::move(stream)),
          m_segments(std::move(segments)),
          m_original(std::move(original)),
          m_writer(std::move(writer)) {}

    HRESULT Commit() noexcept override;
    HRESULT GetMetadataQueryWriter(IWICMetadataQueryWriter** writer) noexcept override;

private:
    std::mutex m_lock;
    const rt::com_ptr<IStream> m_stream;
    const std::vector<Segment> m_segments;
    const std::shared_ptr<const MetadataBlock> m_original;
    const rt::com_ptr<MetadataQueryWriter> m_writer;
    bool m_committed = false;
};

}  // namespace imaging::metadata
