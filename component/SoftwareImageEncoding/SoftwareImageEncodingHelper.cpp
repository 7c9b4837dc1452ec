#include "component/SoftwareImageEncoding/SoftwareImageEncodingHelper.h"

#include <cmath>
#include <utility>
#include <vector>

#include "component/ImageEncodingCore/OutputContainer.h"
#include "component/ImageInfoReadWriteCore/ImageReaderHelper.h"
#include "component/ImageProcessingCore/ImageProcessingCoreHelper.h"
#include "component/SoftwareImageProcessingCore/WicInterpolation.h"
#include "component/SoftwareImages/SoftwareImageDecoding.h"
#include "platform/imaging/wicapi/IWICBitmapEncoder.h"
#include "platform/imaging/wicapi/IWICBitmapScaler.h"
#include "platform/runtime/async.h"
#include "platform/runtime/combaseapi.h"
#include "platform/storage/StreamInterop.h"
#include "platform/threading/resume_background.h"

namespace OrvinellComponent::SoftwareImageEncoding::implementation {
namespace {

using ImageEncodingCore::CustomWICOutputFormat;
using SoftwareImageProcessingCore::CustomWICColorManagementMode;
using SoftwareImages::PixelSize;
using ::Windows::Foundation::IAsyncAction;
using Stream = SoftwareImageEncodingHelper::Stream;

struct TranscodeRequest {
    Stream input{nullptr};
    Stream output{nullptr};
    std::uint32_t frameIndex = 0;
    bool composeFrame = false;
    bool clampFrameIndex = false;
    CustomWICOutputFormat outputFormat{};
    PixelSize size;  // in display orientation
    bool sizeRefersToFrame = false;
    SoftwareImageProcessingCore::CustomWICInterpolationMode interpolationMode{};
    std::vector<std::uint8_t> targetColorProfile;
    ImageInfoReadWriteCore::CustomExifColorSpace exifColorSpace{};
    CustomWICColorManagementMode colorManagementMode{};
    bool includeColorProfile = false;
    bool useEmbeddedThumbnail = false;
};

PixelSize SizeOf(IWICBitmapSource* source) {
    PixelSize size;
    rt::check_hresult(source->GetSize(&size.width, &size.height));
    return size;
}

// value x numerator / denominator to the nearest pixel.
std::uint32_t Rescaled(std::uint32_t value, std::uint32_t numerator, std::uint32_t denominator) noexcept {
    const double scaled = std::round(double(value) * numerator / denominator);
    return scaled >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(scaled);
}

// What both operations open: the imaging factory, a decoder over the input and an encoder of
// container over the output.
class Session {
public:
    Session(const Stream& input, const Stream& output) {
        rt::com_ptr<IStream> in;
        rt::check_hresult(CreateStreamOverRandomAccessStream(input.abi(), IStream::iid, in.put_void()));
        rt::check_hresult(CoCreateInstance(CLSID_WICImagingFactory2, nullptr, CLSCTX_INPROC_SERVER,
                                           IWICImagingFactory::iid, m_factory.put_void()));
        rt::check_hresult(
            m_factory->CreateDecoderFromStream(in.get(), nullptr, WICDecodeMetadataCacheOnDemand, m_decoder.put()));
        rt::check_hresult(CreateStreamOverRandomAccessStream(output.abi(), IStream::iid, m_output.put_void()));
    }

    IWICImagingFactory* factory() const noexcept { return m_factory.get(); }
    IWICBitmapDecoder* decoder() const noexcept { return m_decoder.get(); }

    void CreateEncoder(const GUID& container) {
        rt::check_hresult(m_factory->CreateEncoder(container, nullptr, m_encoder.put()));
        rt::check_hresult(m_encoder->Initialize(m_output.get(), WICBitmapEncoderNoCache));
    }

