#include "component/ImageMetadata/CommonImageMetadata.h"

#include "component/ImageInfoReadWriteCore/ImageReaderHelper.h"
#include "component/ImageInfoReadWriteCore/WicValues.h"
#include "platform/runtime/async.h"
#include "platform/storage/StreamInterop.h"
#include "platform/threading/resume_background.h"

namespace OrvinellComponent::ImageMetadata::implementation {

using namespace ImageInfoReadWriteCore;

::Windows::Foundation::IAsyncOperation<::OrvinellComponent::ImageMetadata::CommonImageMetadata>
CommonImageMetadata::LoadFromImageStreamAsync(::Windows::Storage::Streams::IRandomAccessStream stream,
                                              std::uint32_t frameIndex, bool useContainerDimensions, bool readDpi) {
    co_await rt::resume_background();
    rt::com_ptr<IStream> comStream;
    rt::check_hresult(CreateStreamOverRandomAccessStream(stream.abi(), IStream::iid, comStream.put_void()));
    rt::com_ptr<IWICImagingFactory> factory;
    rt::check_hresult(CoCreateInstance(CLSID_WICImagingFactory2, nullptr, CLSCTX_INPROC_SERVER, IWICImagingFactory::iid,
                                       factory.put_void()));
    rt::com_ptr<IWICBitmapDecoder> decoder;
    rt::check_hresult(
        factory->CreateDecoderFromStream(comStream.get(), nullptr, WICDecodeMetadataCacheOnDemand, decoder.put()));
    rt::com_ptr<IWICBitmapFrameDecode> frame;
    rt::check_hresult(decoder->GetFrame(frameIndex, frame.put()));
    rt::check_pointer(frame.get());

    const std::uint32_t orientation = ReadFrameOrientationMetadata(frame.get());
    UINT width = 0, height = 0;
    rt::check_hresult(frame->GetSize(&width, &height));
    if (useContainerDimensions) {
        const Dimensions screen = OptionalRead(
            [&] { return GetContainerDimensions(decoder.get(), GetDecoderContainerFormat(decoder.get())); },
            Dimensions{});
        if (screen.width != 0 && screen.height != 0) {
            width = screen.width;
            height = screen.height;
        }
    }
    double dpiX = 0, dpiY = 0;
    if (readDpi) {
        const HRESULT hr = frame->GetResolution(&dpiX, &dpiY);
        if (hr == E_OUTOFMEMORY) rt::throw_hresult(hr);
        if (hr < 0) dpiX = dpiY = 96.0;
    }

    ::OrvinellComponent::ImageMetadata::CommonImageMetadata result = rt::make<CommonImageMetadata>();
    result.Orientation(orientation);
    result.Width(width);
    result.Height(height);
    result.DpiX(dpiX);
    result.DpiY(dpiY);
    co_return result;
}

}  // namespace OrvinellComponent::ImageMetadata::implementation
