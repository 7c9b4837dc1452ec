#pragma once
// Draws an image a band of rows at a time into one band-sized render target, reused, and hands the
// bands on in row order. A frame encoder fed this way streams the whole image while only one band
// of it is ever drawn and held, so an export costs its source plus a band, not a second full image.
// It uses only the public Win2D and WIC types, so any exporter can take it as it is.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <future>
#include <span>

#include "platform/graphics/Microsoft.Graphics.Canvas.Images.g.h"
#include "platform/imaging/PixelFormats.h"
#include "platform/imaging/wicapi/IWICBitmapEncoder.h"
#include "platform/imaging/wicapi/IWICBitmapSource.h"
#include "platform/runtime/implements.h"
#include "platform/storage/IBufferByteAccess.h"
#include "platform/storage/Windows.Storage.Streams.g.h"

class BandedDraw {
public:
    // 8-bit premultiplied BGRA rows [top, top + rows) of the drawn image, tightly packed.
    using Band = std::function<bool(UINT top, UINT rows, std::span<const std::uint8_t> pixels)>;

    // 64 rows of a 4000-pixel-wide image are 1 MB: a tile row for every worker, and the next
    // band's drawing hides the waits between bands as well as 128 rows did. The renderer cuts its
    // tiles to the band, so every worker's scratch is half of what 128 rows took (a 24-MP
    // picture's peak 16 MB less); at 32 rows the walk itself gets slower.
    static constexpr UINT kDefaultBandRows = 64;

    BandedDraw(const Microsoft::Graphics::Canvas::CanvasDevice& device, UINT width, UINT height,
               UINT bandRows = kDefaultBandRows)
        : m_width(width),
          m_height(height),
          m_bandRows(std::max(1u, std::min({bandRows, height, UINT(UINT32_MAX / 4 / std::max(1u, width))}))),
          m_target(device, float(width), float(m_bandRows), 96.0f),
          m_readBacks{ReadBack(width * m_bandRows * 4), ReadBack(width * m_bandRows * 4)} {}
    BandedDraw(const BandedDraw&) = delete;
    BandedDraw& operator=(const BandedDraw&) = delete;
    ~BandedDraw() {
        try {
            m_target.Close();
        } catch (...) {  // NOLINT(bugprone-empty-catch): the target goes with its last reference anyway
        }
    }

    UINT Width() const { return m_width; }
    UINT Height() const { return m_height; }

    // Draws every band of the image in order and hands it to band, which stops the walk by
    // returning false. The next band is drawn while band takes this one (an encoder runs on one
    // core; the drawing runs on all of them), so neither waits for the other.
    void ForEach(const Microsoft::Graphics::Canvas::ICanvasImage& image, const Band& band) {
        const auto rowsAt = [&](UINT top) { return std::min(m_bandRows, m_height - top); };
        const auto drawAt = [&](UINT top) {
            return std::async(std::launch::async,
                              [this, &image, top, rows = rowsAt(top)] { return Draw(image, top, rows); });
        };
        auto next = drawAt(0);
        for (UINT top = 0; top < m_height; top += m_bandRows) {
            const auto pixels = next.get();
            if (m_height - top > m_bandRows) next = drawAt(top + m_bandRows);  // waited for however band leaves
            if (!band(top, rowsAt(top), pixels)) return;
        }
    }

    // Draws the image band by band into a frame that has its size and pixel format, in row order;
    // the frame converts each band to its own format.
    void Encode(const Microsoft::Graphics::Canvas::ICanvasImage& image, IWICBitmapFrameEncode* frame) {
        ForEach(image, [&](UINT, UINT rows, std::span<const std::uint8_t> pixels) {
            const auto band = rt::make_self<BandSource>(m_width, rows, pixels);
            rt::check_hresult(frame->WriteSource(band.get(), nullptr));
            return true;
        });
    }

