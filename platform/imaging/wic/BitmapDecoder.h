#pragma once
// A decoder over one stream, on the codec layer. Frames share it; every call that reaches the
// codec or the stream holds the decoder's lock, so frames may be used from several threads.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "platform/imaging/codecs/Decoder.h"
#include "platform/imaging/metadata/MetadataBlock.h"
#include "platform/imaging/wic/StreamByteSource.h"
#include "platform/imaging/wicapi/IWICDdsDecoder.h"
#include "platform/imaging/wicapi/IWICMetadataReader.h"
#include "platform/runtime/implements.h"

namespace imaging::metadata {
class InPlaceEdit;
}

namespace imaging::wic {

class BitmapDecoder : public rt::implements<BitmapDecoder, IWICBitmapDecoder, IWICDdsDecoder, IWICMetadataBlockReader> {
public:
    // expected: the container the decoder was made for (CreateDecoder); any when empty.
    explicit BitmapDecoder(std::optional<codecs::CodecKind> expected = std::nullopt)
        : m_expected(expected), m_isDds(expected == codecs::CodecKind::Dds) {}

    // A decoder over a codec that is already open (thumbnails and previews).
    static rt::com_ptr<BitmapDecoder> over(std::unique_ptr<codecs::Decoder> decoder);

    HRESULT QueryCapability(IStream* stream, DWORD* capability) noexcept override;
    HRESULT Initialize(IStream* stream, WICDecodeOptions options) noexcept override;
    HRESULT GetContainerFormat(GUID* containerFormat) noexcept override;
    HRESULT GetDecoderInfo(IWICBitmapDecoderInfo** decoderInfo) noexcept override;
    HRESULT CopyPalette(IWICPalette* palette) noexcept override;
    HRESULT GetMetadataQueryReader(IWICMetadataQueryReader** reader) noexcept override;
    HRESULT GetPreview(IWICBitmapSource** preview) noexcept override;
    HRESULT GetColorContexts(UINT count, IWICColorContext** contexts, UINT* actualCount) noexcept override;
    HRESULT GetThumbnail(IWICBitmapSource** thumbnail) noexcept override;
    HRESULT GetFrameCount(UINT* count) noexcept override;
    HRESULT GetFrame(UINT index, IWICBitmapFrameDecode** frame) noexcept override;

    // IWICDdsDecoder, answered by a decoder made for DDS or open over a DDS container.
    HRESULT GetParameters(WICDdsParameters* parameters) noexcept override;
    HRESULT GetFrame(UINT arrayIndex, UINT mipLevel, UINT sliceIndex, IWICBitmapFrameDecode** frame) noexcept override;
    // The container's own blocks (GIF's logical screen, WebP's ANIM), offered when it has them.
    HRESULT GetCount(UINT* count) noexcept override;
    HRESULT GetReaderByIndex(UINT index, IWICMetadataReader** reader) noexcept override;
    HRESULT GetEnumerator(IEnumUnknown** enumerator) noexcept override;
    bool declines_interface(const rt::guid& id) const noexcept {
        if (id == IWICMetadataBlockReader::iid) return !m_hasContainerBlocks.load(std::memory_order_acquire);
        return id == IWICDdsDecoder::iid && !m_isDds.load(std::memory_order_acquire);
    }

    // For the frames. The facts never change once the decoder is open.
    const codecs::FrameFacts& frameFacts(UINT index) const { return *m_frames[index]; }
    const rt::guid& containerFormat() const { return m_containerFormat; }
    // Rows of rect (null: the whole frame) in layout: the frame's own, or one the codec decodes
    // to (else WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT). The whole frame goes straight into the
    // caller's rows, kept nowhere; parts come from the frame decoded once in that layout.
    // divisor other than 1: of the frame decoded at that fraction of its size (rect within it),
    // one of scaleDivisors.
    [[nodiscard]] HRESULT copyPixels(UINT index, codecs::PixelLayout layout, const WICRect* rect, UINT stride,
                                     UINT bufferSize, BYTE* buffer, UINT divisor = 1) noexcept;
    // The fractions the codec decodes the frame at (1 first); empty when it cannot scale.
    std::span<const std::uint32_t> scaleDivisors(UINT index) noexcept;
    bool canDecodeTo(UINT index, codecs::PixelLayout layout) noexcept;
    [[nodiscard]] HRESULT frameQueryReader(UINT index, IWICMetadataQueryReader** reader) noexcept;
    // The frame's metadata tree (null when it has none) and the stream, for in-place edits.
    std::shared_ptr<const metadata::MetadataBlock> frameTree(UINT index);
    // What an in-place commit wrote becomes the frame's tree.
    void replaceFrameTree(UINT index, metadata::BlockPtr tree);
    // The edit the open fast metadata encoders of the frame share; open makes one from the frame's
    // tree when none is open. Null when the frame has no tree.
    using OpenEdit =
        std::function<std::shared_ptr<metadata::InPlaceEdit>(std::shared_ptr<const metadata::MetadataBlock>)>;
    std::shared_ptr<metadata::InPlaceEdit> inPlaceEdit(UINT index, const OpenEdit& open);
    IStream* stream() const noexcept { return m_stream.get(); }
    [[nodiscard]] HRESULT frameThumbnail(UINT index, IWICBitmapSource** thumbnail) noexcept;

private:
    [[nodiscard]] HRESULT open(std::unique_ptr<codecs::Decoder> decoder) noexcept;
    [[nodiscard]] HRESULT requireOpen() const noexcept { return m_decoder ? S_OK : WINCODEC_ERR_NOTINITIALIZED; }
    std::shared_ptr<const metadata::MetadataBlock> frameTreeLocked(UINT index);
    // The single-frame decoder made from an embedded image, as its frame 0.
    [[nodiscard]] static HRESULT firstFrameOf(codecs::Result<std::unique_ptr<codecs::Decoder>> embedded,
                                              IWICBitmapSource** result) noexcept;

    const std::optional<codecs::CodecKind> m_expected;
    std::mutex m_lock;
    std::unique_ptr<codecs::Decoder> m_decoder;
    rt::com_ptr<IStream> m_stream;
    rt::guid m_containerFormat;
    std::vector<const codecs::FrameFacts*> m_frames;
    bool m_containerTreeBuilt = false;
    metadata::BlockPtr m_containerTree;
    std::vector<std::optional<metadata::BlockPtr>> m_frameTrees;
    std::vector<std::weak_ptr<metadata::InPlaceEdit>> m_inPlaceEdits;
    // Set when made or once the codec is open, read by QueryInterface without the lock.
    std::atomic<bool> m_isDds;
    std::atomic<bool> m_hasContainerBlocks{false};
};

}  // namespace imaging::wic
