/*
 * Turns WIC sources, WIC colour contexts and raw pixel buffers into Win2D objects. The four public
 * functions share one path: WithBorrowedContext lends a device context to a lambda that creates
 * the Direct2D resource, and Wrap then hands that resource to the interop helper once the borrow
 * has ended. Failed HRESULTs go through check_hresult inside the lambda, so a failed creation
 * never reaches Wrap. Nothing is kept between calls.
 */
#include "component/ImageDecodingCore/ImageDecodingCoreDirectXHelper.h"

#include "component/ImageDecodingCore/ImageDecodingCorePixelFormatHelper.h"
#include "component/Win2DCore/Win2DInteropHelper.h"

namespace OrvinellComponent::ImageDecodingCore {

namespace {

// Direct2D orientation for each EXIF orientation; 0 asks for no transformed source.
std::uint32_t D2DOrientationOf(std::uint16_t orientation) noexcept {
    // Index 0 is unused by EXIF and 1 is upright, so both give 0. The two plain quarter turns
    // trade numbers between the standards: EXIF 6 becomes 8 and EXIF 8 becomes 6, while 2, 3, 4, 5
    // and 7 keep theirs.
    constexpr std::uint32_t kTable[] = {0, 0, 2, 3, 4, 5, 8, 7, 6};
    // The bound guards the array, as the value can be anything 16 bits hold: 9 gives 0, the same
    // as upright.
    return orientation <= 8 ? kTable[orientation] : 0;
}

// Resource cannot be deduced, so callers name it. The returned com_ptr holds its own reference,
// which lets the resource outlive the borrow.
template <typename Resource, typename Make>
rt::com_ptr<Resource> WithBorrowedContext(DeviceWrapper& device, Make&& make) {
    Win2DCore::BorrowedDeviceContext context(device.GetDeviceContextPool());
    return make(context.get());
}

template <typename T, typename Resource>
T Wrap(DeviceWrapper& device, const rt::com_ptr<Resource>& resource) {
    return Win2DCore::Win2DInteropHelper::GetOrCreate<T>(device.Device(), resource.get(), 0.0f);
}

// 0 marks a format that CreateCanvasBitmapFromBytes refuses, so a format added here becomes
// accepted there.
std::uint32_t BytesPerPixelOfDxgiFormat(DirectXPixelFormat format) noexcept {
    switch (format) {
    case DirectXPixelFormat::B8G8R8A8UIntNormalized:
    case DirectXPixelFormat::R10G10B10A2UIntNormalized: return 4;
    case DirectXPixelFormat::R16G16B16A16UIntNormalized:
    case DirectXPixelFormat::R16G16B16A16Float: return 8;
    case DirectXPixelFormat::R32G32B32A32Float: return 16;
    default: return 0;
    }
}

}  // namespace

CanvasVirtualBitmap CreateCanvasVirtualBitmapFromWicBitmapSource(DeviceWrapper& device, IWICBitmapSource* source,
                                                                 std::uint16_t orientation) {
    auto image = WithBorrowedContext<graphics::ID2D1Image>(device, [&](graphics::ID2D1DeviceContext* context) {
        rt::com_ptr<graphics::ID2D1DeviceContext2> context2;
        // CreateImageSourceFromWic belongs to ID2D1DeviceContext2, which the plain context
        // interface does not expose.
        rt::check_hresult(context->QueryInterface(graphics::ID2D1DeviceContext2::iid, context2.put_void()));
        rt::com_ptr<graphics::ID2D1ImageSourceFromWic> fromWic;
        rt::check_hresult(context2->CreateImageSourceFromWic(source, graphics::D2D1_IMAGE_SOURCE_LOADING_OPTIONS::RELEASE_SOURCE,
                                                             graphics::D2D1_ALPHA_MODE::PREMULTIPLIED, fromWic.put()));
        rt::com_ptr<graphics::ID2D1Image> result = fromWic;
        if (const std::uint32_t d2dOrientation = D2DOrientationOf(orientation); d2dOrientation != 0) {
            // Both scales are 1, so only the orientation changes.
            const graphics::D2D1_TRANSFORMED_IMAGE_SOURCE_PROPERTIES properties{
                static_cast<graphics::D2D1_ORIENTATION>(d2dOrientation), 1.0f, 1.0f, graphics::D2D1_INTERPOLATION_MODE::LINEAR,
                graphics::D2D1_TRANSFORMED_IMAGE_SOURCE_OPTIONS::NONE};
            rt::com_ptr<graphics::ID2D1TransformedImageSource> transformed;
            rt::check_hresult(context2->CreateTransformedImageSource(fromWic.get(), &properties, transformed.put()));
            result = transformed;
        }
        return result;
    });
    return Wrap<CanvasVirtualBitmap>(device, image);
}

CanvasBitmap CreateCanvasBitmapFromWicBitmapSource(DeviceWrapper& device, IWICBitmapSource* source) {
    auto bitmap = WithBorrowedContext<graphics::ID2D1Bitmap1>(device, [&](graphics::ID2D1DeviceContext* context) {
        rt::com_ptr<graphics::ID2D1Bitmap1> made;
        // With null properties Direct2D takes pixel format and DPI from the WIC source.
        rt::check_hresult(context->CreateBitmapFromWicBitmap(source, nullptr, made.put()));
        return made;
    });
    return Wrap<CanvasBitmap>(device, bitmap);
}

ColorManagementProfile CreateColorManagementProfileFromWicColorProfile(DeviceWrapper& device, IWICColorContext* context) {
    auto colorContext = WithBorrowedContext<graphics::ID2D1ColorContext>(device, [&](graphics::ID2D1DeviceContext* d2d) {
        rt::com_ptr<graphics::ID2D1ColorContext> made;
        rt::check_hresult(d2d->CreateColorContextFromWicColorContext(context, made.put()));
        return made;
    });
    return Wrap<ColorManagementProfile>(device, colorContext);
}

CanvasBitmap CreateCanvasBitmapFromBytes(DeviceWrapper& device, std::span<const std::uint8_t> bytes, std::uint32_t stride,
                                         std::uint32_t width, std::uint32_t height, DirectXPixelFormat dxgiFormat) {
    const std::uint32_t bpp = BytesPerPixelOfDxgiFormat(dxgiFormat);
    // Products are taken in 64 bits: 16 bytes times a width of 268435456 is 2^32, which would wrap
    // to 0 in 32 bits. The last row must have its full stride too: stride 512 and height 50 need
    // 25600 bytes, even if a row uses only 400.
    if (bpp == 0 || std::uint64_t{stride} < std::uint64_t{bpp} * width || bytes.size() < std::uint64_t{stride} * height)
        rt::throw_hresult(E_INVALIDARG, u"Input buffer or stride too small or pixel format not supported.");
    auto bitmap = WithBorrowedContext<graphics::ID2D1Bitmap1>(device, [&](graphics::ID2D1DeviceContext* context) {
        // DirectXPixelFormat shares its numbers with DXGI_FORMAT, so a cast is enough. The bytes
        // must already be premultiplied, and at 96 DPI one pixel is one device-independent unit.
        const graphics::D2D1_BITMAP_PROPERTIES1 properties{
            {static_cast<std::uint32_t>(dxgiFormat), graphics::D2D1_ALPHA_MODE::PREMULTIPLIED}, 96.0f, 96.0f,
            graphics::D2D1_BITMAP_OPTIONS::NONE, nullptr};
        rt::com_ptr<graphics::ID2D1Bitmap1> made;
        rt::check_hresult(context->CreateBitmap({width, height}, bytes.data(), stride, &properties, made.put()));
        return made;
    });
    return Wrap<CanvasBitmap>(device, bitmap);
}

}  // namespace OrvinellComponent::ImageDecodingCore
