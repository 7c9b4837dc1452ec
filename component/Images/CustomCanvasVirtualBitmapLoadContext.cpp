// The steps of a load: profile, HDR10 and CMYK handling, the pixel format within the options and
// the device, the conversion in WIC, the frame delay, the choice between a CanvasBitmap and a
// virtual bitmap, and the orientation.
#include "component/Images/CustomCanvasVirtualBitmapLoadContext.h"

#include <algorithm>

#include "component/ImageDecodingCore/ImageDecodingCoreDirectXHelper.h"
#include "component/ImageDecodingCore/ImageDecodingCorePixelFormatHelper.h"
#include "component/ImageInfoReadWriteCore/ImageMultiFrameReaderHelper.h"
#include "component/ImageInfoReadWriteCore/ImageReaderHelper.h"
#include "component/ImageInfoReadWriteCore/WicValues.h"
#include "component/Images/CustomCanvasVirtualBitmapBytePath.h"
#include "component/Images/CustomCanvasVirtualBitmapHdr10.h"
#include "component/Images/CustomCanvasVirtualBitmapOrientation.h"
#include "platform/graphics/Transform2DEffect.h"
#include "platform/graphics/ValueReference.h"
#include "platform/imaging/PixelFormats.h"
#include "platform/imaging/wicapi/IWICColorTransform.h"
#include "platform/imaging/wicapi/IWICDdsDecoder.h"
#include "platform/imaging/wicapi/IWICFormatConverter.h"

