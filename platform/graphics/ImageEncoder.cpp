#include "platform/graphics/ImageEncoder.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>

#include "platform/graphics/CanvasDevice.h"
#include "platform/graphics/CanvasImageInternal.h"
#include "platform/graphics/WicRegionSource.h"
#include "platform/graphics/render/Renderer.h"
#include "platform/graphics/render/effects/Transform2DNode.h"
#include "platform/imaging/factory/ImageEncoderMaker.h"

namespace graphics {
namespace {

using gfx::render::AlphaMode;
using gfx::render::DxgiFormat;
using CanvasDeviceImpl = ::Microsoft::Graphics::Canvas::implementation::CanvasDevice;

constexpr float kDefaultDpi = 96.0f;

// What a band of the image is drawn as.
struct Layout {
    DxgiFormat format = DxgiFormat::B8G8R8A8UNorm;
    AlphaMode alpha = AlphaMode::Premultiplied;
    const rt::guid* wicFormat = nullptr;
};

Layout layoutOf(const D2D1_PIXEL_FORMAT& pixelFormat, const DeviceProfile& profile) {
    Layout layout;
    layout.format = DxgiFormat(pixelFormat.format);
    switch (pixelFormat.alphaMode) {
        case D2D1_ALPHA_MODE::UNKNOWN:
        case D2D1_ALPHA_MODE::PREMULTIPLIED: layout.alpha = AlphaMode::Premultiplied; break;
        case D2D1_ALPHA_MODE::STRAIGHT: layout.alpha = AlphaMode::Straight; break;
        case D2D1_ALPHA_MODE::IGNORE: layout.alpha = AlphaMode::Ignore; break;
        default: rt::throw_hresult(E_INVALIDARG);
    }
    // WIC's ten-bit format keeps no alpha, premultiplied or not.
    if (layout.format == DxgiFormat::R10G10B10A2UNorm) layout.alpha = AlphaMode::Ignore;
    layout.wicFormat = WicFormatOfDxgi(layout.format, layout.alpha);
    if (!layout.wicFormat || !profile.pixelFormats.contains(std::int32_t(pixelFormat.format)))
        rt::throw_hresult(WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT);
    return layout;
}

// The image's pixels from (left, top) on, drawn band by band as the consumer asks for them.
class RenderedSource : public rt::implements<RenderedSource, IWICBitmapSource> {
public:
    struct Placement {
        gfx::render::ImagePtr image;  // in the output's pixel space
        gfx::render::PixelOffset offset;
        std::uint32_t width = 0, height = 0;
        double dpiX = kDefaultDpi, dpiY = kDefaultDpi;
    };

    RenderedSource(rt::com_ptr<D2DDevice> device, ::Microsoft::Graphics::Canvas::CanvasDevice canvasDevice,
                   Placement placement, Layout layout)
        : m_device(std::move(device)),
          m_canvasDevice(std::move(canvasDevice)),
          m_placement(std::move(placement)),
          m_layout(layout) {}

    HRESULT GetSize(UINT* width, UINT* height) noexcept override {
        if (!width || !height) return E_INVALIDARG;
        *width = m_placement.width;
        *height = m_placement.height;
        return S_OK;
    }
    HRESULT GetPixelFormat(WICPixelFormatGUID* format) noexcept override {
        if (!format) return E_INVALIDARG;
        *format = *m_layout.wicFormat;
        return S_OK;
    }
    HRESULT GetResolution(double* dpiX, double* dpiY) noexcept override {
        if (!dpiX || !dpiY) return E_INVALIDARG;
        *dpiX = m_placement.dpiX;
        *dpiY = m_placement.dpiY;
        return S_OK;
    }
    HRESULT CopyPalette(IWICPalette*) noexcept override { return WINCODEC_ERR_PALETTEUNAVAILABLE; }

