/*
 * Turns drawing calls into DrawCommand records on a render target and has the target carry them
 * out on Flush or Close. A draw builds a small node graph, the image, then an optional crop, then
 * an optional transform, with a matrix that leads from image pixels through DIPs to target pixels.
 * The session's transform, units and precision are read at the time of the draw, so changing them
 * leaves recorded commands as they are. One mutex guards that state, and a null target marks the
 * session as closed; flushing runs outside the mutex.
 */
#include "platform/graphics/CanvasDrawingSession.h"

#include <cmath>

#include "platform/graphics/CanvasDevice.h"
#include "platform/graphics/ValueReference.h"
#include "platform/graphics/render/effects/CropNode.h"
#include "platform/graphics/render/effects/Transform2DNode.h"

namespace Microsoft::Graphics::Canvas::implementation {
namespace {

using gfx::render::Matrix3x2;

bool identity(const Matrix3x2& m) { return m.isIdentity(); }

// A move by whole pixels, which nearest and linear sampling give back exactly, so the sink can
// draw it as an offset instead of resampling through a transform.
std::optional<gfx::render::PixelOffset> wholePixelMove(const Matrix3x2& m, CanvasImageInterpolation interpolation) {
    constexpr float kLimit = float(1 << 29);  // keeps the moved regions within 32 bits
    if (interpolation != CanvasImageInterpolation::NearestNeighbor && interpolation != CanvasImageInterpolation::Linear)
        return std::nullopt;
    // With no scale or rotation, m31 = 12 and m32 = -3 give the offset {12, -3}; m31 = 12.5 gives
    // none and is resampled.
    if (m.m11 != 1 || m.m12 != 0 || m.m21 != 0 || m.m22 != 1) return std::nullopt;
    // Written as a negated <= so that NaN, which fails the comparison, is turned away before the
    // integer casts.
    if (!(std::fabs(m.m31) <= kLimit && std::fabs(m.m32) <= kLimit) || m.m31 != std::trunc(m.m31) ||
        m.m32 != std::trunc(m.m32))
        return std::nullopt;
    return gfx::render::PixelOffset{std::int32_t(m.m31), std::int32_t(m.m32)};
}

}  // namespace

CanvasDrawingSession::CanvasDrawingSession(rt::com_ptr<CanvasRenderTarget> target, Canvas::CanvasDevice device,
                                           float dpi)
    : m_target(std::move(target)), m_device(std::move(device)), m_dpi(dpi) {}

// A session dropped without Close still carries out its drawing, as Win2D's does when disposed.
CanvasDrawingSession::~CanvasDrawingSession() {
    // A destructor is noexcept by default, so an error from the flush that escaped here would end
    // the process.
    try {
        Close();
    } catch (...) {  // NOLINT(bugprone-empty-catch): a destructor reports nothing
    }
}

CanvasRenderTarget& CanvasDrawingSession::target() const {
    if (!m_target) rt::throw_hresult(RO_E_CLOSED);
    return *m_target;
}

::Windows::Foundation::Numerics::Matrix3x2 CanvasDrawingSession::Transform() const {
    std::lock_guard lock(m_mutex);
    // Called only for its closed check; m_transform itself outlives Close.
    target();
    return m_transform;
}

void CanvasDrawingSession::Transform(const ::Windows::Foundation::Numerics::Matrix3x2& value) {
    std::lock_guard lock(m_mutex);
    target();
    m_transform = value;
}

CanvasUnits CanvasDrawingSession::Units() const {
    std::lock_guard lock(m_mutex);
    target();
    return m_units;
}

void CanvasDrawingSession::Units(CanvasUnits value) {
    // Checked before the lock, so a bad value gives E_INVALIDARG even on a closed session.
    if (value != CanvasUnits::Dips && value != CanvasUnits::Pixels) rt::throw_hresult(E_INVALIDARG);
    std::lock_guard lock(m_mutex);
    target();
    m_units = value;
}

PrecisionReference CanvasDrawingSession::EffectBufferPrecision() const {
    std::lock_guard lock(m_mutex);
    target();
    return graphics::ToReference(m_precision);
}

void CanvasDrawingSession::EffectBufferPrecision(const PrecisionReference& value) {
    auto precision = graphics::FromReference(value);
    // The unsigned cast lets one bound refuse negative values too. An empty optional passes and
    // clears the setting.
    if (precision && std::uint32_t(*precision) > std::uint32_t(CanvasBufferPrecision::Precision32Float))
        rt::throw_hresult(E_INVALIDARG);
    std::lock_guard lock(m_mutex);
    target();
    m_precision = precision;
}

Canvas::CanvasDevice CanvasDrawingSession::Device() const {
    std::lock_guard lock(m_mutex);
    target();
    return m_device;
}

float CanvasDrawingSession::Dpi() const {
    std::lock_guard lock(m_mutex);
    target();
    return m_dpi;
}

float CanvasDrawingSession::ConvertPixelsToDips(std::int32_t pixels) const {
    // Dpi() takes m_mutex itself, so this must not lock it first. At 1.5 times kDefaultDpi, 150
    // pixels are 100 DIPs.
    return float(pixels) * kDefaultDpi / Dpi();
}

std::int32_t CanvasDrawingSession::ConvertDipsToPixels(float dips, CanvasDpiRounding rounding) const {
    return DipsToPixels(dips, Dpi(), rounding);
}

// DIPs (or pixels) of the session to the target's pixels.
Matrix3x2 CanvasDrawingSession::deviceTransform() const {
    const Matrix3x2 world = graphics::ToMatrix(m_transform);
    if (m_units == CanvasUnits::Pixels) return world;
    const float scale = m_dpi / kDefaultDpi;
    // The world matrix acts first and the scale last, so its translation is scaled too: at twice
    // kDefaultDpi a move of 10 DIPs becomes 20 pixels.
    return world * Matrix3x2::scale(scale, scale);
}

// Ignores the transform and units and covers the whole target. The colour is premultiplied: A = 51
// and R = 255 give a = 0.2 and a red of 0.2.
void CanvasDrawingSession::Clear(const ::Windows::UI::Color& color) {
    std::lock_guard lock(m_mutex);
    auto& t = target();
    const float a = float(color.A) / 255.0f;
    DrawCommand c;
    c.color = {float(color.R) / 255.0f * a, float(color.G) / 255.0f * a, float(color.B) / 255.0f * a, a};
    c.clip = {0, 0, std::int32_t(t.PixelWidth()), std::int32_t(t.PixelHeight())};
    t.Record(std::move(c));
}

void CanvasDrawingSession::draw(const ICanvasImage& image, const std::optional<Rect>& destination,
                                const Vector2& offset, const std::optional<Rect>& source, float opacity,
                                CanvasImageInterpolation interpolation, CanvasComposite composite) {
    if (!image || !(opacity >= 0.0f && opacity <= 1.0f) ||
        std::uint32_t(interpolation) > std::uint32_t(CanvasImageInterpolation::HighQualityCubic) ||
        std::uint32_t(composite) > std::uint32_t(CanvasComposite::MaskInvert))
        rt::throw_hresult(E_INVALIDARG);
    std::lock_guard lock(m_mutex);
    auto& t = target();
    gfx::render::ImagePtr graph = graphics::RenderImageOf(image);

    // A bitmap's pixels are DIPs at its own DPI; effect outputs are DIPs already.
    float toDips = 1.0f;
    if (auto bitmap = image.try_as<ICanvasBitmap>()) toDips = kDefaultDpi / bitmap.Dpi();
    Matrix3x2 m = Matrix3x2::scale(toDips, toDips);
    if (source) {
        if (!(source->Width >= 0 && source->Height >= 0)) rt::throw_hresult(E_INVALIDARG);
        auto crop = std::make_shared<gfx::render::CropNode>();
        crop->setSource(0, graph);
        // Crop edges are in the image's own pixels: for a bitmap at twice kDefaultDpi, toDips is
        // 0.5 and inv is 2, so a source from 10 to 30 DIPs is cut from pixel 20 to 60.
        const float inv = 1.0f / toDips;
        crop->setProperty(gfx::render::CropNode::kSourceRectangle,
                          gfx::render::Vector4{source->X * inv, source->Y * inv, (source->X + source->Width) * inv,
                                               (source->Y + source->Height) * inv});
        graph = crop;
        // Brings the source's corner to the origin, so that the stretch and the placement below
        // work from there.
        m = m * Matrix3x2::translation(-source->X, -source->Y);
        if (destination) {
            if (source->Width == 0 || source->Height == 0) return;  // nothing to stretch
            m = m * Matrix3x2::scale(destination->Width / source->Width, destination->Height / source->Height);
        }
    }
    if (destination)
        m = m * Matrix3x2::translation(destination->X, destination->Y);
    else
        m = m * Matrix3x2::translation(offset.X, offset.Y);
    m = m * deviceTransform();
    // A session precision would round the transform's output; the offset has none to round.
    const auto move = m_precision ? std::nullopt : wholePixelMove(m, interpolation);
    // The move travels in c.offset instead, so the transform node is left out.
    if (move) m = Matrix3x2::identity();
    if (!identity(m)) {
        auto transform = std::make_shared<gfx::render::Transform2DNode>();
        transform->setSource(0, graph);
        transform->setProperty(gfx::render::Transform2DNode::kTransformMatrix, m);
        transform->setProperty(gfx::render::Transform2DNode::kInterpolationMode, std::uint32_t(interpolation));
        graph = transform;
    }
    DrawCommand c;
    c.image = std::move(graph);
    c.clip = {0, 0, std::int32_t(t.PixelWidth()), std::int32_t(t.PixelHeight())};
    c.opacity = opacity;
    c.mode = gfx::render::CompositeMode(composite);
    if (move) c.offset = *move;
    if (m_precision) c.options.sessionPrecision = gfx::render::BufferPrecision(*m_precision);
    c.options.device = implementation::CanvasDevice::From(m_device).Native().Realization();
    t.Record(std::move(c));
}

void CanvasDrawingSession::Flush() {
    rt::com_ptr<CanvasRenderTarget> t;
    {
        // Only the hand-over of the target is locked; t keeps it alive if another thread closes
        // the session during the flush.
        std::lock_guard lock(m_mutex);
        t = rt::com_ptr<CanvasRenderTarget>(&target());
    }
    t->FlushDrawing();
}

void CanvasDrawingSession::Close() {
    rt::com_ptr<CanvasRenderTarget> t;
    {
        std::lock_guard lock(m_mutex);
        // Emptying m_target under the lock closes the session before the flush and hands the
        // target to one caller only, so concurrent closes flush once.
        t = std::move(m_target);
    }
    if (t) t->FlushDrawing();
}

}  // namespace Microsoft::Graphics::Canvas::implementation