namespace OrvinellComponent::Images::implementation {

namespace {

using ImageDecodingCore::DirectXPixelFormat;
namespace Reader = ImageInfoReadWriteCore;
using ::Microsoft::Graphics::Canvas::CanvasAlphaMode;
using ::Microsoft::Graphics::Canvas::Effects::ColorManagementExtendedProfile;
using ::Microsoft::Graphics::Canvas::Effects::Transform2DEffect;
using Win2DCore::implementation::DeviceWrapper;
using ::Windows::Graphics::DirectX::DirectXColorSpace;

// Null when the decoder is not a DDS one or its format is not block-compressed; a DDS decoder that
// cannot describe its texture fails the load.
ImageMetadata::CustomWICPixelFormatInfo DdsFactsOf(IWICBitmapDecoder* decoder) {
    // Null here sends Source to the facts of the WIC pixel format instead.
    const auto dds = decoder ? rt::com_ptr<IWICBitmapDecoder>(decoder).try_as<IWICDdsDecoder>() : nullptr;
    if (!dds) return nullptr;
    WICDdsParameters parameters{};
    rt::check_hresult(dds->GetParameters(&parameters));
    return ImageMetadata::MakeCustomWICPixelFormatInfoFromDdsParameters(parameters);
}

// The WIC format whose pixels have the layout of the chosen GPU format, alpha premultiplied except
// in the ten-bit cases. An HDR10 source keeps its own format for R10G10B10A2, so m_target equals
// m_sourceFormat and Conversion hands the source on untouched.
WICPixelFormatGUID DecodeTargetOf(DirectXPixelFormat dxgiFormat, const WICPixelFormatGUID& sourceFormat) {
    switch (dxgiFormat) {
        case DirectXPixelFormat::R10G10B10A2UIntNormalized:
            return sourceFormat == GUID_WICPixelFormat32bppR10G10B10A2HDR10 ? sourceFormat
                                                                            : GUID_WICPixelFormat32bppR10G10B10A2;
        case DirectXPixelFormat::R16G16B16A16UIntNormalized: return GUID_WICPixelFormat64bppPRGBA;
        case DirectXPixelFormat::R16G16B16A16Float: return GUID_WICPixelFormat64bppPRGBAHalf;
        case DirectXPixelFormat::R32G32B32A32Float: return GUID_WICPixelFormat128bppPRGBAFloat;
        // B8G8R8A8 lands here, which is also what Format falls back to, so an unsupported choice
        // still has a decode target.
        default: return GUID_WICPixelFormat32bppPBGRA;
    }
}

// Passes a null of the block's own result type as the fallback, so the block must return something
// that can be built from nullptr. It wraps the parts a load can do without: the profile, the
// colour transform and the frame delay.
template <typename F>
auto Optional(F&& block) -> decltype(block()) {
    return Reader::OptionalRead(std::forward<F>(block), decltype(block()){nullptr});
}

rt::com_ptr<IWICBitmapSource> ColorTransformed(IWICImagingFactory* factory, IWICBitmapSource* source,
                                               IWICColorContext* sourceContext, const WICPixelFormatGUID& target) {
    // The destination colour space is the one WIC attaches to the target format itself, so the
    // result needs no profile of its own to be read correctly in that format.
    auto info = Reader::GetPixelFormatInfo(factory, target);
    rt::com_ptr<IWICColorContext> targetContext;
    rt::check_hresult(info->GetColorContext(targetContext.put()));
    rt::com_ptr<IWICColorTransform> transform;
    rt::check_hresult(factory->CreateColorTransformer(transform.put()));
    // Initialize refuses pairs of formats it cannot transform. The raise is meant for the Optional
    // around the call in Conversion, which then goes on to the plain converter.
    rt::check_hresult(transform->Initialize(source, sourceContext, targetContext.get(), target));
    return transform;
}

// No dithering and no palette: DecodeTargetOf names no indexed format, so the null palette and the
// zero alpha threshold have nothing to act on.
rt::com_ptr<IWICBitmapSource> Converted(IWICImagingFactory* factory, IWICBitmapSource* source,
                                        const WICPixelFormatGUID& target) {
    rt::com_ptr<IWICFormatConverter> converter;
    rt::check_hresult(factory->CreateFormatConverter(converter.put()));
    rt::check_hresult(
        converter->Initialize(source, target, WICBitmapDitherTypeNone, nullptr, 0.0, WICBitmapPaletteTypeCustom));
    return converter;
}

// Hands the locked pixels of an in-memory copy to `use` as tight rows, in place when the lock's
// rows are tight already (a frame-sized copy saved per animation frame). False when they do not
// hold the image.
template <typename F>
bool WithTightLockedPixels(IWICImagingFactory* factory, IWICBitmapSource* source, std::uint32_t bpp,
                           std::uint32_t width, std::uint32_t height, F&& use) {
    rt::com_ptr<IWICBitmap> memory;
    // A source that is itself an IWICBitmap is locked directly, which saves a second copy of the
    // image; any other source is first copied into one.
    if (rt::failed(source->QueryInterface(IWICBitmap::iid, memory.put_void())))
        rt::check_hresult(factory->CreateBitmapFromSource(source, WICBitmapCacheOnDemand, memory.put()));
    // The data pointer is valid only while this lock lives, so `use` has to finish with the view
    // before it returns and must not keep it.
    rt::com_ptr<IWICBitmapLock> lock;
    rt::check_hresult(memory->Lock(nullptr, WICBitmapLockRead, lock.put()));
    UINT stride = 0, size = 0;
    WICInProcPointer data = nullptr;
    rt::check_hresult(lock->GetStride(&stride));
    rt::check_hresult(lock->GetDataPointer(&size, &data));
    const auto layout = TightLayout(bpp, width, height);
    if (!layout || !data || !LockedPixelsHoldImage(bpp, width, height, stride, size)) return false;
    // WIC may pad the rows of a bitmap. Equal strides mean that there is no padding and the locked
    // memory can be passed on as it is.
    if (stride == layout->stride) {
        use(rt::array_view<std::uint8_t>(data, data + layout->size));
        return true;
    }
    // Drops the padding row by row. With a tight stride of 12 and a locked stride of 16, row 2 is
    // read from byte 32 and written to byte 24. The offsets are computed in size_t so that large
    // images do not wrap at 32 bits.
    std::vector<std::uint8_t> tight(layout->size);
    for (std::uint32_t y = 0; y < height; ++y)
        std::copy_n(data + std::size_t{stride} * y, layout->stride, tight.data() + std::size_t{layout->stride} * y);
    use(rt::array_view<std::uint8_t>(tight));
    return true;
}

// The byte paths: the caller's bitmap refilled, or a bitmap from the caller's buffer. Null when
// neither applies, so that the caller falls back.
CanvasBitmap BitmapFromBytes(DeviceWrapper& device, IWICImagingFactory* factory, IWICBitmapSource* source,
                             bool isInMemory, std::uint32_t width, std::uint32_t height,
                             const ImageDecodingCore::ScratchBuffer& buffer, const CanvasBitmap& reuse) {
    const auto sourceFormat = Reader::GetPixelFormat(source);
    // Without a bitmap to reuse these start as the image's own values and pass the comparison
    // below trivially; with one they are replaced by what that bitmap really has.
    std::uint32_t targetWidth = width, targetHeight = height;
    DirectXPixelFormat dxgiFormat = ImageDecodingCore::WicPixelFormatToDxgiFormat(sourceFormat);
    bool premultiplied = true;
    if (reuse) {
        const auto size = reuse.SizeInPixels();
        targetWidth = size.Width, targetHeight = size.Height;
        dxgiFormat = reuse.Format();
        premultiplied = reuse.AlphaMode() == CanvasAlphaMode::Premultiplied;
    }
    // Zero means that the source's bytes cannot stand for the GPU format as they are, and the
    // caller takes its other route.
    const std::uint32_t bpp = BytePathBytesPerPixel(sourceFormat, dxgiFormat);
    // A reusable bitmap is refilled only when it has the image's size, format and alpha mode.
    if (bpp == 0 || !premultiplied || targetWidth != width || targetHeight != height) return nullptr;
    // Decodes straight into the caller's buffer. An in-memory source skips this, as its pixels can
    // be read in place through a lock below.
    if (buffer && !isInMemory) {
        const auto layout = TightLayout(bpp, width, height);
        if (!layout) return nullptr;
        // The buffer only grows, so one buffer can serve images of different sizes. It may
        // therefore be longer than this image, and only its first layout->size bytes are passed
        // on: a 100 by 50 image at 4 bytes per pixel uses 20,000 of them.
        if (buffer->size() < layout->size) buffer->resize(layout->size);
        rt::check_hresult(source->CopyPixels(nullptr, layout->stride, layout->size, buffer->data()));
        const std::span<const std::uint8_t> bytes(buffer->data(), layout->size);
        if (!reuse)
            return ImageDecodingCore::CreateCanvasBitmapFromBytes(device, bytes, layout->stride, width, height,
                                                                  dxgiFormat);
        reuse.SetPixelBytes(rt::array_view<std::uint8_t>(buffer->data(), buffer->data() + layout->size));
        return reuse;
    }
    // From here on the only thing left to fill is an existing bitmap. Creating a new one from a
    // WIC source is left to Bitmap.
    if (!reuse) return nullptr;
    const bool filled = WithTightLockedPixels(factory, source, bpp, width, height,
                                              [&](rt::array_view<std::uint8_t> bytes) { reuse.SetPixelBytes(bytes); });
    return filled ? reuse : nullptr;
}

// Wraps the bitmap in an effect that turns or mirrors it when drawn, leaving its pixels as they
// are. `swap` tells Orientation whether the reported width and height must be exchanged.
ICanvasImage OrientationWrapper(DeviceWrapper& device, const CanvasBitmap& bitmap, std::uint16_t orientation,
                                DirectXPixelFormat dxgiFormat, bool& swap) {
    // Size is in DIPs, the unit the effect's matrix works in; SizeInPixels would misplace the
    // translation at any DPI other than 96.
    const auto size = bitmap.Size();
    const auto transform = MakeOrientationTransform(orientation, size.Width, size.Height);
    swap = transform.swapsDimensions;
    Transform2DEffect effect;
    effect.Source(bitmap);
    effect.InterpolationMode(::Microsoft::Graphics::Canvas::CanvasImageInterpolation::Linear);
    effect.TransformMatrix(transform.matrix);
    // The effect's intermediate buffer follows the pixel format, so that turning a picture is not
    // done at a precision unrelated to its pixels.
    const auto precision = ImageDecodingCore::ChooseBufferPrecisionForDxgiFormat(device, dxgiFormat);
    effect.BufferPrecision(graphics::ToReference(std::optional(precision)));
    return effect;
}

// Runs inside the constructor's initialiser list, so a missing device raises E_INVALIDARG before
// DeviceWrapper::From is given it.
CustomCanvasVirtualBitmapLoadRequest Checked(CustomCanvasVirtualBitmapLoadRequest request) {
    if (!request.device || !request.factory || !request.options) rt::throw_hresult(E_INVALIDARG);
    return request;
}

}  // namespace

using Context = CustomCanvasVirtualBitmapLoadContext;

// m_device is taken from m_request, not from the moved-from argument. This relies on m_request
// being declared before m_device, since members are initialised in declaration order.
Context::CustomCanvasVirtualBitmapLoadContext(CustomCanvasVirtualBitmapLoadRequest request)
    : m_request(Checked(std::move(request))), m_device(DeviceWrapper::From(m_request.device)) {}

// The reference points into this context and lives no longer than it does. A read that raises
// leaves nothing stored, so the next call tries again.
const GUID& Context::ContainerFormat() {
    if (!m_containerFormat) m_containerFormat = Reader::GetDecoderContainerFormat(m_request.decoder);
    return *m_containerFormat;
}

// The order matters. Source sets the format and orientation, Profile the colour context and the
// HDR flag, and Format the target; Conversion needs all but the orientation, and Bitmap needs the
// converted pixels. Finish moves the collected fields out, so a context serves one load.
Images::CustomCanvasVirtualBitmap Context::Load(PickedSource picked) {
    Source(std::move(picked));
    Profile();
    Format();
    Conversion();
    AnimationInfo();
    Bitmap();
    return Finish();
}

void Context::Source(PickedSource picked) {
    // PickSource leaves the source null when only a preview was wanted and none was usable; such a
    // pick ends here, before any field is set.
    if (!picked.source) rt::throw_hresult(E_INVALIDARG);
    m_picked = std::move(picked);
    m_fields.device = m_request.device;
    m_fields.isPreview = m_picked.isPreview;
    auto pixelFormatInfo = DdsFactsOf(m_request.decoder);
    IWICBitmapFrameDecode* const frame = m_picked.frame.get();
    // An override of 0 means none, and the frame's metadata decides. PickSource sets 1 for a
    // preview that already stands differently from its frame, which keeps the frame's rotation
    // from being applied to it again.
    m_orientation = m_picked.orientationOverride != 0 ? m_picked.orientationOverride
                                                      : (frame ? Reader::ReadFrameOrientationMetadata(frame) : 0);
    m_sourceFormat = Reader::GetPixelFormat(m_picked.source.get());
    m_isCmyk = Reader::IsCmykPixelFormat(m_sourceFormat);
    // The DDS facts win when there are any, because they describe the texture as stored, while the
    // WIC format describes only what the decoder hands out.
    if (!pixelFormatInfo)
        pixelFormatInfo = ImageMetadata::MakeCustomWICPixelFormatInfoFromWicFormat(m_request.factory, m_sourceFormat);
    m_fields.originalPixelFormatInfo = pixelFormatInfo;
}

void Context::Profile() {
    const auto& options = m_request.options;
    // Taken only if the device can use an extended profile. The early return leaves m_colorContext
    // null, so Conversion applies no profile to these pixels; otherwise the source goes on like
    // any other image.
    if (m_sourceFormat == GUID_WICPixelFormat32bppR10G10B10A2HDR10 && m_device.GetIsExtendedColorProfileSupported()) {
        m_profile = CreateCustomColorProfile(ColorManagementProfile::CreateExtended(ColorManagementExtendedProfile{
                                                 DirectXColorSpace::RgbFullG2084NoneP2020}),
                                             CustomExifColorSpace::Unknown, false);
        m_fields.isExplicitHdr = true;
        m_fields.sdrLuminance = 203.0f;
        m_fields.hdrReferenceLuminance = 80.0f;
        return;
    }
    // A pick without a frame has no colour context to read, so both the context and the profile
    // stay null.
    if (!m_picked.frame) return;
    m_colorContext = Reader::GetFramePrimaryColorContext(m_request.factory, m_picked.frame.get());
    // With CmykWithCmykProfile, Conversion checks the profile's colour space type before applying
    // it. The profile and its info are therefore loaded even when the options ask for neither;
    // Finish removes what the caller did not want.
    const bool needCmykProfile =
        m_colorContext && m_isCmyk &&
        options.ApplyColorProfileOption() == CustomApplyColorProfileOption::CmykWithCmykProfile;
    if (m_colorContext && (options.IncludeColorProfile() || needCmykProfile)) {
        m_profile = Optional([&] {
            return CreateCustomColorProfileFromWicColorContext(m_device, m_colorContext.get(), m_isCmyk,
                                                               options.IncludeColorProfileInfo() || needCmykProfile);
        });
    }
}

void Context::Format() {
    const auto& options = m_request.options;
    IWICImagingFactory* const factory = m_request.factory;
    const std::uint32_t budget = options.PreferredMaxBitsPerPixel();
    // What the source would get if the options held nothing back: high precision allowed and at
    // least 128 bits, the width of the widest format in DecodeTargetOf.
    const DirectXPixelFormat probe =
        ImageDecodingCore::ChooseDxgiFormatForWicPixelFormat(factory, m_sourceFormat, true, std::max(budget, 128u));
    // The same question under the caller's options. If the probe gave R16G16B16A16Float and this
    // gives B8G8R8A8, the options were the limit and the flag below becomes true.
    const DirectXPixelFormat chosen = ImageDecodingCore::ChooseDxgiFormatForWicPixelFormat(
        factory, m_sourceFormat, options.AllowHighPrecisionPixelFormat(), budget);
    // Decided before the device is asked, so that a device's limits never count as the options'.
    m_fields.wasPixelFormatLimitedByLoadOptions = chosen != probe;
    // A device that lacks the chosen format gets 8-bit BGRA, and m_target follows from the format
    // actually used, so pixels and bitmap agree.
    const bool supported = m_device.GetIsPixelFormatSupported(static_cast<std::int32_t>(chosen));
    m_dxgiFormat = supported ? chosen : DirectXPixelFormat::B8G8R8A8UIntNormalized;
    m_target = DecodeTargetOf(m_dxgiFormat, m_sourceFormat);
}

void Context::Conversion() {
    IWICImagingFactory* const factory = m_request.factory;
    IWICBitmapSource* const source = m_picked.source.get();
    // Source and target formats that already match need no work: the picked source is passed on as
    // it is.
    m_decoded = rt::com_ptr<IWICBitmapSource>(source);
    if (m_target != m_sourceFormat || m_isCmyk) {
        m_decoded = nullptr;
        const auto applyOption = m_request.options.ApplyColorProfileOption();
        const auto info = m_profile ? m_profile.Info() : nullptr;
        // CmykWithColorContext needs only the frame's context. CmykWithCmykProfile also needs
        // profile info that says CMYK, so a CMYK image tagged with a profile of another kind is
        // converted without it.
        const bool applyProfile = m_colorContext && m_isCmyk &&
                                  (applyOption == CustomApplyColorProfileOption::CmykWithColorContext ||
                                   (applyOption == CustomApplyColorProfileOption::CmykWithCmykProfile && info &&
                                    info.ColorSpaceType() == ImageMetadata::CustomColorProfileColorSpaceType::Cmyk));
        if (applyProfile)
            m_decoded = Optional([&] { return ColorTransformed(factory, source, m_colorContext.get(), m_target); });
        // Must be set before the fallback below fills m_decoded, or a plain conversion would be
        // reported as an applied profile.
        m_fields.hasAppliedColorProfile = m_decoded != nullptr;
        // The HDR10 profile stays unapplied, so the narrowed pixels stay PQ codes.
        if (!m_decoded)
            m_decoded = Converted(factory, m_fields.isExplicitHdr ? Hdr10AsCodeValues(source).get() : source, m_target);
    }
    if (!m_decoded) rt::throw_hresult(E_NOTIMPL, u"Image format not supported.");
}

void Context::AnimationInfo() {
    if (!m_request.includeAnimationInfo || !m_picked.frame || !m_request.decoder) return;
    m_fields.animationInfo = Optional([&] {
        // A frame without a delay still gets an info object, marked as not present and with delay
        // 0, which keeps it distinct from a delay that could not be read.
        const auto raw = Reader::GetCustomFrameAnimationInfoRaw(ContainerFormat(), m_picked.frame.get());
        return rt::make<CustomFrameAnimationInfo>(raw.IsDelayPresent, raw.IsDelayPresent ? raw.Delay : 0u);
    });
}

void Context::Bitmap() {
    const auto& pixelBuffer = m_request.pixelBuffer;
    const auto& reuse = m_request.reuse;
    const bool force = m_request.options.ForceCanvasBitmap() || m_request.forceCanvasBitmap;
    CanvasBitmap bitmap{nullptr};
    // An empty buffer counts as no buffer. When nothing asks for a CanvasBitmap, the image goes
    // straight to the virtual bitmap below.
    if (force || reuse || (pixelBuffer && !pixelBuffer->empty())) {
        rt::com_ptr<IWICBitmap> inMemory;
        const bool isInMemory = rt::succeeded(m_decoded->QueryInterface(IWICBitmap::iid, inMemory.put_void()));
        UINT width = 0, height = 0;
        rt::check_hresult(m_decoded->GetSize(&width, &height));
        const std::int64_t longest = std::max(width, height);
        // The device is asked for its limit only when the longer side exceeds the default maximum.
        const bool fits =
            longest <= DeviceWrapper::kDefaultMaxBitmapSize || longest <= m_device.GetMaxBitmapSizeForDevice();
        // A bitmap to reuse skips the size limit, since it already exists on a device and
        // BitmapFromBytes requires its size to equal the image's.
        if (reuse || (pixelBuffer && !pixelBuffer->empty() && !isInMemory && fits))
            bitmap = BitmapFromBytes(m_device, m_request.factory, m_decoded.get(), isInMemory, width, height,
                                     pixelBuffer, reuse);
        // Reached when the byte paths did not apply or gave null. Without force, a bitmap that
        // could not be reused leads to a virtual bitmap, not to a new CanvasBitmap.
        if (!bitmap && force && fits)
            bitmap = ImageDecodingCore::CreateCanvasBitmapFromWicBitmapSource(m_device, m_decoded.get());
    }
    if (bitmap) {
        Orientation(bitmap);
        return;
    }
    // The virtual bitmap is given the orientation at creation, so this path must not go through
    // Orientation as well, or the picture would be turned twice.
    auto virtualBitmap =
        ImageDecodingCore::CreateCanvasVirtualBitmapFromWicBitmapSource(m_device, m_decoded.get(), m_orientation);
    m_fields.originalVirtualBitmap = m_fields.virtualBitmap = virtualBitmap;
    m_fields.dimensions = virtualBitmap.SizeInPixels();
    m_fields.pixelFormat = m_dxgiFormat;
}

// Keeps the unturned bitmap as the original and shows either it or the effect around it.
// Orientations 0 and 1 need no effect.
void Context::Orientation(const CanvasBitmap& bitmap) {
    bool swap = false;
    m_fields.originalVirtualBitmap = bitmap;
    m_fields.virtualBitmap =
        m_orientation > 1 ? OrientationWrapper(m_device, bitmap, m_orientation, m_dxgiFormat, swap) : bitmap;
    // A 400 by 300 bitmap with orientation 6 is reported as 300 by 400, the size at which it is
    // shown.
    auto size = bitmap.SizeInPixels();
    if (swap) std::swap(size.Width, size.Height);
    m_fields.dimensions = size;
    m_fields.dpi = bitmap.Dpi();
    m_fields.pixelFormat = bitmap.Format();
}

Images::CustomCanvasVirtualBitmap Context::Finish() {
    const auto& options = m_request.options;
    if (options.IncludeColorProfile()) {
        // The info may have been loaded only for the CMYK check in Profile, so it is unloaded
        // again when the options did not ask for it.
        if (m_profile && !options.IncludeColorProfileInfo() && m_profile.Info()) m_profile.UnloadInfo();
        m_fields.colorProfile = m_profile;
    }
    return rt::make<CustomCanvasVirtualBitmap>(std::move(m_fields));
}

}  // namespace OrvinellComponent::Images::implementation
