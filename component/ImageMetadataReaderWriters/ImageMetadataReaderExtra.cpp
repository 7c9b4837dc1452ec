/*
 * Answers questions about colour profiles, pixel format, palettes, embedded image sizes and HDR.
 * The coroutines take a strong reference while still on the caller's thread, switch to the
 * background and only then touch m_internal, which opens the image on first need; whatever it
 * throws becomes the operation's failure. The helpers in the unnamed namespace turn WIC objects
 * into the component's own types. WicFactory() throws until the reader has been opened, so a frame
 * or the decoder is fetched before it is called.
 */
#include "component/ImageMetadataReaderWriters/ImageMetadataReaderExtra.h"

#include <vector>

#include "component/Core/CustomVectorViewImpl.h"
#include "component/ImageInfoReadWriteCore/WicValues.h"
#include "component/ImageMetadata/CustomByteArrayWrapper.h"
#include "component/ImageMetadata/CustomColorPalette.h"
#include "component/ImageMetadata/CustomColorProfileInfo.h"
#include "component/ImageMetadata/CustomWICPixelFormatInfo.h"
#include "platform/imaging/wicapi/IWICDdsDecoder.h"
#include "platform/runtime/async.h"
#include "platform/threading/resume_background.h"

namespace OrvinellComponent::ImageMetadataReaderWriters {
namespace {

using ImageInfoReadWriteCore::ColorContextList;
using ImageInfoReadWriteCore::OptionalRead;
using ImageMetadata::CustomColorProfileInfo;

// Null means the context has nothing to describe, while a failing WIC call throws; the list
// builder below leaves the context out in both cases.
CustomColorProfileInfo profileInfoOf(IWICColorContext* context) {
    WICColorContextType type = WICColorContextUninitialized;
    rt::check_hresult(context->GetType(&type));
    if (type == WICColorContextProfile) {
        UINT size = 0;
        // WIC's two-step protocol: a call with no buffer reports the length, and the second call
        // fills a buffer of that length. A length of 0 ends here as null, so the parser is not
        // given an empty profile.
        rt::check_hresult(context->GetProfileBytes(0, nullptr, &size));
        if (size == 0) return nullptr;
        std::vector<std::uint8_t> bytes(size);
        UINT actual = 0;
        rt::check_hresult(context->GetProfileBytes(size, bytes.data(), &actual));
        return ImageMetadata::ParseIccProfileInfo(bytes);
    }
    if (type == WICColorContextExifColorSpace) {
        UINT space = 0;
        rt::check_hresult(context->GetExifColorSpace(&space));
        // Other EXIF values have no name to give: a space of 3, for instance, falls through to the
        // null at the end, as does an uninitialized context.
        if (space == 1 || space == 2) return ImageMetadata::MakeNamedColorProfileInfo(space);
    }
    return nullptr;
}

// A missing image becomes 0 x 0, but an image that exists and fails to tell its size throws.
Windows::Graphics::Imaging::BitmapSize sizeOf(IWICBitmapSource* image) {
    if (!image) return {0, 0};
    UINT width = 0, height = 0;
    rt::check_hresult(image->GetSize(&width, &height));
    return {width, height};
}

ImageMetadata::CustomColorPalette paletteOf(IWICPalette* palette) {
    if (!palette) return nullptr;
    return ImageMetadata::MakeCustomColorPalette(ImageMetadata::ConvertWicColorsToColors(palette));
}

// The index counts the contexts as WIC lists them, not the entries of the profile info list, which
// leaves some out. With an unusable context first and an ICC profile second, the profile is index
// 1 here and entry 0 there. Two contexts allow the indexes 0 and 1; 2 throws.
ImageMetadata::CustomByteArrayWrapper bytesAt(const ColorContextList& contexts, std::uint32_t index) {
    if (index >= contexts.size()) rt::throw_hresult(E_INVALIDARG);
    return ImageMetadata::MakeCustomByteArrayWrapper(
        ImageInfoReadWriteCore::GetColorContextBytes(contexts[index].get()));
}

}  // namespace

Windows::Foundation::Collections::IVectorView<CustomColorProfileInfo> GetColorProfileInfoListFromColorProfiles(
    const ColorContextList& contexts) {
    std::vector<CustomColorProfileInfo> infos;
    for (const auto& context : contexts) {
        // A context that fails to read is skipped; running out of memory is not.
        auto info = OptionalRead([&] { return profileInfoOf(context.get()); }, CustomColorProfileInfo(nullptr));
        // Null stands both for a context that failed to read and for one that profileInfoOf had
        // nothing to say about, so the view holds no null entries.
        if (info) infos.push_back(std::move(info));
    }
    return Core::implementation::WinrtHelpersImpl::MakeCustomVectorView(std::move(infos));
}

}  // namespace OrvinellComponent::ImageMetadataReaderWriters