    // One frame of source, with its orientation (0 for none) and colour context (or none) when the
    // encoder takes them, then both commits.
    void Write(IWICBitmapSource* source, std::uint16_t orientation, IWICColorContext* context) {
        rt::com_ptr<IWICBitmapFrameEncode> frame;
        rt::check_hresult(m_encoder->CreateNewFrame(frame.put(), nullptr));
        rt::check_hresult(frame->Initialize(nullptr));
        if (orientation != 0) {
            rt::com_ptr<IWICMetadataQueryWriter> writer;
            if (rt::succeeded(frame->GetMetadataQueryWriter(writer.put()))) {
                PROPVARIANT value{};
                value.vt = VT_UI2;
                value.uiVal = orientation;
                (void)writer->SetMetadataByName(u"System.Photo.Orientation", &value);
            }
        }
        if (context) {
            IWICColorContext* contexts[] = {context};
            (void)frame->SetColorContexts(1, contexts);
        }
        rt::check_hresult(frame->WriteSource(source, nullptr));
        rt::check_hresult(frame->Commit());
        rt::check_hresult(m_encoder->Commit());
    }

private:
    rt::com_ptr<IWICImagingFactory> m_factory;
    rt::com_ptr<IWICBitmapDecoder> m_decoder;
    rt::com_ptr<IStream> m_output;
    rt::com_ptr<IWICBitmapEncoder> m_encoder;
};

// A colour context that a failing lookup leaves out.
template <typename Lookup>
rt::com_ptr<IWICColorContext> OptionalContext(Lookup lookup) {
    try {
        return lookup();
    } catch (const rt::hresult_error&) {
        return nullptr;
    }
}

rt::com_ptr<IWICBitmapSource> TryEmbedded(IWICBitmapDecoder* decoder,
                                          HRESULT (IWICBitmapDecoder::*get)(IWICBitmapSource**)) {
    rt::com_ptr<IWICBitmapSource> image;
    if (rt::failed((decoder->*get)(image.put()))) return nullptr;
    return image;
}

class Transcoding {
public:
    explicit Transcoding(const TranscodeRequest& request)
        : m_request(request), m_session(request.input, request.output) {}

    void Run() {
        const GUID container = ImageInfoReadWriteCore::GetDecoderContainerFormat(m_session.decoder());
        m_session.CreateEncoder(ImageEncodingCore::OutputContainerOf(m_request.outputFormat, container));
        SelectFrame(container);
        if (m_request.size.width || m_request.size.height) Scale();
        ManageColors();
        rt::com_ptr<IWICColorContext> context;
        if (m_request.includeColorProfile)
            context = OptionalContext([&] {
                return ImageInfoReadWriteCore::GetFramePrimaryColorContext(m_session.factory(), m_frame.get());
            });
        m_session.Write(m_source.get(), m_orientation, context.get());
    }

private:
    void SelectFrame(const GUID& container) {
        std::uint32_t count = 0;
        rt::check_hresult(m_session.decoder()->GetFrameCount(&count));
        SoftwareImages::SourceFrame selected =
            SoftwareImages::SelectSourceFrame(m_session.factory(), m_session.decoder(), container, m_request.frameIndex,
                                              count, m_request.clampFrameIndex, m_request.composeFrame);
        m_index = selected.index;
        m_frame = std::move(selected.frame);
        m_source = std::move(selected.source);
        m_orientation = ImageInfoReadWriteCore::ReadFrameOrientationMetadata(m_frame.get());
    }

    void Scale() {
        const bool turned = m_orientation >= 5 && m_orientation <= 8;
        PixelSize target = turned ? PixelSize{m_request.size.height, m_request.size.width} : m_request.size;
        PixelSize source = SizeOf(m_source.get());
        if (m_request.sizeRefersToFrame && m_request.composeFrame) {
            const PixelSize own = SizeOf(m_frame.get());
            if (target.width && own.width && own.width != source.width)
                target.width = Rescaled(target.width, source.width, own.width);
            if (target.height && own.height && own.height != source.height)
                target.height = Rescaled(target.height, source.height, own.height);
        }
        if (m_request.useEmbeddedThumbnail && (target.width < source.width || target.height < source.height))
            TakeThumbnail(target, source);
        target = SoftwareImages::ComputeOutputSize(source, target, SoftwareImages::DecodeImageDimensionsMode::Exact);
        if (target == source) return;
        rt::com_ptr<IWICBitmapScaler> scaler;
        rt::check_hresult(m_session.factory()->CreateBitmapScaler(scaler.put()));
        rt::check_hresult(
            scaler->Initialize(m_source.get(), target.width, target.height,
                               SoftwareImageProcessingCore::ToWicInterpolationMode(m_request.interpolationMode)));
        m_source = rt::com_ptr<IWICBitmapSource>(scaler.get());
    }

    // An embedded image at least as large as the target and smaller than the source becomes the
    // source; one stored upright turns the target and clears the orientation.
    void TakeThumbnail(PixelSize& target, PixelSize& source) {
        rt::com_ptr<IWICBitmapSource> thumbnail;
        if (m_index == 0) {
            thumbnail = TryEmbedded(m_session.decoder(), &IWICBitmapDecoder::GetPreview);
            if (!thumbnail) thumbnail = TryEmbedded(m_session.decoder(), &IWICBitmapDecoder::GetThumbnail);
        }
        if (!thumbnail && rt::failed(m_frame->GetThumbnail(thumbnail.put()))) thumbnail = nullptr;
        if (!thumbnail) return;
        PixelSize size;
        if (rt::failed(thumbnail->GetSize(&size.width, &size.height))) return;
        if (!SoftwareImages::CandidateCoversRequest(source, size, target)) return;
        if (SoftwareImages::IsRotatedEmbeddedImage(source, size)) {
            m_orientation = 1;
            target = {target.height, target.width};
        }
        m_source = std::move(thumbnail);
        source = size;
    }

