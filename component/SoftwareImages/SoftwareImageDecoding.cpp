#include "component/SoftwareImages/SoftwareImageDecoding.h"

#include <cmath>
#include <utility>

#include "component/ImageDecodingCore/ImageDecodingCoreMultiFrameHelper.h"
#include "component/ImageInfoReadWriteCore/ImageReaderHelper.h"
#include "component/ImageProcessingCore/ImageProcessingCoreHelper.h"
#include "component/SoftwareImageProcessingCore/WicInterpolation.h"
#include "platform/imaging/PixelFormats.h"
#include "platform/imaging/SoftwareBitmapNative.h"
#include "platform/imaging/wicapi/IWICBitmapFlipRotator.h"
#include "platform/imaging/wicapi/IWICBitmapScaler.h"
#include "platform/runtime/combaseapi.h"
#include "platform/storage/StreamInterop.h"

namespace OrvinellComponent::SoftwareImages {
namespace {

using ImageInfoReadWriteCore::ImageContainerFormat;
using SoftwareImageProcessingCore::CustomWICColorManagementMode;
using Mode = DecodeImageEmbeddedThumbnailMode;

std::uint32_t RoundToPixels(double value) noexcept {
    const double rounded = std::round(value);
    if (!(rounded >= 1.0)) return 1;
    return rounded >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(rounded);
}

PixelSize SizeOf(IWICBitmapSource* source) {
    PixelSize size;
    rt::check_hresult(source->GetSize(&size.width, &size.height));
    return size;
}

bool SwapsSides(std::uint16_t orientation) noexcept { return orientation >= 5 && orientation <= 8; }

PixelSize Oriented(PixelSize size, std::uint16_t orientation) noexcept {
    return SwapsSides(orientation) ? PixelSize{size.height, size.width} : size;
}

// HEIF files often carry a thumbnail of exactly one sixteenth of the frame that is not a true
// picture of it.
bool IsSuspectHeifThumbnail(PixelSize frame, PixelSize thumbnail) noexcept {
    const PixelSize t =
        IsRotatedEmbeddedImage(frame, thumbnail) ? PixelSize{thumbnail.height, thumbnail.width} : thumbnail;
    return std::fabs(t.width - frame.width * 0.0625) <= 1.0 && std::fabs(t.height - frame.height * 0.0625) <= 1.0;
}

WICBitmapTransformOptions TransformForOrientation(std::uint16_t orientation) noexcept {
    switch (orientation) {
        case 2: return WICBitmapTransformFlipHorizontal;
        case 3: return WICBitmapTransformRotate180;
        case 4: return WICBitmapTransformFlipVertical;
        case 5:
            return static_cast<WICBitmapTransformOptions>(WICBitmapTransformRotate90 | WICBitmapTransformFlipVertical);
        case 6: return WICBitmapTransformRotate90;
        case 7:
            return static_cast<WICBitmapTransformOptions>(WICBitmapTransformRotate90 |
                                                          WICBitmapTransformFlipHorizontal);
        case 8: return WICBitmapTransformRotate270;
        default: return WICBitmapTransformRotate0;
    }
}

// An embedded image asked for, or null when the request failed.
rt::com_ptr<IWICBitmapSource> TryGet(HRESULT (IWICBitmapDecoder::*get)(IWICBitmapSource**),
                                     IWICBitmapDecoder* decoder) {
    rt::com_ptr<IWICBitmapSource> image;
    if (rt::failed((decoder->*get)(image.put()))) return nullptr;
    return image;
}

rt::com_ptr<IWICBitmapSource> TryGetFrameThumbnail(IWICBitmapFrameDecode* frame) {
    rt::com_ptr<IWICBitmapSource> image;
    if (rt::failed(frame->GetThumbnail(image.put()))) return nullptr;
    return image;
}

class Decoding {
public:
    explicit Decoding(const DecodeRequest& request) : m_request(request) {}

