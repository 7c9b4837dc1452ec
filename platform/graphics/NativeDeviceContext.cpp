// The device context's image, colour-context and effect-rectangle calls over the renderer.
#include <cfloat>
#include <cmath>

#include "platform/graphics/DxgiSwapChain.h"
#include "platform/graphics/NativeDevice.h"
#include "platform/graphics/NativeImages.h"
#include "platform/graphics/WicRegionSource.h"
#include "platform/graphics/render/VirtualBitmap.h"
#include "platform/graphics/render/effects/Transform2DNode.h"

namespace graphics {
namespace {

using gfx::render::DxgiFormat;

constexpr float kDefaultDpi = 96.0f;
// Direct2D's D2DERR_UNSUPPORTED_PIXEL_FORMAT has the value of the imaging layer's code.
constexpr HRESULT kUnsupportedPixelFormat = WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT;

template <typename T>
[[nodiscard]] HRESULT out(T** result, const std::function<T*()>& make) noexcept {
    if (!result) return E_POINTER;
    *result = nullptr;
    return rt::impl::boundary([&] { *result = make(); });
}

gfx::render::AlphaMode alphaOf(D2D1_ALPHA_MODE mode, gfx::render::AlphaMode fallback) {
    switch (mode) {
        case D2D1_ALPHA_MODE::PREMULTIPLIED: return gfx::render::AlphaMode::Premultiplied;
        case D2D1_ALPHA_MODE::STRAIGHT: return gfx::render::AlphaMode::Straight;
        case D2D1_ALPHA_MODE::IGNORE: return gfx::render::AlphaMode::Ignore;
        default: return fallback;
    }
}

float dpiOf(const D2D1_BITMAP_PROPERTIES1* p) {
    if (!p || p->dpiX == 0) return kDefaultDpi;
    if (!(p->dpiX > 0) || !std::isfinite(p->dpiX)) rt::throw_hresult(E_INVALIDARG);
    return p->dpiX;
}

// CPU_READ needs CANNOT_DRAW and nothing else beside it, as in Direct2D.
D2D1_BITMAP_OPTIONS checkedOptions(const D2D1_BITMAP_PROPERTIES1* p) {
    const auto options = p ? p->bitmapOptions : D2D1_BITMAP_OPTIONS::NONE;
    if (HasOption(options, D2D1_BITMAP_OPTIONS::CPU_READ) &&
        options != (D2D1_BITMAP_OPTIONS::CPU_READ | D2D1_BITMAP_OPTIONS::CANNOT_DRAW))
        rt::throw_hresult(E_INVALIDARG);
    return options;
}

gfx::render::ImagePtr imageOf(rt::abi::IUnknown* object) {
    if (!object) rt::throw_hresult(E_INVALIDARG);
    object->AddRef();
    return RenderImageOf(rt::IUnknown(object, rt::take_ownership));
}

std::shared_ptr<gfx::render::EffectNode> effectOf(ID2D1Effect* effect) {
    auto node = std::dynamic_pointer_cast<gfx::render::EffectNode>(imageOf(effect));
    if (!node) rt::throw_hresult(E_INVALIDARG);
    return node;
}

D2D1_RECT_F toD2D(const gfx::render::RectI& r) {
    const auto f = ToRect(gfx::render::toRectF(r));
    return {f.X, f.Y, f.X + f.Width, f.Y + f.Height};
}

gfx::render::RectI fromD2D(const D2D1_RECT_F& r) {
    return gfx::render::roundOut(ToRectF({r.left, r.top, r.right - r.left, r.bottom - r.top}));
}

}  // namespace

HRESULT D2DDeviceContext::CreateBitmap(D2D1_SIZE_U size, const void* sourceData, std::uint32_t pitch,
                                       const D2D1_BITMAP_PROPERTIES1* properties, ID2D1Bitmap1** bitmap) noexcept {
    return out<ID2D1Bitmap1>(bitmap, [&]() -> ID2D1Bitmap1* {
        const auto& profile = m_device->Profile();
        const std::uint32_t format = properties ? properties->pixelFormat.format : 87;
        if (!profile.pixelFormats.contains(std::int32_t(format)) || !gfx::render::isSupported(DxgiFormat(format)))
            rt::throw_hresult(kUnsupportedPixelFormat);
        if (size.width == 0 || size.height == 0 || size.width > std::uint32_t(profile.maximumBitmapSize) ||
            size.height > std::uint32_t(profile.maximumBitmapSize))
            rt::throw_hresult(E_INVALIDARG);
        const auto alpha = alphaOf(properties ? properties->pixelFormat.alphaMode : D2D1_ALPHA_MODE::PREMULTIPLIED,
                                   gfx::render::AlphaMode::Premultiplied);
        const auto options = checkedOptions(properties);
        auto pixels = gfx::render::Bitmap::create(size.width, size.height, DxgiFormat(format), alpha);
        if (sourceData) {
            const std::size_t row = gfx::render::bytesPerPixel(DxgiFormat(format)) * size.width;
            if (pitch < row) rt::throw_hresult(E_INVALIDARG);
            const std::size_t bytes = std::size_t(pitch) * (size.height - 1) + row;
            pixels->copyFromMemory({0, 0, std::int32_t(size.width), std::int32_t(size.height)},
                                   {static_cast<const std::uint8_t*>(sourceData), bytes}, pitch);
        }
        return rt::make_self<D2DBitmap>(std::move(pixels), dpiOf(properties), options).detach();
    });
}

HRESULT D2DDeviceContext::CreateBitmapFromDxgiSurface(IDXGISurface* surface, const D2D1_BITMAP_PROPERTIES1* properties,
                                                      ID2D1Bitmap1** bitmap) noexcept {
    return out<ID2D1Bitmap1>(bitmap, [&]() -> ID2D1Bitmap1* {
        if (!surface) rt::throw_hresult(E_INVALIDARG);
        surface->AddRef();
        auto* own = rt::try_get_self<DxgiSurface>(rt::IUnknown(surface, rt::take_ownership));
        if (!own) rt::throw_hresult(E_INVALIDARG);  // a surface of another device
        const auto& pixels = own->Pixels();
        // The bitmap reads the surface's bytes in place, so it takes them as they are: the format is
        // the surface's, and so is the alpha reading the surface's swap chain gave them.
        if (properties && properties->pixelFormat.format != 0 &&
            properties->pixelFormat.format != std::uint32_t(pixels->format()))
            rt::throw_hresult(kUnsupportedPixelFormat);
        if (properties && alphaOf(properties->pixelFormat.alphaMode, pixels->alphaMode()) != pixels->alphaMode())
            rt::throw_hresult(kUnsupportedPixelFormat);
        if (!m_device->Profile().pixelFormats.contains(std::int32_t(pixels->format())))
            rt::throw_hresult(kUnsupportedPixelFormat);
        return rt::make_self<D2DBitmap>(pixels, dpiOf(properties), checkedOptions(properties),
                                        rt::com_ptr<IDXGISurface>(surface))
            .detach();
    });
}

HRESULT D2DDeviceContext::CreateBitmapFromWicBitmap(IWICBitmapSource* source, const D2D1_BITMAP_PROPERTIES1* properties,
                                                    ID2D1Bitmap1** bitmap) noexcept {
    return out<ID2D1Bitmap1>(bitmap, [&]() -> ID2D1Bitmap1* {
        if (!source) rt::throw_hresult(E_INVALIDARG);
        WicRegionSource region{rt::com_ptr<IWICBitmapSource>(source)};
        if (properties && properties->pixelFormat.format != 0 &&
            properties->pixelFormat.format != std::uint32_t(region.format()))
            rt::throw_hresult(kUnsupportedPixelFormat);  // Direct2D converts nothing here
        const auto& profile = m_device->Profile();
        if (!profile.pixelFormats.contains(std::int32_t(region.format()))) rt::throw_hresult(kUnsupportedPixelFormat);
        if (region.width() == 0 || region.height() == 0 || region.width() > std::uint32_t(profile.maximumBitmapSize) ||
            region.height() > std::uint32_t(profile.maximumBitmapSize))
            rt::throw_hresult(E_INVALIDARG);
        const auto alpha =
            alphaOf(properties ? properties->pixelFormat.alphaMode : D2D1_ALPHA_MODE::UNKNOWN, region.alphaMode());
        auto pixels = gfx::render::Bitmap::create(region.width(), region.height(), region.format(), alpha);
        const gfx::render::RectI all{0, 0, std::int32_t(region.width()), std::int32_t(region.height())};
        region.copyRegion(all, pixels->pixelRow(0), pixels->stride());
        double dpiX = kDefaultDpi, dpiY = kDefaultDpi;
        float dpi = properties ? dpiOf(properties) : kDefaultDpi;
        if (!properties && source->GetResolution(&dpiX, &dpiY) >= 0 && dpiX > 0 && std::isfinite(dpiX))
            dpi = float(dpiX);
        return rt::make_self<D2DBitmap>(std::move(pixels), dpi).detach();
    });
}

// ICC contexts become ICC profiles; EXIF colour space 1 is sRGB and 2 Adobe RGB (1998), which
// the renderer converts as a simple profile with its primaries and a 2.2 curve.
HRESULT D2DDeviceContext::CreateColorContextFromWicColorContext(IWICColorContext* context,
                                                                ID2D1ColorContext** colorContext) noexcept {
    return out<ID2D1ColorContext>(colorContext, [&]() -> ID2D1ColorContext* {
        if (!context) rt::throw_hresult(E_INVALIDARG);
        WICColorContextType type{};
        rt::check_hresult(context->GetType(&type));
        gfx::render::ProfilePtr profile;
        if (type == WICColorContextProfile) {
            UINT size = 0;
            rt::check_hresult(context->GetProfileBytes(0, nullptr, &size));
            std::vector<BYTE> bytes(size);
            rt::check_hresult(context->GetProfileBytes(size, bytes.data(), &size));
            profile = gfx::render::ColorProfile::fromIcc({bytes.data(), size});
        } else if (type == WICColorContextExifColorSpace) {
            UINT space = 0;
            rt::check_hresult(context->GetExifColorSpace(&space));
            if (space == 2) {
                gfx::render::SimpleProfile adobe;
                adobe.greenPrimary = {0.21f, 0.71f};
                profile = gfx::render::ColorProfile::fromSimple(adobe);
            } else {
                profile = gfx::render::ColorProfile::srgb();
            }
        } else {
            rt::throw_hresult(E_INVALIDARG);  // an uninitialised context
        }
        return rt::make_self<D2DColorContext>(std::move(profile)).detach();
    });
}

HRESULT D2DDeviceContext::GetEffectInvalidRectangleCount(ID2D1Effect* effect, std::uint32_t* count) noexcept {
    if (!count) return E_POINTER;
    *count = 0;
    return rt::impl::boundary(
        [&] { *count = std::uint32_t(effectOf(effect)->invalidRectangles(m_device->Realization()).size()); });
}

HRESULT D2DDeviceContext::GetEffectInvalidRectangles(ID2D1Effect* effect, D2D1_RECT_F* rectangles,
                                                     std::uint32_t count) noexcept {
    if (!rectangles && count) return E_POINTER;
    return rt::impl::boundary([&] {
        const auto rects = effectOf(effect)->invalidRectangles(m_device->Realization());
        if (count < rects.size()) rt::throw_hresult(E_INVALIDARG);
        for (std::size_t i = 0; i < rects.size(); ++i) rectangles[i] = toD2D(rects[i]);
    });
}

HRESULT D2DDeviceContext::GetEffectRequiredInputRectangles(ID2D1Effect* effect, const D2D1_RECT_F* outputRectangle,
                                                           const D2D1_EFFECT_INPUT_DESCRIPTION* inputs,
                                                           D2D1_RECT_F* required, std::uint32_t count) noexcept {
    if (!outputRectangle || ((!inputs || !required) && count)) return E_POINTER;
    return rt::impl::boundary([&] {
        const auto node = effectOf(effect);
        const auto output = fromD2D(*outputRectangle);
        for (std::uint32_t i = 0; i < count; ++i) {
            const auto target = effectOf(inputs[i].effect);
            if (inputs[i].inputIndex >= target->sourceCount()) rt::throw_hresult(E_INVALIDARG);
            const auto need = RequiredInputRect(node.get(), target.get(), inputs[i].inputIndex, output);
            if (!need) rt::throw_hresult(E_INVALIDARG);
            required[i] = toD2D(gfx::render::intersect(*need, fromD2D(inputs[i].inputRectangle)));
        }
    });
}

HRESULT D2DDeviceContext::CreateImageSourceFromWic(IWICBitmapSource* source, D2D1_IMAGE_SOURCE_LOADING_OPTIONS,
                                                   D2D1_ALPHA_MODE, ID2D1ImageSourceFromWic** imageSource) noexcept {
    return out<ID2D1ImageSourceFromWic>(imageSource, [&]() -> ID2D1ImageSourceFromWic* {
        if (!source) rt::throw_hresult(E_INVALIDARG);
        auto region = std::make_shared<WicRegionSource>(rt::com_ptr<IWICBitmapSource>(source));
        if (!m_device->Profile().pixelFormats.contains(std::int32_t(region->format())))
            rt::throw_hresult(kUnsupportedPixelFormat);
        return rt::make_self<D2DImageSource>(std::make_shared<gfx::render::VirtualBitmap>(std::move(region))).detach();
    });
}

HRESULT D2DDeviceContext::CreateTransformedImageSource(ID2D1ImageSource* source,
                                                       const D2D1_TRANSFORMED_IMAGE_SOURCE_PROPERTIES* properties,
                                                       ID2D1TransformedImageSource** transformed) noexcept {
    return out<ID2D1TransformedImageSource>(transformed, [&]() -> ID2D1TransformedImageSource* {
        if (!properties || !(properties->scaleX > 0) || !(properties->scaleY > 0) ||
            std::uint32_t(properties->orientation) < 1 || std::uint32_t(properties->orientation) > 8 ||
            std::uint32_t(properties->interpolationMode) > 5)
            rt::throw_hresult(E_INVALIDARG);
        auto image = imageOf(source);
        const auto b = image->pixelBounds();
        auto node = std::make_shared<gfx::render::Transform2DNode>();
        node->setSource(0, image);
        // Orientation first, then the scale; quarter turns land texel on texel.
        const auto m = OrientationMatrix(properties->orientation, float(b.width()), float(b.height())) *
                       gfx::render::Matrix3x2::scale(properties->scaleX, properties->scaleY);
        node->setProperty(gfx::render::Transform2DNode::kTransformMatrix, m);
        node->setProperty(gfx::render::Transform2DNode::kInterpolationMode,
                          properties->scaleX == 1 && properties->scaleY == 1
                              ? std::uint32_t(0)
                              : std::uint32_t(properties->interpolationMode));
        return rt::make_self<D2DTransformedImageSource>(std::move(node)).detach();
    });
}

}  // namespace graphics