    void ManageColors() {
        if (m_request.colorManagementMode == CustomWICColorManagementMode::None) return;
        m_source = ImageProcessingCore::ApplyColorTransformOrConvertFirst(
            m_session.factory(), false, nullptr, m_frame.get(), m_source.get(), m_request.targetColorProfile,
            m_request.exifColorSpace,
            m_request.colorManagementMode == CustomWICColorManagementMode::EmbeddedProfileOnly);
    }

    const TranscodeRequest& m_request;
    Session m_session;
    rt::com_ptr<IWICBitmapFrameDecode> m_frame;
    rt::com_ptr<IWICBitmapSource> m_source;
    std::uint32_t m_index = 0;
    std::uint16_t m_orientation = 0;
};

IAsyncAction TranscodeOnPool(TranscodeRequest request) {
    co_await rt::resume_background();
    Transcoding(request).Run();
}

IAsyncAction SaveThumbnailOnPool(Stream input, Stream output, std::uint32_t frameIndex,
                                 CustomEmbeddedThumbnailType type) {
    co_await rt::resume_background();
    Session session(input, output);
    session.CreateEncoder(GUID_ContainerFormatJpeg);
    const bool containerLevel = static_cast<std::uint32_t>(type) <= 1;
    rt::com_ptr<IWICBitmapFrameDecode> frame;
    rt::check_hresult(session.decoder()->GetFrame(containerLevel ? 0 : frameIndex, frame.put()));
    const std::uint16_t orientation = ImageInfoReadWriteCore::ReadFrameOrientationMetadata(frame.get());
    const PixelSize frameSize = SizeOf(frame.get());
    rt::com_ptr<IWICBitmapSource> image;
    if (type == CustomEmbeddedThumbnailType::ContainerPreview)
        rt::check_hresult(session.decoder()->GetPreview(image.put()));
    else if (type == CustomEmbeddedThumbnailType::ContainerThumbnail)
        rt::check_hresult(session.decoder()->GetThumbnail(image.put()));
    else
        rt::check_hresult(frame->GetThumbnail(image.put()));
    const bool upright = SoftwareImages::IsRotatedEmbeddedImage(frameSize, SizeOf(image.get()));
    rt::com_ptr<IWICColorContext> context;
    if (containerLevel)
        context = OptionalContext([&] {
            return ImageInfoReadWriteCore::GetContainerPrimaryColorContext(session.factory(), session.decoder());
        });
    if (!context)
        context = OptionalContext(
            [&] { return ImageInfoReadWriteCore::GetFramePrimaryColorContext(session.factory(), frame.get()); });
    session.Write(image.get(), upright ? std::uint16_t{1} : orientation, context.get());
}

}  // namespace

IAsyncAction SoftwareImageEncodingHelper::TranscodeImageAsync(
    const Stream& input, const Stream& output, std::uint32_t frameIndex, bool composeFrame, bool clampFrameIndex,
    OutputFormat outputFormat, std::uint32_t width, std::uint32_t height, bool sizeRefersToFrame,
    InterpolationMode interpolationMode, rt::array_view<std::uint8_t> targetColorProfile, ExifColorSpace exifColorSpace,
    ColorManagementMode colorManagementMode, bool includeColorProfile, bool useEmbeddedThumbnail) {
    return TranscodeOnPool(
        TranscodeRequest{input, output, frameIndex, composeFrame, clampFrameIndex, outputFormat,
                         PixelSize{width, height}, sizeRefersToFrame, interpolationMode,
                         std::vector<std::uint8_t>(targetColorProfile.begin(), targetColorProfile.end()),
                         exifColorSpace, colorManagementMode, includeColorProfile, useEmbeddedThumbnail});
}

IAsyncAction SoftwareImageEncodingHelper::SaveEmbeddedThumbnailToStreamAsync(
    const Stream& input, const Stream& output, std::uint32_t frameIndex, CustomEmbeddedThumbnailType thumbnailType) {
    return SaveThumbnailOnPool(input, output, frameIndex, thumbnailType);
}

}  // namespace OrvinellComponent::SoftwareImageEncoding::implementation
