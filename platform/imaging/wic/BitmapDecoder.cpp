#include "platform/imaging/wic/BitmapDecoder.h"

#include "platform/imaging/codecs/Codecs.h"
#include "platform/imaging/codecs/DdsDecoder.h"
#include "platform/imaging/codecs/EmbeddedImages.h"
#include "platform/imaging/codecs/MemoryByteSource.h"
#include "platform/imaging/codecs/ScaledDecoding.h"
#include "platform/imaging/metadata/MetadataQueryReader.h"
#include "platform/imaging/metadata/MetadataReader.h"
#include "platform/imaging/metadata/MetadataTrees.h"
#include "platform/imaging/wic/BitmapFrameDecode.h"
#include "platform/imaging/wic/ContainerFormats.h"
#include "platform/imaging/wic/Palette.h"
#include "platform/imaging/wic/PixelCopy.h"

namespace imaging::wic {
namespace {

codecs::EmbeddedImages* embeddedImagesOf(codecs::Decoder* decoder) {
    return dynamic_cast<codecs::EmbeddedImages*>(decoder);
}
codecs::ScaledDecoding* scaledDecodingOf(codecs::Decoder* decoder) {
    return dynamic_cast<codecs::ScaledDecoding*>(decoder);
}

}  // namespace

rt::com_ptr<BitmapDecoder> BitmapDecoder::over(std::unique_ptr<codecs::Decoder> decoder) {
    auto made = rt::make_self<BitmapDecoder>();
    rt::check_hresult(made->open(std::move(decoder)));
    return made;
}

HRESULT BitmapDecoder::open(std::unique_ptr<codecs::Decoder> decoder) noexcept {
    return rt::impl::boundary([&] {
        const codecs::ContainerFacts& container = decoder->container();
        std::vector<const codecs::FrameFacts*> frames;
        for (std::uint32_t i = 0; i < container.frameCount; ++i) {
            auto facts = decoder->frame(i);
            if (!facts.isOk()) rt::throw_hresult(facts.code(), rt::to_hstring(facts.status().message()));
            frames.push_back(facts.value());
        }
        m_containerFormat = containerFormatOf(container.codec);
        m_frames = std::move(frames);
        m_frameTrees.assign(m_frames.size(), std::nullopt);
        m_decoder = std::move(decoder);
        m_isDds.store(dynamic_cast<codecs::DdsDecoder*>(m_decoder.get()) != nullptr, std::memory_order_release);
        // Built now, since whether the decoder offers a block reader depends on it.
        m_containerTree = metadata::containerTree(m_decoder->container());
        m_containerTreeBuilt = true;
        m_hasContainerBlocks.store(m_containerTree != nullptr, std::memory_order_release);
    });
}

HRESULT BitmapDecoder::GetCount(UINT* count) noexcept {
    std::lock_guard lock(m_lock);
    return metadata::blockCount(m_containerTree.get(), count);
}

HRESULT BitmapDecoder::GetReaderByIndex(UINT index, IWICMetadataReader** reader) noexcept {
    std::lock_guard lock(m_lock);
    return metadata::blockReader(m_containerTree, index, reader);
}

HRESULT BitmapDecoder::GetEnumerator(IEnumUnknown** enumerator) noexcept {
    std::lock_guard lock(m_lock);
    return metadata::blockEnumerator(m_containerTree, enumerator);
}

HRESULT BitmapDecoder::QueryCapability(IStream* stream, DWORD* capability) noexcept {
    if (!stream || !capability) return E_INVALIDARG;
    *capability = 0;
    std::shared_ptr<StreamByteSource> source;
    HRESULT hr = StreamByteSource::open(stream, source);
    if (rt::failed(hr)) return hr;
    std::uint8_t head[codecs::kSniffBytes] = {};
    const std::uint64_t start = source->position();
    const std::size_t n = source->read(head, sizeof head);
    stream->Seek(LARGE_INTEGER{static_cast<std::int64_t>(start)}, STREAM_SEEK_SET, nullptr);
    const codecs::CodecEntry* codec = codecs::sniffCodec({head, n});
    if (codec && (!m_expected || codec->kind == *m_expected))
        *capability = WICBitmapDecoderCapabilityCanDecodeAllImages | WICBitmapDecoderCapabilityCanEnumerateMetadata;
    return S_OK;
}

HRESULT BitmapDecoder::Initialize(IStream* stream, WICDecodeOptions options) noexcept {
    if (!stream) return E_INVALIDARG;
    if (options != WICDecodeMetadataCacheOnDemand && options != WICDecodeMetadataCacheOnLoad) return E_INVALIDARG;
    std::lock_guard lock(m_lock);
    if (m_decoder) return WINCODEC_ERR_WRONGSTATE;
    std::shared_ptr<StreamByteSource> source;
    HRESULT hr = StreamByteSource::open(stream, source);
    if (rt::failed(hr)) return hr;
    const std::uint64_t start = source->position();
    if (m_expected) {
        std::uint8_t head[codecs::kSniffBytes] = {};
        const std::size_t n = source->read(head, sizeof head);
        source->seek(start);
        const codecs::CodecEntry* codec = codecs::sniffCodec({head, n});
        if (!codec || codec->kind != *m_expected) return WINCODEC_ERR_COMPONENTNOTFOUND;
    }
    auto opened = codecs::openDecoder(source);
    if (!opened.isOk()) {
        rt::originate_error(opened.code(), rt::to_hstring(opened.status().message()), rt::error_origin::here());
        return opened.code();
    }
    m_stream = rt::com_ptr<IStream>(stream);
    return open(std::move(opened).value());
}

HRESULT BitmapDecoder::GetContainerFormat(GUID* containerFormat) noexcept {
    if (!containerFormat) return E_INVALIDARG;
    std::lock_guard lock(m_lock);
    if (!m_decoder) {
        if (!m_expected) return WINCODEC_ERR_NOTINITIALIZED;
        *containerFormat = containerFormatOf(*m_expected);
        return S_OK;
    }
    *containerFormat = m_containerFormat;
    return S_OK;
}

// The component information of codecs is not modelled.
HRESULT BitmapDecoder::GetDecoderInfo(IWICBitmapDecoderInfo** decoderInfo) noexcept {
    if (decoderInfo) *decoderInfo = nullptr;
    return E_NOTIMPL;
}

HRESULT BitmapDecoder::CopyPalette(IWICPalette* palette) noexcept {
    if (!palette) return E_INVALIDARG;
    std::lock_guard lock(m_lock);
    if (const HRESULT hr = requireOpen(); rt::failed(hr)) return hr;
    const auto* gif = std::get_if<codecs::GifContainerFacts>(&m_decoder->container().details);
    return gif ? CopyCodecPalette(gif->globalColorTable, palette) : WINCODEC_ERR_PALETTEUNAVAILABLE;
}

HRESULT BitmapDecoder::GetMetadataQueryReader(IWICMetadataQueryReader** reader) noexcept {
    if (!reader) return E_INVALIDARG;
    *reader = nullptr;
    std::lock_guard lock(m_lock);
    if (const HRESULT hr = requireOpen(); rt::failed(hr)) return hr;
    return rt::impl::boundary([&] {
        if (!m_containerTreeBuilt) {
            m_containerTree = metadata::containerTree(m_decoder->container());
            m_containerTreeBuilt = true;
        }
        if (!m_containerTree) rt::throw_hresult(WINCODEC_ERR_UNSUPPORTEDOPERATION);
        *reader = rt::make_self<metadata::MetadataQueryReader>(m_containerTree, m_containerFormat, u"/", true).detach();
    });
}

HRESULT BitmapDecoder::firstFrameOf(codecs::Result<std::unique_ptr<codecs::Decoder>> embedded,
                                    IWICBitmapSource** result) noexcept {
    if (!embedded.isOk()) return embedded.code();
    return rt::impl::boundary([&] {
        auto decoder = over(std::move(embedded).value());
        rt::com_ptr<IWICBitmapFrameDecode> frame;
        rt::check_hresult(decoder->GetFrame(0, frame.put()));
        *result = frame.detach();
    });
}

HRESULT BitmapDecoder::GetPreview(IWICBitmapSource** preview) noexcept {
    if (!preview) return E_INVALIDARG;
    *preview = nullptr;
    std::lock_guard lock(m_lock);
    if (const HRESULT hr = requireOpen(); rt::failed(hr)) return hr;
    auto* embedded = embeddedImagesOf(m_decoder.get());
    if (!embedded) return WINCODEC_ERR_UNSUPPORTEDOPERATION;
    const HRESULT hr = firstFrameOf(embedded->preview(), preview);
    return hr == WINCODEC_ERR_CODECNOTHUMBNAIL ? WINCODEC_ERR_UNSUPPORTEDOPERATION : hr;
}

HRESULT BitmapDecoder::GetThumbnail(IWICBitmapSource** thumbnail) noexcept {
    if (!thumbnail) return E_INVALIDARG;
    *thumbnail = nullptr;
    std::lock_guard lock(m_lock);
    if (const HRESULT hr = requireOpen(); rt::failed(hr)) return hr;
    auto* embedded = embeddedImagesOf(m_decoder.get());
    if (!embedded) return WINCODEC_ERR_CODECNOTHUMBNAIL;
    return firstFrameOf(embedded->thumbnail(), thumbnail);
}

// Colour contexts belong to frames in every container read here.
HRESULT BitmapDecoder::GetColorContexts(UINT count, IWICColorContext** contexts, UINT* actualCount) noexcept {
    if (!actualCount || (count && !contexts)) return E_INVALIDARG;
    std::lock_guard lock(m_lock);
    if (const HRESULT hr = requireOpen(); rt::failed(hr)) return hr;
    *actualCount = 0;
    return S_OK;
}

HRESULT BitmapDecoder::GetFrameCount(UINT* count) noexcept {
    if (!count) return E_INVALIDARG;
    std::lock_guard lock(m_lock);
    if (const HRESULT hr = requireOpen(); rt::failed(hr)) return hr;
    *count = static_cast<UINT>(m_frames.size());
    return S_OK;
}

HRESULT BitmapDecoder::GetFrame(UINT index, IWICBitmapFrameDecode** frame) noexcept {
    if (!frame) return E_INVALIDARG;
    *frame = nullptr;
    {
        std::lock_guard lock(m_lock);
        if (const HRESULT hr = requireOpen(); rt::failed(hr)) return hr;
        if (index >= m_frames.size()) return WINCODEC_ERR_FRAMEMISSING;
    }
    return rt::impl::boundary(
        [&] { *frame = rt::make_self<BitmapFrameDecode>(rt::com_ptr<BitmapDecoder>(this), index).detach(); });
}

HRESULT BitmapDecoder::GetParameters(WICDdsParameters* parameters) noexcept {
    if (!parameters) return E_INVALIDARG;
    std::lock_guard lock(m_lock);
    if (const HRESULT hr = requireOpen(); rt::failed(hr)) return hr;
    const auto* dds = dynamic_cast<const codecs::DdsDecoder*>(m_decoder.get());
    if (!dds) return E_NOINTERFACE;
    const codecs::DdsParameters& p = dds->parameters();
    *parameters = WICDdsParameters{p.width,
                                   p.height,
                                   p.depth,
                                   p.mipLevels,
                                   p.arraySize,
                                   p.dxgiFormat,
                                   static_cast<WICDdsDimension>(p.dimension),
                                   static_cast<WICDdsAlphaMode>(p.alphaMode)};
    return S_OK;
}

HRESULT BitmapDecoder::GetFrame(UINT arrayIndex, UINT mipLevel, UINT sliceIndex,
                                IWICBitmapFrameDecode** frame) noexcept {
    if (!frame) return E_INVALIDARG;
    *frame = nullptr;
    UINT index = 0;
    {
        std::lock_guard lock(m_lock);
        if (const HRESULT hr = requireOpen(); rt::failed(hr)) return hr;
        const auto* dds = dynamic_cast<const codecs::DdsDecoder*>(m_decoder.get());
        if (!dds) return E_NOINTERFACE;
        const auto found = dds->frameIndex(arrayIndex, mipLevel, sliceIndex);
        if (!found.isOk()) {
            rt::originate_error(found.code(), rt::to_hstring(found.status().message()), rt::error_origin::here());
            return found.code();
        }
        index = found.value();
    }
    return GetFrame(index, frame);
}

HRESULT BitmapDecoder::copyPixels(UINT index, codecs::PixelLayout layout, const WICRect* rect, UINT stride,
                                  UINT bufferSize, BYTE* buffer, UINT divisor) noexcept {
    const codecs::FrameFacts& facts = frameFacts(index);
    if (divisor == 0) return E_INVALIDARG;
    WICRect area;
    const HRESULT checked =
        checkCopyRequest(codecs::scaledExtent(facts.width, divisor), codecs::scaledExtent(facts.height, divisor),
                         codecs::bitsPerPixel(layout), rect, stride, bufferSize, buffer, area);
    if (rt::failed(checked) || area.Width == 0 || area.Height == 0) return checked;
    std::unique_lock lock(m_lock);
    if (layout != facts.layout && !m_decoder->canDecodeTo(index, layout)) return WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT;
    codecs::Status status;
    if (divisor != 1) {
        auto* scaled = scaledDecodingOf(m_decoder.get());
        if (!scaled) return E_INVALIDARG;
        const codecs::Rect r{area.X, area.Y, area.Width, area.Height};
        status = scaled->copyScaledPixels(index, divisor, layout, &r, stride, {buffer, bufferSize});
    } else if (area.X == 0 && area.Y == 0 && UINT(area.Width) == facts.width && UINT(area.Height) == facts.height) {
        status = m_decoder->decodeInto(index, layout, stride, {buffer, bufferSize});
    } else {
        // Decoded once under the lock; the rectangles of tiles drawn on all cores are then made
        // from the kept frame at the same time.
        auto kept = m_decoder->keptFrame(index, layout);
        lock.unlock();
        const codecs::Rect r{area.X, area.Y, area.Width, area.Height};
        status = kept.isOk() ? kept.value()->copy(r, stride, {buffer, bufferSize}) : kept.status();
    }
    if (!status.isOk()) rt::originate_error(status.code(), rt::to_hstring(status.message()), rt::error_origin::here());
    return status.code();
}

std::span<const std::uint32_t> BitmapDecoder::scaleDivisors(UINT index) noexcept {
    std::lock_guard lock(m_lock);
    auto* scaled = scaledDecodingOf(m_decoder.get());
    return scaled ? scaled->divisors(index) : std::span<const std::uint32_t>{};
}

bool BitmapDecoder::canDecodeTo(UINT index, codecs::PixelLayout layout) noexcept {
    std::lock_guard lock(m_lock);
    return m_decoder->canDecodeTo(index, layout);
}

std::shared_ptr<const metadata::MetadataBlock> BitmapDecoder::frameTree(UINT index) {
    std::lock_guard lock(m_lock);
    return frameTreeLocked(index);
}

std::shared_ptr<const metadata::MetadataBlock> BitmapDecoder::frameTreeLocked(UINT index) {
    if (!m_decoder || index >= m_frameTrees.size()) return nullptr;
    auto& tree = m_frameTrees[index];
    if (!tree) tree = metadata::frameTree(m_decoder->container(), frameFacts(index));
    return *tree;
}

void BitmapDecoder::replaceFrameTree(UINT index, metadata::BlockPtr tree) {
    std::lock_guard lock(m_lock);
    if (index < m_frameTrees.size()) m_frameTrees[index] = std::move(tree);
}

std::shared_ptr<metadata::InPlaceEdit> BitmapDecoder::inPlaceEdit(UINT index, const OpenEdit& open) {
    std::lock_guard lock(m_lock);
    auto tree = frameTreeLocked(index);
    if (!tree) return nullptr;
    if (m_inPlaceEdits.size() < m_frameTrees.size()) m_inPlaceEdits.resize(m_frameTrees.size());
    if (auto edit = m_inPlaceEdits[index].lock()) return edit;
    auto edit = open(std::move(tree));
    m_inPlaceEdits[index] = edit;
    return edit;
}

HRESULT BitmapDecoder::frameQueryReader(UINT index, IWICMetadataQueryReader** reader) noexcept {
    if (!reader) return E_INVALIDARG;
    *reader = nullptr;
    return rt::impl::boundary([&] {
        auto tree = frameTree(index);
        if (!tree) rt::throw_hresult(WINCODEC_ERR_UNSUPPORTEDOPERATION);
        *reader = rt::make_self<metadata::MetadataQueryReader>(std::move(tree), m_containerFormat, u"/", true).detach();
    });
}

HRESULT BitmapDecoder::frameThumbnail(UINT index, IWICBitmapSource** thumbnail) noexcept {
    if (!thumbnail) return E_INVALIDARG;
    *thumbnail = nullptr;
    std::lock_guard lock(m_lock);
    if (auto* embedded = embeddedImagesOf(m_decoder.get()))
        return firstFrameOf(embedded->frameThumbnail(index), thumbnail);
    // JPEG keeps its EXIF IFD1 thumbnail, itself a JPEG, with the frame's facts.
    const auto* jpeg = std::get_if<codecs::JpegFacts>(&frameFacts(index).details);
    if (!jpeg || jpeg->thumbnail.empty()) return WINCODEC_ERR_CODECNOTHUMBNAIL;
    return firstFrameOf(codecs::openDecoder(std::make_shared<codecs::MemoryByteSource>(jpeg->thumbnail)), thumbnail);
}

}  // namespace imaging::wic