    // The rows [top, top + rows) of the image, drawn onto a cleared band; one call at a time. The
    // bytes stay valid until the next call but one, so a band can be read while the next is drawn.
    std::span<const std::uint8_t> Draw(const Microsoft::Graphics::Canvas::ICanvasImage& image, UINT top, UINT rows) {
        auto session = m_target.CreateDrawingSession();
        if (m_drawn)
            session.Clear(Windows::UI::Color{0, 0, 0, 0});  // a translucent image must not show the band before
        m_drawn = true;
        session.DrawImage(image, 0.0f, -float(top));
        session.Close();
        ReadBack& readBack = m_readBacks[m_nextReadBack];
        m_nextReadBack ^= 1;
        m_target.GetPixelBytes(readBack.buffer, 0, 0, int(m_width), int(rows));
        return {readBack.bytes, std::size_t(m_width) * rows * 4};
    }

private:
    // A band's bytes as a bitmap source, read in place: a bitmap made from memory would copy them.
    class BandSource : public rt::implements<BandSource, IWICBitmapSource> {
    public:
        BandSource(UINT width, UINT height, std::span<const std::uint8_t> pixels)
            : m_width(width), m_height(height), m_pixels(pixels) {}
        HRESULT GetSize(UINT* width, UINT* height) noexcept override {
            if (!width || !height) return E_INVALIDARG;
            *width = m_width;
            *height = m_height;
            return S_OK;
        }
        HRESULT GetPixelFormat(WICPixelFormatGUID* format) noexcept override {
            if (!format) return E_INVALIDARG;
            *format = GUID_WICPixelFormat32bppPBGRA;
            return S_OK;
        }
        HRESULT GetResolution(double* dpiX, double* dpiY) noexcept override {
            if (!dpiX || !dpiY) return E_INVALIDARG;
            *dpiX = *dpiY = 96.0;
            return S_OK;
        }
        HRESULT CopyPalette(IWICPalette*) noexcept override { return WINCODEC_ERR_PALETTEUNAVAILABLE; }
        HRESULT CopyPixels(const WICRect* rect, UINT stride, UINT bufferSize, BYTE* buffer) noexcept override {
            const WICRect r = rect ? *rect : WICRect{0, 0, INT(m_width), INT(m_height)};
            if (!buffer || r.X < 0 || r.Y < 0 || r.Width < 0 || r.Height < 0 || UINT(r.X) + UINT(r.Width) > m_width ||
                UINT(r.Y) + UINT(r.Height) > m_height || stride < UINT(r.Width) * 4)
                return E_INVALIDARG;
            if (r.Height == 0) return S_OK;
            if (std::uint64_t{stride} * UINT(r.Height - 1) + UINT(r.Width) * 4u > bufferSize)
                return WINCODEC_ERR_INSUFFICIENTBUFFER;
            for (INT y = 0; y < r.Height; ++y)
                std::memcpy(buffer + std::size_t(stride) * UINT(y),
                            m_pixels.data() + (std::size_t(r.Y + y) * m_width + UINT(r.X)) * 4,
                            std::size_t(r.Width) * 4);
            return S_OK;
        }

    private:
        UINT m_width, m_height;
        std::span<const std::uint8_t> m_pixels;
    };

    // Bands are read back into two buffers in turn rather than a fresh array each: the freshly mapped
    // pages of a megabyte a band cost more than the copy.
    struct ReadBack {
        explicit ReadBack(UINT capacity) : buffer(capacity) {
            rt::com_ptr<Windows::Storage::Streams::IBufferByteAccess> access;
            rt::check_hresult(
                buffer.abi()->QueryInterface(Windows::Storage::Streams::IBufferByteAccess::iid, access.put_void()));
            rt::check_hresult(access->Buffer(&bytes));
        }
        Windows::Storage::Streams::Buffer buffer;
        BYTE* bytes = nullptr;
    };

    UINT m_width, m_height, m_bandRows;
    Microsoft::Graphics::Canvas::CanvasRenderTarget m_target;
    ReadBack m_readBacks[2];
    int m_nextReadBack = 0;
    bool m_drawn = false;
};
