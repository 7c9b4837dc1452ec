// The decoding core behind every CustomCanvasVirtualBitmap: profile, HDR10 and CMYK handling, the
// pixel format within the options and the device, the conversion in WIC, the frame delay, the
// choice between a CanvasBitmap and a virtual bitmap, and the orientation.
#include <algorithm>

#include "component/ImageDecodingCore/ImageDecodingCoreDirectXHelper.h"
#include "component/ImageDecodingCore/ImageDecodingCorePixelFormatHelper.h"
#include "component/ImageInfoReadWriteCore/ImageMultiFrameReaderHelper.h"
#include "component/ImageInfoReadWriteCore/ImageReaderHelper.h"
#include "component/ImageInfoReadWriteCore/WicValues.h"
#include "component/Images/CustomCanvasVirtualBitmap.h"
#include "component/Images/CustomCanvasVirtualBitmapBytePath.h"
#include "component/Images/CustomCanvasVirtualBitmapHdr10.h"
#include "component/Images/CustomCanvasVirtualBitmapOrientation.h"
#include "platform/graphics/Transform2DEffect.h"
#include "platform/graphics/ValueReference.h"
#include "platform/imaging/PixelFormats.h"
#include "platform/imaging/wic/IWICColorTransform.h"
#include "platform/imaging/wic/IWICDdsDecoder.h"
#include "platform/imaging/wic/IWICFormatConverter.h"