namespace OrvinellComponent::ImageMetadataReaderWriters::implementation {

using namespace ImageInfoReadWriteCore;

ColorContextList ImageMetadataReaderExtra::frameColorContexts(std::uint32_t frameIndex) {
    // GetFrame opens the reader if need be, which is what makes the WicFactory() call on the next
    // line valid. A frame index WIC rejects throws here.
    const auto frame = m_internal.GetFrame(frameIndex);
    return GetFrameColorContexts(m_internal.WicFactory().get(), frame.get());
}

auto ImageMetadataReaderExtra::GetContainerColorProfileInfosAsync() -> Operation<ProfileInfos> {
    const auto strong = Strong();
    co_await rt::resume_background();
    co_return GetColorProfileInfoListFromColorProfiles(m_internal.GetContainerColorProfiles());
}

auto ImageMetadataReaderExtra::GetFrameColorProfileInfosAsync(std::uint32_t frameIndex) -> Operation<ProfileInfos> {
    const auto strong = Strong();
    co_await rt::resume_background();
    co_return GetColorProfileInfoListFromColorProfiles(frameColorContexts(frameIndex));
}

auto ImageMetadataReaderExtra::GetFramePixelFormatInfoAsync(std::uint32_t frameIndex)
    -> Operation<ImageMetadata::CustomWICPixelFormatInfo> {
    const auto strong = Strong();
    co_await rt::resume_background();
    const auto decoder = m_internal.Decoder();
    // DDS is asked about first because its block format belongs to the whole file. This path
    // returns before GetFrame, so frameIndex is not checked for a DDS image.
    if (const auto dds = decoder.try_as<IWICDdsDecoder>()) {
        WICDdsParameters parameters{};
        rt::check_hresult(dds->GetParameters(&parameters));
        co_return ImageMetadata::MakeCustomWICPixelFormatInfoFromDdsParameters(parameters);
    }
    const auto frame = m_internal.GetFrame(frameIndex);
    co_return ImageMetadata::MakeCustomWICPixelFormatInfoFromWicFormat(m_internal.WicFactory().get(),
                                                                       GetPixelFormat(frame.get()));
}

auto ImageMetadataReaderExtra::GetContainerColorPaletteAsync() -> Operation<ImageMetadata::CustomColorPalette> {
    const auto strong = Strong();
    co_await rt::resume_background();
    // Fetched as a separate statement on purpose: the order in which call arguments are evaluated
    // is unspecified, so inside the call below WicFactory() could run before Decoder() had opened
    // the reader, and throw.
    const auto decoder = m_internal.Decoder();
    co_return paletteOf(GetContainerColorPalette(m_internal.WicFactory().get(), decoder.get()).get());
}

auto ImageMetadataReaderExtra::GetFrameColorPaletteAsync(std::uint32_t frameIndex)
    -> Operation<ImageMetadata::CustomColorPalette> {
    const auto strong = Strong();
    co_await rt::resume_background();
    const auto frame = m_internal.GetFrame(frameIndex);
    const GUID container = m_internal.GetContainerFormat();
    // The temporary palette pointer lives until the end of the full expression, so the raw pointer
    // from get() stays valid throughout paletteOf.
    co_return paletteOf(GetFrameColorPalette(m_internal.WicFactory().get(), container, frame.get()).get());
}

auto ImageMetadataReaderExtra::GetPreviewSizeAsync() -> Operation<Size> {
    const auto strong = Strong();
    co_await rt::resume_background();
    co_return sizeOf(m_internal.GetContainerPreviewImage().get());
}

auto ImageMetadataReaderExtra::GetContainerThumbnailSizeAsync() -> Operation<Size> {
    const auto strong = Strong();
    co_await rt::resume_background();
    co_return sizeOf(m_internal.GetContainerThumbnailImage().get());
}

auto ImageMetadataReaderExtra::GetFrameThumbnailSizeAsync(std::uint32_t frameIndex) -> Operation<Size> {
    const auto strong = Strong();
    co_await rt::resume_background();
    // Only a missing thumbnail gives 0 x 0. A frame that cannot be opened throws inside
    // GetFrameThumbnailImage and fails the operation.
    co_return sizeOf(m_internal.GetFrameThumbnailImage(frameIndex).get());
}

auto ImageMetadataReaderExtra::GetContainerColorProfileAtIndexBytesAsync(std::uint32_t index)
    -> Operation<ImageMetadata::CustomByteArrayWrapper> {
    const auto strong = Strong();
    co_await rt::resume_background();
    co_return bytesAt(m_internal.GetContainerColorProfiles(), index);
}

auto ImageMetadataReaderExtra::GetFrameColorProfileAtIndexBytesAsync(std::uint32_t index, std::uint32_t frameIndex)
    -> Operation<ImageMetadata::CustomByteArrayWrapper> {
    const auto strong = Strong();
    co_await rt::resume_background();
    // The frame is resolved first, so with both indexes wrong the caller sees the frame's error,
    // not the E_INVALIDARG of bytesAt.
    co_return bytesAt(frameColorContexts(frameIndex), index);
}

auto ImageMetadataReaderExtra::IsFrameHdrAsync(std::uint32_t frameIndex, bool treatFixedPointAsHdr,
                                               bool treatFloatingPointAsHdr) -> Operation<bool> {
    const auto strong = Strong();
    co_await rt::resume_background();
    // Opens the reader as well, so the factory is there for the HDR test on the next line.
    const auto frame = m_internal.GetFrame(frameIndex);
    co_return IsFrameHdr(m_internal.WicFactory().get(), frame.get(), treatFixedPointAsHdr, treatFloatingPointAsHdr);
}

}  // namespace OrvinellComponent::ImageMetadataReaderWriters::implementation