    ::Windows::Graphics::Imaging::SoftwareBitmap Run() {
        Open();
        SelectFrame();
        const bool explicitEmbedded = m_request.embeddedThumbnailMode == Mode::ContainerPreview ||
                                      m_request.embeddedThumbnailMode == Mode::ContainerThumbnail ||
                                      m_request.embeddedThumbnailMode == Mode::FrameThumbnail;
        const bool sized = m_request.requestedWidth || m_request.requestedHeight || explicitEmbedded;
        if (sized) {
            m_frameSize = SizeOf(m_working.get());
            m_current = m_frameSize;
            SelectEmbeddedImage();
        }
        // The scaler hands on RGB, which no CMYK profile applies to: CMYK is colour-managed first.
        const bool cmyk =
            ImageInfoReadWriteCore::IsCmykPixelFormat(ImageInfoReadWriteCore::GetPixelFormat(m_working.get()));
        if (cmyk) ManageColors();
        if (sized) Scale();
        if (!cmyk) ManageColors();
        auto bitmap = Materialize();
        return WrapAsSoftwareBitmap(Orient(std::move(bitmap)));
    }

private:
    void Open() {
        rt::com_ptr<IStream> stream;
        rt::check_hresult(CreateStreamOverRandomAccessStream(m_request.stream.abi(), IStream::iid, stream.put_void()));
        rt::check_hresult(CoCreateInstance(CLSID_WICImagingFactory2, nullptr, CLSCTX_INPROC_SERVER,
                                           IWICImagingFactory::iid, m_factory.put_void()));
        rt::check_hresult(
            m_factory->CreateDecoderFromStream(stream.get(), nullptr, WICDecodeMetadataCacheOnDemand, m_decoder.put()));
        m_containerFormat = ImageInfoReadWriteCore::GetDecoderContainerFormat(m_decoder.get());
        m_container = ImageInfoReadWriteCore::GetImageContainerFormat(m_containerFormat);
        rt::check_hresult(m_decoder->GetFrameCount(&m_frameCount));
    }

    void SelectFrame() {
        m_index = m_request.frameIndex;
        const auto mode = m_request.embeddedThumbnailMode;
        if (mode == Mode::ContainerPreview || mode == Mode::ContainerThumbnail) m_index = 0;
        SourceFrame selected = SelectSourceFrame(m_factory.get(), m_decoder.get(), m_containerFormat, m_index,
                                                 m_frameCount, m_request.clampFrameIndex, m_request.composeFrame);
        m_index = selected.index;
        m_frame = std::move(selected.frame);
        m_working = std::move(selected.source);
        m_orientation = ImageInfoReadWriteCore::ReadFrameOrientationMetadata(m_frame.get());
    }

    // Makes an embedded image the working source.
    void Take(rt::com_ptr<IWICBitmapSource> image, bool containerLevel) {
        m_current = SizeOf(image.get());
        if (IsRotatedEmbeddedImage(m_frameSize, m_current)) m_orientation = 1;
        m_working = std::move(image);
        m_containerLevel = containerLevel;
    }

    void SelectEmbeddedImage() {
        switch (m_request.embeddedThumbnailMode) {
            case Mode::ContainerPreview:
            case Mode::ContainerThumbnail: {
                rt::com_ptr<IWICBitmapSource> image;
                rt::check_hresult(m_request.embeddedThumbnailMode == Mode::ContainerPreview
                                      ? m_decoder->GetPreview(image.put())
                                      : m_decoder->GetThumbnail(image.put()));
                Take(std::move(image), true);
                break;
            }
            case Mode::FrameThumbnail: {
                rt::com_ptr<IWICBitmapSource> image;
                rt::check_hresult(m_frame->GetThumbnail(image.put()));
                if (m_container == ImageContainerFormat::Heif &&
                    IsSuspectHeifThumbnail(m_frameSize, SizeOf(image.get())))
                    rt::throw_hresult(E_NOTIMPL, u"Thumbnail may be invalid.");
                Take(std::move(image), false);
                break;
            }
            case Mode::Auto: SelectAutoCandidate(); break;
            default: break;
        }
    }