    HRESULT CopyPixels(const WICRect* rect, UINT stride, UINT bufferSize, BYTE* buffer) noexcept override {
        if (!buffer) return E_INVALIDARG;
        const WICRect all{0, 0, INT(m_placement.width), INT(m_placement.height)};
        const WICRect r = rect ? *rect : all;
        if (r.X < 0 || r.Y < 0 || r.Width <= 0 || r.Height <= 0 || std::int64_t{r.X} + r.Width > all.Width ||
            std::int64_t{r.Y} + r.Height > all.Height)
            return E_INVALIDARG;
        const std::uint64_t row = std::uint64_t(gfx::render::bytesPerPixel(m_layout.format)) * std::uint32_t(r.Width);
        if (stride < row || std::uint64_t{stride} * std::uint32_t(r.Height - 1) + row > bufferSize) return E_INVALIDARG;
        if (const HRESULT removed = m_device->Dxgi().GetDeviceRemovedReason(); rt::failed(removed)) return removed;
        return rt::impl::boundary([&] {
            auto band = gfx::render::Bitmap::create(std::uint32_t(r.Width), std::uint32_t(r.Height), m_layout.format,
                                                    m_layout.alpha);
            gfx::render::RenderOptions options;
            options.device = m_device->Realization();
            const gfx::render::PixelOffset offset{m_placement.offset.x - r.X, m_placement.offset.y - r.Y};
            {
                std::lock_guard lock(CanvasDeviceImpl::From(m_canvasDevice).DeviceLockObject());
                gfx::render::drawImage(*band, *m_placement.image, {0, 0, r.Width, r.Height}, 1.0f,
                                       gfx::render::CompositeMode::Copy, options, offset);
            }
            for (INT y = 0; y < r.Height; ++y)
                std::memcpy(buffer + std::size_t(stride) * std::size_t(y), band->pixelRow(y), std::size_t(row));
        });
    }

private:
    const rt::com_ptr<D2DDevice> m_device;
    const ::Microsoft::Graphics::Canvas::CanvasDevice m_canvasDevice;
    const Placement m_placement;
    const Layout m_layout;
};

bool fitsInt32(double v) {
    return v >= double(std::numeric_limits<std::int32_t>::min()) &&
           v <= double(std::numeric_limits<std::int32_t>::max());
}

// The image placed so that the parameters' corner lands on the output's pixel (0, 0): a move by
// whole pixels at 96 DPI needs no resampling, anything else goes through an affine transform.
RenderedSource::Placement placementOf(gfx::render::ImagePtr image, const WICImageParameters& p) {
    if (!(p.DpiX > 0) || !(p.DpiY > 0) || !std::isfinite(p.DpiX) || !std::isfinite(p.DpiY) || !std::isfinite(p.Left) ||
        !std::isfinite(p.Top) || p.PixelWidth == 0 || p.PixelHeight == 0 ||
        p.PixelWidth > std::uint32_t(std::numeric_limits<std::int32_t>::max()) ||
        p.PixelHeight > std::uint32_t(std::numeric_limits<std::int32_t>::max()) || !fitsInt32(p.Left) ||
        !fitsInt32(p.Top))
        rt::throw_hresult(E_INVALIDARG);
    RenderedSource::Placement placement;
    placement.width = p.PixelWidth;
    placement.height = p.PixelHeight;
    placement.dpiX = p.DpiX;
    placement.dpiY = p.DpiY;
    const bool whole =
        p.DpiX == kDefaultDpi && p.DpiY == kDefaultDpi && p.Left == std::floor(p.Left) && p.Top == std::floor(p.Top);
    if (whole) {
        placement.image = std::move(image);
        placement.offset = {-std::int32_t(p.Left), -std::int32_t(p.Top)};
        return placement;
    }
    auto node = std::make_shared<gfx::render::Transform2DNode>();
    node->setSource(0, std::move(image));
    node->setProperty(gfx::render::Transform2DNode::kTransformMatrix,
                      gfx::render::Matrix3x2::scale(p.DpiX / kDefaultDpi, p.DpiY / kDefaultDpi) *
                          gfx::render::Matrix3x2::translation(-p.Left, -p.Top));
    placement.image = std::move(node);
    return placement;
}

// The documented defaults: B8G8R8A8 premultiplied at 96 DPI over the image's whole bounds.
WICImageParameters defaultsFor(const gfx::render::Image& image) {
    const gfx::render::RectF bounds = image.bounds();
    if (!std::isfinite(bounds.x0) || !std::isfinite(bounds.y0) || !std::isfinite(bounds.x1) ||
        !std::isfinite(bounds.y1))
        rt::throw_hresult(E_INVALIDARG);
    const gfx::render::RectI pixels = image.pixelBounds();
    if (pixels.width() <= 0 || pixels.height() <= 0) rt::throw_hresult(E_INVALIDARG);
    return {{87, D2D1_ALPHA_MODE::PREMULTIPLIED},
            kDefaultDpi,
            kDefaultDpi,
            float(pixels.y0),
            float(pixels.x0),
            std::uint32_t(pixels.width()),
            std::uint32_t(pixels.height())};
}

HRESULT makeImageEncoder(ID2D1Device* device, IWICImageEncoder** encoder) noexcept {
    return rt::impl::boundary([&] {
        rt::com_ptr<ID2D1Device1> d2d;
        if (device->QueryInterface(ID2D1Device1::iid, d2d.put_void()) < 0) rt::throw_hresult(E_INVALIDARG);
        auto* native = rt::try_get_self<D2DDevice>(rt::IUnknown(d2d.detach(), rt::take_ownership));
        if (!native) rt::throw_hresult(E_INVALIDARG);  // a Direct2D device of another platform
        *encoder = rt::make_self<ImageEncoder>(rt::com_ptr<D2DDevice>(native)).detach();
    });
}

[[maybe_unused]] const bool kImageEncoderInstalled = (imaging::wic::setImageEncoderMaker(&makeImageEncoder), true);

}  // namespace

ImageEncoder::ImageEncoder(rt::com_ptr<D2DDevice> device)
    : m_device(std::move(device)), m_canvasDevice(CanvasDeviceImpl::GetOrCreate(m_device)) {}

HRESULT ImageEncoder::write(ID2D1Image* image, const WICImageParameters* parameters,
                            const std::function<HRESULT(IWICBitmapSource*)>& take) noexcept {
    if (!image) return E_INVALIDARG;
    if (const HRESULT removed = m_device->Dxgi().GetDeviceRemovedReason(); rt::failed(removed)) return removed;
    rt::com_ptr<IWICBitmapSource> source;
    const HRESULT made = rt::impl::boundary([&] {
        image->AddRef();
        auto renderImage = RenderImageOf(rt::IUnknown(image, rt::take_ownership));
        if (!renderImage) rt::throw_hresult(E_INVALIDARG);
        const WICImageParameters p = parameters ? *parameters : defaultsFor(*renderImage);
        const Layout layout = layoutOf(p.PixelFormat, m_device->Profile());
        source =
            rt::make_self<RenderedSource>(m_device, m_canvasDevice, placementOf(std::move(renderImage), p), layout);
    });
    if (rt::failed(made)) return made;
    return take(source.get());
}

HRESULT ImageEncoder::WriteFrame(ID2D1Image* image, IWICBitmapFrameEncode* frameEncode,
                                 const WICImageParameters* parameters) noexcept {
    if (!frameEncode) return E_INVALIDARG;
    return write(image, parameters,
                 [&](IWICBitmapSource* source) { return frameEncode->WriteSource(source, nullptr); });
}

HRESULT ImageEncoder::WriteFrameThumbnail(ID2D1Image* image, IWICBitmapFrameEncode* frameEncode,
                                          const WICImageParameters* parameters) noexcept {
    if (!frameEncode) return E_INVALIDARG;
    return write(image, parameters, [&](IWICBitmapSource* source) { return frameEncode->SetThumbnail(source); });
}

HRESULT ImageEncoder::WriteThumbnail(ID2D1Image* image, IWICBitmapEncoder* encoder,
                                     const WICImageParameters* parameters) noexcept {
    if (!encoder) return E_INVALIDARG;
    return write(image, parameters, [&](IWICBitmapSource* source) { return encoder->SetThumbnail(source); });
}

}  // namespace graphics
