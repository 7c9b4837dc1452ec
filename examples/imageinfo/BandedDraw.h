#pragma once
// Draws an image a band of rows at a time into one band-sized render target, reused, and hands the
// bands on in row order. A frame encoder fed this way streams the whole image while only one band
// of it is ever drawn and held, so an export costs its source plus a band, not a second full image.
// It uses only the public Win2D and WIC types, so any exporter can take it as it is.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <future>
#include <span>

#include "platform/graphics/Microsoft.Graphics.Canvas.Images.g.h"
#include "platform/imaging/PixelFormats.h"
#include "platform/imaging/wicapi/IWICBitmapEncoder.h"
#include "platform/imaging/wicapi/IWICImagingFactory.h"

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
          m_bandRows(std::max(1u, std::min(bandRows, height))),
          m_target(device, float(width), float(m_bandRows), 96.0f) {}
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
            if (!band(top, rowsAt(top), {pixels.data(), pixels.size()})) return;
        }
    }

    // Draws the image band by band into a frame that has its size and pixel format, in row order;
    // the frame converts each band to its own format.
    void Encode(IWICImagingFactory* factory, const Microsoft::Graphics::Canvas::ICanvasImage& image,
                IWICBitmapFrameEncode* frame) {
        ForEach(image, [&](UINT, UINT rows, std::span<const std::uint8_t> pixels) {
            rt::com_ptr<IWICBitmap> band;
            rt::check_hresult(factory->CreateBitmapFromMemory(m_width, rows, GUID_WICPixelFormat32bppPBGRA, m_width * 4,
                                                              UINT(pixels.size()), const_cast<BYTE*>(pixels.data()),
                                                              band.put()));
            rt::check_hresult(frame->WriteSource(band.get(), nullptr));
            return true;
        });
    }

    // The rows [top, top + rows) of the image, drawn onto a cleared band; one call at a time.
    rt::com_array<std::uint8_t> Draw(const Microsoft::Graphics::Canvas::ICanvasImage& image, UINT top, UINT rows) {
        auto session = m_target.CreateDrawingSession();
        if (m_drawn)
            session.Clear(Windows::UI::Color{0, 0, 0, 0});  // a translucent image must not show the band before
        m_drawn = true;
        session.DrawImage(image, 0.0f, -float(top));
        session.Close();
        return m_target.GetPixelBytes(0, 0, int(m_width), int(rows));
    }

private:
    UINT m_width, m_height, m_bandRows;
    Microsoft::Graphics::Canvas::CanvasRenderTarget m_target;
    bool m_drawn = false;
};