    void SelectAutoCandidate() {
        const PixelSize requested = Oriented({m_request.requestedWidth, m_request.requestedHeight}, m_orientation);
        const bool fits = requested.width && m_frameSize.width <= requested.width && requested.height &&
                          m_frameSize.height <= requested.height;
        if (fits) return;
        rt::com_ptr<IWICBitmapSource> candidate;
        bool fromDecoder = false;
        if (m_index == 0) {
            // A container without a preview or a thumbnail of its own only lacks a candidate.
            candidate = TryGet(&IWICBitmapDecoder::GetPreview, m_decoder.get());
            if (!candidate) candidate = TryGet(&IWICBitmapDecoder::GetThumbnail, m_decoder.get());
            fromDecoder = static_cast<bool>(candidate);
        }
        if (!candidate) {
            candidate = TryGetFrameThumbnail(m_frame.get());
            if (candidate && m_container == ImageContainerFormat::Heif &&
                IsSuspectHeifThumbnail(m_frameSize, SizeOf(candidate.get())))
                candidate = nullptr;
        }
        if (candidate && CandidateCoversRequest(m_frameSize, SizeOf(candidate.get()), requested))
            Take(std::move(candidate), fromDecoder);
    }

    void Scale() {
        PixelSize requested = Oriented({m_request.requestedWidth, m_request.requestedHeight}, m_orientation);
        if (m_request.sizeRefersToFrame && m_request.composeFrame) {
            const PixelSize own = SizeOf(m_frame.get());
            if (own != m_frameSize && own.width && own.height) {
                if (requested.width)
                    requested.width = RoundToPixels(double(requested.width) * m_frameSize.width / own.width);
                if (requested.height)
                    requested.height = RoundToPixels(double(requested.height) * m_frameSize.height / own.height);
            }
        }
        const PixelSize output = ComputeOutputSize(m_current, requested, m_request.dimensionsMode);
        if (output == m_current) return;
        rt::com_ptr<IWICBitmapScaler> scaler;
        rt::check_hresult(m_factory->CreateBitmapScaler(scaler.put()));
        rt::check_hresult(
            scaler->Initialize(m_working.get(), output.width, output.height,
                               SoftwareImageProcessingCore::ToWicInterpolationMode(m_request.interpolationMode)));
        m_working = rt::com_ptr<IWICBitmapSource>(scaler.get());
    }

    void ManageColors() {
        if (m_request.colorManagementMode == CustomWICColorManagementMode::None) return;
        m_working = ImageProcessingCore::ApplyColorTransformOrConvertFirst(
            m_factory.get(), m_containerLevel, m_containerLevel ? m_decoder.get() : nullptr, m_frame.get(),
            m_working.get(), m_request.targetIccProfile, m_request.targetColorSpace,
            m_request.colorManagementMode == CustomWICColorManagementMode::EmbeddedProfileOnly);
    }

    rt::com_ptr<IWICBitmap> Materialize() {
        const auto pbgra = ImageProcessingCore::ConvertSourceToPixelFormatIfNeeded(m_factory.get(), m_working.get(),
                                                                                   GUID_WICPixelFormat32bppPBGRA);
        rt::com_ptr<IWICBitmap> bitmap;
        rt::check_hresult(m_factory->CreateBitmapFromSource(pbgra.get(), WICBitmapCacheOnLoad, bitmap.put()));
        return bitmap;
    }

    rt::com_ptr<IWICBitmap> Orient(rt::com_ptr<IWICBitmap> bitmap) {
        const auto transform = TransformForOrientation(m_orientation);
        if (transform == WICBitmapTransformRotate0) return bitmap;
        rt::com_ptr<IWICBitmapFlipRotator> rotator;
        rt::check_hresult(m_factory->CreateBitmapFlipRotator(rotator.put()));
        rt::check_hresult(rotator->Initialize(bitmap.get(), transform));
        rt::com_ptr<IWICBitmap> upright;
        rt::check_hresult(m_factory->CreateBitmapFromSource(rotator.get(), WICBitmapCacheOnLoad, upright.put()));
        return upright;
    }

