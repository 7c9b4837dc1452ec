/*
 * Opens a WIC decoder over a stream and chooses which image of it a load decodes. PickSource
 * starts from the frame and, if asked, replaces it with a preview or thumbnail. Missing previews
 * are tolerated, but running out of memory is raised throughout.
 */
#include "component/Images/CustomCanvasVirtualBitmapSourcePicking.h"

#include "platform/storage/StreamInterop.h"

namespace OrvinellComponent::Images::implementation {

namespace {

// A preview or thumbnail call: a failure means there is none, unless memory ran out.
rt::com_ptr<IWICBitmapSource> Optional(HRESULT hr, rt::com_ptr<IWICBitmapSource> image, rt::error_origin origin) {
    // The caller's origin is passed on so that the error points to the failed call, not to this
    // helper.
    if (hr == E_OUTOFMEMORY) rt::throw_hresult(hr, {}, origin);
    if (rt::failed(hr)) return nullptr;
    return image;
}

rt::com_ptr<IWICBitmapSource> ContainerPreviewOrThumbnail(IWICBitmapDecoder* decoder) {
    rt::com_ptr<IWICBitmapSource> image;
    HRESULT hr = decoder->GetPreview(image.put());
    if (rt::succeeded(hr)) return image;
    if (hr == E_OUTOFMEMORY) rt::throw_hresult(hr);
    // A container with neither a preview nor a thumbnail still has the frame's thumbnail to offer.
    hr = decoder->GetThumbnail(image.put());
    return Optional(hr, std::move(image), rt::error_origin::here());
}

bool GetSize(IWICBitmapSource* source, UINT& width, UINT& height) {
    const HRESULT hr = source->GetSize(&width, &height);
    if (hr == E_OUTOFMEMORY) rt::throw_hresult(hr);
    return rt::succeeded(hr);
}

}  // namespace

OpenedDecoder OpenDecoderOverStream(const ::Windows::Storage::Streams::IRandomAccessStream& stream) {
    if (!stream) rt::throw_hresult(E_INVALIDARG);
    rt::com_ptr<IStream> comStream;
    rt::check_hresult(CreateStreamOverRandomAccessStream(stream.abi(), IStream::iid, comStream.put_void()));
    OpenedDecoder opened;
    rt::check_hresult(CoCreateInstance(CLSID_WICImagingFactory2, nullptr, CLSCTX_INPROC_SERVER, IWICImagingFactory::iid,
                                       opened.factory.put_void()));
    // Metadata is read when first needed, so the stream must stay usable after this returns.
    rt::check_hresult(opened.factory->CreateDecoderFromStream(comStream.get(), nullptr, WICDecodeMetadataCacheOnDemand,
                                                              opened.decoder.put()));
    return opened;
}

PickedSource PickSource(IWICBitmapDecoder* decoder, std::uint32_t frameIndex, CustomPreviewOption previewOption) {
    rt::check_pointer(decoder);
    PickedSource picked;
    rt::check_hresult(decoder->GetFrame(frameIndex, picked.frame.put()));
    rt::check_pointer(picked.frame.get());
    picked.source = picked.frame;
    if (previewOption == CustomPreviewOption::Frame) return picked;

    rt::com_ptr<IWICBitmapSource> image;
    // A container's preview stands for the whole file, so it is considered only for the first
    // frame; other frames have just their own thumbnail.
    if (frameIndex == 0) image = ContainerPreviewOrThumbnail(decoder);
    if (!image) {
        rt::com_ptr<IWICBitmapSource> thumbnail;
        const HRESULT hr = picked.frame->GetThumbnail(thumbnail.put());
        image = Optional(hr, std::move(thumbnail), rt::error_origin::here());
    }
    UINT frameWidth = 0, frameHeight = 0, width = 0, height = 0;
    if (image && GetSize(picked.frame.get(), frameWidth, frameHeight) && GetSize(image.get(), width, height)) {
        // A 300 by 400 preview of a 4000 by 3000 frame has already been turned upright, so
        // orientation 1 replaces the frame's. A square image on either side never counts as
        // crossed.
        const bool crossed = (width < height && frameWidth > frameHeight) || (width > height && frameWidth < frameHeight);
        if (crossed) picked.orientationOverride = 1;
        picked.source = std::move(image);
        picked.isPreview = true;
    } else if (previewOption == CustomPreviewOption::PreviewOnly) {
        // Other options fall back to the frame set above; here the null source tells the caller
        // that there is no preview.
        picked.source = nullptr;
    }
    return picked;
}

}  // namespace OrvinellComponent::Images::implementation