namespace OrvinellComponent::Images::implementation {

namespace {

namespace Dxgi = ImageDecodingCore::DxgiFormat;
namespace Reader = ImageInfoReadWriteCore;
using ::Microsoft::Graphics::Canvas::CanvasAlphaMode;
using ::Microsoft::Graphics::Canvas::Effects::ColorManagementExtendedProfile;
using ::Microsoft::Graphics::Canvas::Effects::Transform2DEffect;
using ::Windows::Graphics::DirectX::DirectXColorSpace;
using Win2DCore::implementation::DeviceWrapper;

// Null when the decoder is not a DDS one or its format is not block-compressed; a DDS decoder that
// cannot describe its texture fails the load.
ImageMetadata::CustomWICPixelFormatInfo DdsFactsOf(IWICBitmapDecoder* decoder) {
    // try_as gives null for a decoder without the DDS interface, so other containers leave here
    // without an error.
    const auto dds = decoder ? rt::com_ptr<IWICBitmapDecoder>(decoder).try_as<IWICDdsDecoder>() : nullptr;
    if (!dds) return nullptr;
    WICDdsParameters parameters{};
    rt::check_hresult(dds->GetParameters(&parameters));
    return ImageMetadata::MakeCustomWICPixelFormatInfoFromDdsParameters(parameters);
}

// Picks the WIC format whose memory layout matches the chosen DXGI format. An HDR10 source keeps
// its own format for R10G10B10A2, which makes target and source equal, so the caller skips the
// conversion. The 16-bit and float targets are premultiplied, as is the 32-bit BGRA one that
// serves every DXGI format not listed.
WICPixelFormatGUID DecodeTargetOf(std::int32_t dxgiFormat, const WICPixelFormatGUID& sourceFormat) {
    switch (dxgiFormat) {
    case Dxgi::R10G10B10A2UNorm:
        return sourceFormat == GUID_WICPixelFormat32bppR10G10B10A2HDR10 ? sourceFormat : GUID_WICPixelFormat32bppR10G10B10A2;
    case Dxgi::R16G16B16A16UNorm: return GUID_WICPixelFormat64bppPRGBA;
    case Dxgi::R16G16B16A16Float: return GUID_WICPixelFormat64bppPRGBAHalf;
    case Dxgi::R32G32B32A32Float: return GUID_WICPixelFormat128bppPRGBAFloat;
    default: return GUID_WICPixelFormat32bppPBGRA;
    }
}

// The fallback is a null of whatever type the block returns; decltype only names that type and
// does not run the block. Callers test the result for null and go on without the value.
template <typename F>
auto Optional(F&& block) -> decltype(block()) {
    return Reader::OptionalRead(std::forward<F>(block), decltype(block()){nullptr});
}

// Converts colours and pixel format in one step. The destination profile is the one WIC registers
// for the target format, so the caller supplies only the source's context. A failing step throws;
// the caller wraps the call in Optional and falls back to Converted.
rt::com_ptr<IWICBitmapSource> ColorTransformed(IWICImagingFactory* factory, IWICBitmapSource* source,
                                               IWICColorContext* sourceContext, const WICPixelFormatGUID& target) {
    auto info = Reader::GetPixelFormatInfo(factory, target);
    rt::com_ptr<IWICColorContext> targetContext;
    rt::check_hresult(info->GetColorContext(targetContext.put()));
    rt::com_ptr<IWICColorTransform> transform;
    rt::check_hresult(factory->CreateColorTransformer(transform.put()));
    rt::check_hresult(transform->Initialize(source, sourceContext, targetContext.get(), target));
    return transform;
}

// Changes the pixel format without using an embedded profile. No palette is passed because no
// target from DecodeTargetOf is indexed. The converter pulls from its source when pixels are
// requested, so no image is copied here.
rt::com_ptr<IWICBitmapSource> Converted(IWICImagingFactory* factory, IWICBitmapSource* source, const WICPixelFormatGUID& target) {
    rt::com_ptr<IWICFormatConverter> converter;
    rt::check_hresult(factory->CreateFormatConverter(converter.put()));
    rt::check_hresult(converter->Initialize(source, target, WICBitmapDitherTypeNone, nullptr, 0.0, WICBitmapPaletteTypeCustom));
    return converter;
}

// The locked pixels of an in-memory copy, as tight rows when they fit the image.
bool CopyLockedPixels(IWICImagingFactory* factory, IWICBitmapSource* source, std::uint32_t bpp, std::uint32_t width,
                      std::uint32_t height, std::vector<std::uint8_t>& tight) {
    rt::com_ptr<IWICBitmap> memory;
    // A source that already is an IWICBitmap is locked directly; another one is first copied into
    // memory.
    if (rt::failed(source->QueryInterface(IWICBitmap::iid, memory.put_void())))
        rt::check_hresult(factory->CreateBitmapFromSource(source, WICBitmapCacheOnDemand, memory.put()));
    rt::com_ptr<IWICBitmapLock> lock;
    rt::check_hresult(memory->Lock(nullptr, WICBitmapLockRead, lock.put()));
    UINT stride = 0, size = 0;
    // The pointer is valid only while lock is held, so the rows are copied out before the function
    // returns.
    WICInProcPointer data = nullptr;
    rt::check_hresult(lock->GetStride(&stride));
    rt::check_hresult(lock->GetDataPointer(&size, &data));
    const auto layout = TightLayout(bpp, width, height);
    if (!layout || !data || !LockedPixelsHoldImage(bpp, width, height, stride, size)) return false;
    tight.resize(layout->size);
    // A locked row may end in padding, so rows are copied one at a time. For 3 pixels of 4 bytes
    // with a locked stride of 16, row 1 is read from byte 16 and written to byte 12.
    for (std::uint32_t y = 0; y < height; ++y)
        std::copy_n(data + std::size_t{stride} * y, layout->stride, tight.data() + std::size_t{layout->stride} * y);
    return true;
}

// The byte paths: the caller's bitmap refilled, or a bitmap from the caller's buffer. Null when
// neither applies, so that the caller falls back.
CanvasBitmap BitmapFromBytes(DeviceWrapper& device, IWICImagingFactory* factory, IWICBitmapSource* source, bool isInMemory,
                             std::uint32_t width, std::uint32_t height, const ImageDecodingCore::ScratchBuffer& buffer,
                             const CanvasBitmap& reuse) {
    const auto sourceFormat = Reader::GetPixelFormat(source);
    std::uint32_t targetWidth = width, targetHeight = height;
    std::int32_t dxgiFormat = ImageDecodingCore::WicPixelFormatToDxgiFormat(sourceFormat);
    bool premultiplied = true;
    // With a bitmap to refill, its own size, format and alpha mode replace the assumed ones, so
    // the test below compares the decoded image with what the bitmap really holds.
    if (reuse) {
        const auto size = reuse.SizeInPixels();
        targetWidth = size.Width, targetHeight = size.Height;
        dxgiFormat = static_cast<std::int32_t>(reuse.Format());
        premultiplied = reuse.AlphaMode() == CanvasAlphaMode::Premultiplied;
    }
    const std::uint32_t bpp = BytePathBytesPerPixel(sourceFormat, dxgiFormat);
    // A reusable bitmap is refilled only when it has the image's size, format and alpha mode.
    if (bpp == 0 || !premultiplied || targetWidth != width || targetHeight != height) return nullptr;
    if (buffer && !isInMemory) {
        const auto layout = TightLayout(bpp, width, height);
        if (!layout) return nullptr;
        // The buffer only grows. It may therefore be longer than this image, and the calls below
        // are given layout->size bytes rather than the whole buffer.
        if (buffer->size() < layout->size) buffer->resize(layout->size);
        rt::check_hresult(source->CopyPixels(nullptr, layout->stride, layout->size, buffer->data()));
        const std::span<const std::uint8_t> bytes(buffer->data(), layout->size);
        if (!reuse) return ImageDecodingCore::CreateCanvasBitmapFromBytes(device, bytes, layout->stride, width, height, dxgiFormat);
        reuse.SetPixelBytes(rt::array_view<std::uint8_t>(buffer->data(), buffer->data() + layout->size));
        return reuse;
    }
    // An in-memory source, or a call without a buffer, gets here. Only a refill is possible then,
    // through a temporary tight copy of the locked pixels.
    if (!reuse) return nullptr;
    std::vector<std::uint8_t> tight;
    if (!CopyLockedPixels(factory, source, bpp, width, height, tight)) return nullptr;
    reuse.SetPixelBytes(tight);
    return reuse;
}

// Wraps the bitmap in an effect that turns or mirrors it when drawn; the pixels stay as decoded.
// The matrix is built from Size(), which is in device-independent units, whereas the caller works
// out the dimensions from SizeInPixels(). swap tells the caller to exchange width and height.
ICanvasImage OrientationWrapper(DeviceWrapper& device, const CanvasBitmap& bitmap, std::uint16_t orientation,
                                std::int32_t dxgiFormat, bool& swap) {
    const auto size = bitmap.Size();
    const auto transform = MakeOrientationTransform(orientation, size.Width, size.Height);
    swap = transform.swapsDimensions;
    Transform2DEffect effect;
    effect.Source(bitmap);
    effect.InterpolationMode(::Microsoft::Graphics::Canvas::CanvasImageInterpolation::Linear);
    effect.TransformMatrix(transform.matrix);
    effect.BufferPrecision(graphics::ToReference(std::optional(static_cast<::Microsoft::Graphics::Canvas::CanvasBufferPrecision>(
        ImageDecodingCore::ChooseBufferPrecisionForDxgiFormat(device, dxgiFormat)))));
    return effect;
}

}  // namespace

// Turns one WIC source into a finished bitmap object. The profile is read first because a CMYK
// conversion may need it, then the pixel format is settled, the source converted, and the result
// placed in a CanvasBitmap or a virtual bitmap. Decoder and frame may be null: without a frame
// there is no orientation unless overridden, no embedded profile and no frame delay.
Images::CustomCanvasVirtualBitmap CustomCanvasVirtualBitmap::LoadFromBitmapSource(
    const Win2DCore::DeviceWrapper& deviceWrapper, IWICImagingFactory* factory, IWICBitmapDecoder* decoder,
    IWICBitmapFrameDecode* frame, IWICBitmapSource* source, const Images::CustomCanvasVirtualBitmapLoadOptions& options,
    bool includeAnimationInfo, const ImageDecodingCore::ScratchBuffer& pixelBuffer, const CanvasBitmap& reuse,
    bool forceCanvasBitmap, std::uint16_t orientationOverride, bool isPreview) {
    if (!deviceWrapper || !factory || !source || !options) rt::throw_hresult(E_INVALIDARG);
    auto& device = DeviceWrapper::From(deviceWrapper);
    CustomCanvasVirtualBitmapFields fields;
    fields.device = deviceWrapper;
    fields.isPreview = isPreview;

    auto pixelFormatInfo = DdsFactsOf(decoder);
    // An override of 0 means none was given, so the frame's own metadata decides.
    const std::uint16_t orientation =
        orientationOverride != 0 ? orientationOverride : (frame ? Reader::ReadFrameOrientationMetadata(frame) : 0);
    const WICPixelFormatGUID sourceFormat = Reader::GetPixelFormat(source);
    const bool isCmyk = Reader::IsCmykPixelFormat(sourceFormat);
    // DDS facts take precedence, since the WIC format describes the pixels the decoder delivers
    // and not the block compression in the file.
    if (!pixelFormatInfo) pixelFormatInfo = ImageMetadata::MakeCustomWICPixelFormatInfoFromWicFormat(factory, sourceFormat);
    fields.originalPixelFormatInfo = pixelFormatInfo;

    Images::CustomColorProfile profile{nullptr};
    rt::com_ptr<IWICColorContext> context;
    const auto applyOption = options.ApplyColorProfileOption();
    // This branch leaves context null, so no embedded profile can be applied to the pixels further
    // down.
    if (sourceFormat == GUID_WICPixelFormat32bppR10G10B10A2HDR10 && device.GetIsExtendedColorProfileSupported()) {
        profile = CreateCustomColorProfile(ColorManagementProfile::CreateExtended(
                                               ColorManagementExtendedProfile{DirectXColorSpace::RgbFullG2084NoneP2020}),
                                           CustomExifColorSpace::Unknown, false);
        fields.isExplicitHdr = true;
        fields.sdrLuminance = 203.0f;
        fields.hdrReferenceLuminance = 80.0f;
    } else if (frame) {
        context = Reader::GetFramePrimaryColorContext(factory, frame);
        // To apply a CMYK profile its colour space must be known. The profile is therefore created
        // with its info even when the options ask for neither; the end of the method removes what
        // was not asked for.
        const bool needCmykProfile = context && isCmyk && applyOption == CustomApplyColorProfileOption::CmykWithCmykProfile;
        if (context && (options.IncludeColorProfile() || needCmykProfile)) {
            profile = Optional([&] {
                return CreateCustomColorProfileFromWicColorContext(device, context.get(), isCmyk,
                                                                   options.IncludeColorProfileInfo() || needCmykProfile);
            });
        }
    }

    const std::uint32_t budget = options.PreferredMaxBitsPerPixel();
    // The probe asks what would be chosen with high precision allowed and at least 128 bits per
    // pixel. With a budget of 32 it is given 128, so a different choice for the real options shows
    // that they held the format back.
    const std::int32_t probe = ImageDecodingCore::ChooseDxgiFormatForWicPixelFormat(factory, sourceFormat, true, std::max(budget, 128u));
    const std::int32_t chosen =
        ImageDecodingCore::ChooseDxgiFormatForWicPixelFormat(factory, sourceFormat, options.AllowHighPrecisionPixelFormat(), budget);
    fields.wasPixelFormatLimitedByLoadOptions = chosen != probe;
    // A format the device lacks falls back to 8-bit BGRA. That is a limit of the device and is not
    // counted in the flag set above.
    const std::int32_t dxgiFormat = device.GetIsPixelFormatSupported(chosen) ? chosen : Dxgi::B8G8R8A8UNorm;
    const WICPixelFormatGUID target = DecodeTargetOf(dxgiFormat, sourceFormat);

    rt::com_ptr<IWICBitmapSource> decoded(source);
    if (target != sourceFormat || isCmyk) {
        decoded = nullptr;
        const auto info = profile ? profile.Info() : nullptr;
        // Both options apply only to CMYK sources with a colour context. CmykWithCmykProfile also
        // requires that the profile's info was read and names a CMYK space; otherwise the plain
        // conversion below is used.
        const bool applyProfile =
            context && isCmyk &&
            (applyOption == CustomApplyColorProfileOption::CmykWithColorContext ||
             (applyOption == CustomApplyColorProfileOption::CmykWithCmykProfile && info &&
              info.ColorSpaceType() == ImageMetadata::CustomColorProfileColorSpaceType::Cmyk));
        if (applyProfile) decoded = Optional([&] { return ColorTransformed(factory, source, context.get(), target); });
        // Set before the fallback, while a non-null decoded can only have come from the colour
        // transform.
        fields.hasAppliedColorProfile = decoded != nullptr;
        // The HDR10 profile stays unapplied, so the narrowed pixels stay PQ codes.
        if (!decoded) decoded = Converted(factory, fields.isExplicitHdr ? Hdr10AsCodeValues(source).get() : source, target);
    }
    if (!decoded) rt::throw_hresult(E_NOTIMPL, u"Image format not supported.");

    if (includeAnimationInfo && frame && decoder) {
        fields.animationInfo = Optional([&] {
            const auto raw = Reader::GetCustomFrameAnimationInfoRaw(Reader::GetDecoderContainerFormat(decoder), frame);
            // A missing delay is stored as 0 with the flag false, which keeps it apart from a
            // delay that is present and 0.
            return rt::make<CustomFrameAnimationInfo>(raw.IsDelayPresent, raw.IsDelayPresent ? raw.Delay : 0u);
        });
    }

    CanvasBitmap bitmap{nullptr};
    const bool force = options.ForceCanvasBitmap() || forceCanvasBitmap;
    // Without a forced CanvasBitmap, a bitmap to refill or a non-empty buffer, this block is
    // skipped and the image becomes a virtual bitmap.
    if (force || reuse || (pixelBuffer && !pixelBuffer->empty())) {
        rt::com_ptr<IWICBitmap> inMemory;
        const bool isInMemory = rt::succeeded(decoded->QueryInterface(IWICBitmap::iid, inMemory.put_void()));
        UINT width = 0, height = 0;
        rt::check_hresult(decoded->GetSize(&width, &height));
        const std::int64_t longest = std::max(width, height);
        // The device is asked for its limit only when the longer side exceeds the default one.
        const bool fits = longest <= DeviceWrapper::kDefaultMaxBitmapSize || longest <= device.GetMaxBitmapSizeForDevice();
        if (reuse || (pixelBuffer && !pixelBuffer->empty() && !isInMemory && fits))
            bitmap = BitmapFromBytes(device, factory, decoded.get(), isInMemory, width, height, pixelBuffer, reuse);
        // Tried when the byte path gave nothing. An image too large for the device stays without a
        // bitmap here even when forced, and becomes a virtual one below.
        if (!bitmap && force && fits) bitmap = ImageDecodingCore::CreateCanvasBitmapFromWicBitmapSource(device, decoded.get());
    }
    if (bitmap) {
        bool swap = false;
        // The plain bitmap is kept beside the effect that draws from it, so that Close can release
        // the two separately.
        fields.originalVirtualBitmap = bitmap;
        fields.virtualBitmap = orientation > 1 ? OrientationWrapper(device, bitmap, orientation, dxgiFormat, swap) : bitmap;
        // The bitmap keeps its unrotated size, so a 4000 x 3000 image whose orientation swaps the
        // sides is reported as 3000 x 4000.
        auto size = bitmap.SizeInPixels();
        if (swap) std::swap(size.Width, size.Height);
        fields.dimensions = size;
        fields.dpi = bitmap.Dpi();
        fields.pixelFormat = static_cast<std::int32_t>(bitmap.Format());
    } else {
        // Orientation is passed to the creation call, so no effect is needed. Both fields hold the
        // same object, which Close recognises and closes no more than once. The DPI keeps its
        // default of 96.
        auto virtualBitmap = ImageDecodingCore::CreateCanvasVirtualBitmapFromWicBitmapSource(device, decoded.get(), orientation);
        fields.originalVirtualBitmap = fields.virtualBitmap = virtualBitmap;
        fields.dimensions = virtualBitmap.SizeInPixels();
        fields.pixelFormat = dxgiFormat;
    }

    if (options.IncludeColorProfile()) {
        // Info loaded only for the CMYK check is dropped again, and without IncludeColorProfile
        // the profile is not handed out at all, even if it was applied.
        if (profile && !options.IncludeColorProfileInfo() && profile.Info()) profile.UnloadInfo();
        fields.colorProfile = profile;
    }
    return rt::make<CustomCanvasVirtualBitmap>(std::move(fields));
}

}  // namespace OrvinellComponent::Images::implementation
