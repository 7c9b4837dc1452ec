/*
 * Declares the session as a thin public face over one private draw: the DrawImage overloads only
 * settle which of destination, offset and source are given, and default arguments supply the rest.
 * Settings such as Transform and Units are stored here and folded into a command when it is drawn.
 * The helpers target and deviceTransform expect their caller to hold the mutex.
 */
#pragma once
// Win2D's CanvasDrawingSession on a render target. Calls are recorded on the target and carried
// out when the session closes or flushes; every member but Close fails with RO_E_CLOSED after.
#include <mutex>
#include <optional>

#include "platform/graphics/CanvasRenderTarget.h"

namespace Microsoft::Graphics::Canvas::implementation {

using ::Windows::Foundation::Rect;
using ::Windows::Foundation::Numerics::Vector2;
using PrecisionReference = ::Windows::Foundation::IReference<CanvasBufferPrecision>;

class CanvasDrawingSession : public CanvasDrawingSessionT<CanvasDrawingSession> {
public:
    // Neither pointer nor DPI is checked here: a null target behaves as a closed session, and dpi
    // is used as a divisor, so it must not be zero.
    CanvasDrawingSession(rt::com_ptr<CanvasRenderTarget> target, Canvas::CanvasDevice device, float dpi);
    ~CanvasDrawingSession();

    ::Windows::Foundation::Numerics::Matrix3x2 Transform() const;
    // Affects later draws only; Clear does not use it.
    void Transform(const ::Windows::Foundation::Numerics::Matrix3x2& value);
    CanvasUnits Units() const;
    void Units(CanvasUnits value);
    PrecisionReference EffectBufferPrecision() const;
    void EffectBufferPrecision(const PrecisionReference& value);

    Canvas::CanvasDevice Device() const;
    float Dpi() const;
    float ConvertPixelsToDips(std::int32_t pixels) const;
    std::int32_t ConvertDipsToPixels(float dips, CanvasDpiRounding rounding) const;

    void Clear(const ::Windows::UI::Color& color);
    // With neither destination nor source the image keeps its own size, at full opacity, linear
    // and source-over.
    void DrawImage(const ICanvasImage& image) { draw(image, std::nullopt, {0, 0}, std::nullopt); }
    void DrawImage(const ICanvasImage& image, const Vector2& offset) { draw(image, std::nullopt, offset, std::nullopt); }
    void DrawImage(const ICanvasImage& image, float x, float y) { draw(image, std::nullopt, {x, y}, std::nullopt); }
    // An offset places the source part at its own size; only the session's transform can still
    // stretch it.
    void DrawImage(const ICanvasImage& image, const Vector2& offset, const Rect& source) {
        draw(image, std::nullopt, offset, source);
    }
    void DrawImage(const ICanvasImage& image, const Vector2& offset, const Rect& source, float opacity) {
        draw(image, std::nullopt, offset, source, opacity);
    }
    void DrawImage(const ICanvasImage& image, const Vector2& offset, const Rect& source, float opacity,
                   CanvasImageInterpolation interpolation) {
        draw(image, std::nullopt, offset, source, opacity, interpolation);
    }
    void DrawImage(const ICanvasImage& image, const Vector2& offset, const Rect& source, float opacity,
                   CanvasImageInterpolation interpolation, CanvasComposite composite) {
        draw(image, std::nullopt, offset, source, opacity, interpolation, composite);
    }
    // A destination stretches the source part to fit: 20 wide into 40 doubles it. draw ignores the
    // offset in this case.
    void DrawImage(const ICanvasImage& image, const Rect& destination, const Rect& source) {
        draw(image, destination, {0, 0}, source);
    }
    void DrawImage(const ICanvasImage& image, const Rect& destination, const Rect& source, float opacity) {
        draw(image, destination, {0, 0}, source, opacity);
    }
    void DrawImage(const ICanvasImage& image, const Rect& destination, const Rect& source, float opacity,
                   CanvasImageInterpolation interpolation) {
        draw(image, destination, {0, 0}, source, opacity, interpolation);
    }
    void DrawImage(const ICanvasImage& image, const Rect& destination, const Rect& source, float opacity,
                   CanvasImageInterpolation interpolation, CanvasComposite composite) {
        draw(image, destination, {0, 0}, source, opacity, interpolation, composite);
    }
    // Carries out what was drawn so far.
    void Flush();
    // Carries out what was drawn and ends the session; closing twice is harmless.
    void Close();

private:
    // E_INVALIDARG for a null image, an opacity outside [0, 1] (or NaN), or an unknown mode.
    void draw(const ICanvasImage& image, const std::optional<Rect>& destination, const Vector2& offset,
              const std::optional<Rect>& source, float opacity = 1.0f,
              CanvasImageInterpolation interpolation = CanvasImageInterpolation::Linear,
              CanvasComposite composite = CanvasComposite::SourceOver);
    CanvasRenderTarget& target() const;  // RO_E_CLOSED after Close; call under m_mutex
    gfx::render::Matrix3x2 deviceTransform() const;

    // Not recursive: code that holds it must not call public members such as Dpi(), which lock it
    // again.
    mutable std::mutex m_mutex;  // guards the state below
    // Null once closed, which is what target() tests.
    rt::com_ptr<CanvasRenderTarget> m_target;
    const Canvas::CanvasDevice m_device;
    const float m_dpi;
    ::Windows::Foundation::Numerics::Matrix3x2 m_transform{1, 0, 0, 1, 0, 0};
    // Read for drawing by deviceTransform alone; a source rectangle is taken at the bitmap's DPI
    // in either setting.
    CanvasUnits m_units = CanvasUnits::Dips;
    // Empty means no precision is passed on, and only then can draw turn a whole-pixel move into
    // an offset.
    std::optional<CanvasBufferPrecision> m_precision;
};

}  // namespace Microsoft::Graphics::Canvas::implementation