    ::Windows::Graphics::Imaging::SoftwareBitmap WrapAsSoftwareBitmap(rt::com_ptr<IWICBitmap> bitmap) {
        using ::Windows::Graphics::Imaging::SoftwareBitmap;
        rt::com_ptr<ISoftwareBitmapNativeFactory> factory;
        rt::check_hresult(CoCreateInstance(CLSID_SoftwareBitmapNativeFactory, nullptr, CLSCTX_INPROC_SERVER,
                                           ISoftwareBitmapNativeFactory::iid, factory.put_void()));
        void* made = nullptr;
        rt::check_hresult(factory->CreateFromWICBitmap(
            bitmap.get(), FALSE, rt::guid_of<::Windows::Graphics::Imaging::ISoftwareBitmap>(), &made));
        SoftwareBitmap result(made, rt::take_ownership);
        // HEIF decodes lazily; make it happen here on the pool rather than on the caller's thread.
        if (m_container == ImageContainerFormat::Heif)
            result.LockBuffer(::Windows::Graphics::Imaging::BitmapBufferAccessMode::Read).Close();
        return result;
    }

    const DecodeRequest& m_request;
    rt::com_ptr<IWICImagingFactory> m_factory;
    rt::com_ptr<IWICBitmapDecoder> m_decoder;
    rt::com_ptr<IWICBitmapFrameDecode> m_frame;
    rt::com_ptr<IWICBitmapSource> m_working;
    GUID m_containerFormat{};  // read once in Open, for composing as well
    ImageContainerFormat m_container = ImageContainerFormat::Unknown;
    std::uint32_t m_frameCount = 0;
    std::uint32_t m_index = 0;
    std::uint16_t m_orientation = 0;
    PixelSize m_frameSize;  // of the working source before an embedded image replaces it
    PixelSize m_current;
    bool m_containerLevel = false;
};

}  // namespace

PixelSize ComputeOutputSize(PixelSize current, PixelSize requested, DecodeImageDimensionsMode mode) noexcept {
    if (!requested.width && !requested.height) return current;
    const double w = current.width, h = current.height;
    if (mode == DecodeImageDimensionsMode::FitWithin) {
        const double sx = requested.width && current.width > requested.width ? requested.width / w : 1.0;
        const double sy = requested.height && current.height > requested.height ? requested.height / h : 1.0;
        const double s = std::min(sx, sy);
        return s < 1.0 ? PixelSize{RoundToPixels(w * s), RoundToPixels(h * s)} : current;
    }
    const double aspect = current.width && current.height ? h / w : 1.0;
    PixelSize output = requested;
    if (!output.width) output.width = RoundToPixels(requested.height / aspect);
    if (!output.height) output.height = RoundToPixels(requested.width * aspect);
    return output;
}

bool IsRotatedEmbeddedImage(PixelSize frame, PixelSize embedded) noexcept {
    return (embedded.height > embedded.width && frame.width > frame.height) ||
           (embedded.width > embedded.height && frame.height > frame.width);
}

bool CandidateCoversRequest(PixelSize frame, PixelSize candidate, PixelSize requested) noexcept {
    if (IsRotatedEmbeddedImage(frame, candidate))
        return candidate.height < frame.width && candidate.width < frame.height &&
               requested.width <= candidate.height && requested.height <= candidate.width;
    return candidate.width < frame.width && candidate.height < frame.height && requested.width <= candidate.width &&
           requested.height <= candidate.height;
}

SourceFrame SelectSourceFrame(IWICImagingFactory* factory, IWICBitmapDecoder* decoder, const GUID& containerFormat,
                              std::uint32_t index, std::uint32_t frameCount, bool clampFrameIndex, bool composeFrame) {
    SourceFrame selected;
    selected.index = clampFrameIndex && index >= frameCount ? 0 : index;
    rt::check_hresult(decoder->GetFrame(selected.index, selected.frame.put()));
    selected.source = rt::com_ptr<IWICBitmapSource>(selected.frame.get());
    if (composeFrame) {
        const auto composed =
            ImageDecodingCore::GetComposedFrame(factory, decoder, containerFormat, selected.frame.get(), selected.index,
                                                ImageDecodingCore::ComposedFrameCache{}, nullptr);
        if (composed.composedFrame) selected.source = composed.composedFrame;
    }
    return selected;
}

::Windows::Graphics::Imaging::SoftwareBitmap DecodeToSoftwareBitmap(const DecodeRequest& request) {
    return Decoding(request).Run();
}

}  // namespace OrvinellComponent::SoftwareImages
