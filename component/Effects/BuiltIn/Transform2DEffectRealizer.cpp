/*
 * Applies a 3x2 matrix to an image through a Win2D transform effect, shrinking the source in two
 * steps when the matrix reduces it very strongly. ApplyEffectToImageSource tries the cached output
 * first, then hands back the source itself for an identity matrix, and only then calls BuildGraph.
 * BuildGraph works either with the plain matrix and source or with what PreRender returns: a
 * smaller drawn target and the matrix still to be applied to it. The transform effect may read
 * that target, so ClearTransformOutputs drops the two together.
 */
#include "component/Effects/BuiltIn/Transform2DEffectRealizer.h"

#include <cmath>

#include "component/Core/GeometryHelpers.h"
#include "component/Effects/BuiltIn/Transform2DEffectData.h"
#include "component/Effects/CustomCanvasEffectHelper.h"
#include "platform/graphics/Microsoft.Graphics.Canvas.Effects.g.h"

namespace OrvinellComponent::Effects::BuiltIn::implementation {

using ::Microsoft::Graphics::Canvas::CanvasAlphaMode;
using ::Microsoft::Graphics::Canvas::CanvasBufferPrecision;
using ::Microsoft::Graphics::Canvas::CanvasImageInterpolation;
using ::Microsoft::Graphics::Canvas::CanvasRenderTarget;
using ::Microsoft::Graphics::Canvas::Effects::ICanvasEffect;
using ::Windows::Foundation::Rect;
using ::Windows::Graphics::DirectX::DirectXPixelFormat;
namespace Geometry = Core::implementation::WinrtHelpersImpl;
using Effects::implementation::CustomCanvasEffectHelper;

namespace {

// Below 1/32 on either axis the source is first drawn at 1/16 on the more-reduced axis, which
// leaves less than 1/2 on that axis for the second step. A scale of 0.02 leaves 0.02 / 0.0625 =
// 0.32; a scale of exactly 1/32 is not pre-rendered.
constexpr float kPreRenderBelow = 0.03125f;  // 1/32
constexpr float kPreRenderScale = 0.0625f;   // 1/16
constexpr float kShapeTolerance = 0.0001f;
constexpr float kDpi = 96;

// m with its first column multiplied by a and its second by b.
Matrix3x2 ScaleColumns(const Matrix3x2& m, float a, float b) noexcept {
    // Points are row vectors here (x' = x * M11 + y * M21 + M31), so scaling a column scales one
    // output axis, translation included: with a = 0.5 an M31 of 10 becomes 5.
    return {m.M11 * a, m.M12 * b, m.M21 * a, m.M22 * b, m.M31 * a, m.M32 * b};
}

Matrix3x2 Scaling(Vector2 s) noexcept { return {s.X, 0, 0, s.Y, 0, 0}; }

// m with each column scaled from `from` to `to`; the plain scaling by `to` when m does not scale
// along an axis.
Matrix3x2 Rescale(const Matrix3x2& m, Vector2 to, Vector2 from) noexcept {
    if (from.X == 0 || from.Y == 0) return Scaling(to);
    return ScaleColumns(m, to.X / from.X, to.Y / from.Y);
}

}  // namespace

// The comparison is exact. A translation of 0.001 or a NaN element makes the matrix count as a
// real transform.
bool IsIdentityMatrix3x2(const Matrix3x2& m) noexcept {
    return m.M11 == 1 && m.M22 == 1 && m.M12 == 0 && m.M21 == 0 && m.M31 == 0 && m.M32 == 0;
}

// Each bound belongs to the milder mode: 0.25 gives MultiSampleLinear and 1 gives Linear. Callers
// pass the smaller of their two axis scales, so the more-reduced axis decides.
CanvasImageInterpolation Transform2DEffectRealizer::GetAutoInterpolationMode(float scale) noexcept {
    if (scale < 0.25f) return CanvasImageInterpolation::Anisotropic;
    if (scale < 1) return CanvasImageInterpolation::MultiSampleLinear;
    return CanvasImageInterpolation::Linear;
}

void Transform2DEffectRealizer::ClearTransformOutputs(bool close) {
    m_preRender.ClearOutput(close);
    m_transform.ClearOutput(close);
}

ImageProcessingCore::ICanvasImage Transform2DEffectRealizer::ApplyEffectToImageSource(
    const IEffectData& effectData, const IRootEffectAssetLoader& assetLoader,
    const ImageProcessingCore::ICanvasImage& source, const Win2DCore::IDeviceWrapper& device,
    const IReadOnlyEffectRealizerOptions& options, bool keepCachedResources,
    const IImageProcessingState& processingState) {
    // A null record and a record of another kind both end as null here; the source is then passed
    // through after everything held has been closed.
    const auto data = effectData ? effectData.try_as<ITransform2DEffectData>() : ITransform2DEffectData(nullptr);
    if (!data) {
        ClearOutput(true);
        return source;
    }
    // Done before the cache lookup, so it also happens when a cached output or the source itself
    // is returned.
    if (processingState) processingState.InvalidateCurrentImageSourceBounds();
    const ImageProcessingCore::Realization r{assetLoader,         source,         device, options,
                                             keepCachedResources, processingState};
    std::optional<ImageProcessingCore::PriorEffectDataCacheScope> scope;
    if (keepCachedResources) {
        // The scope is opened before the lookup, and each successful way out commits it. If
        // BuildGraph throws, it is destroyed without a commit.
        scope.emplace(m_priorEffectData);
        if (auto cached = m_priorEffectData.TryGetCachedOutput(effectData, options, source, true, std::nullopt)) {
            Report(r, effectData, false);
            scope->Commit();
            return cached;
        }
    }
    Report(r, effectData, true);
    // Placed ahead of the identity check so that a run of identity matrices does not keep a target
    // drawn from an earlier source alive.
    if (m_preRender.HeldForOtherSource(source)) ClearTransformOutputs(true);
    if (IsIdentityMatrix3x2(data.Transform())) {
        // The source itself, and everything kept stays as it was.
        if (scope) scope->Commit();
        return source;
    }
    ImageProcessingCore::ICanvasImage output = BuildGraph(data, r);
    if (keepCachedResources) {
        m_priorEffectData.Store(effectData, options, source, output, std::nullopt);
        scope->Commit();
    } else {
        // The output was just built and is about to be returned, perhaps with the drawn target as
        // its input, so the realizer lets go of both without closing them.
        ClearOutput(false);
    }
    return output;
}

ImageProcessingCore::ICanvasImage Transform2DEffectRealizer::BuildGraph(const ITransform2DEffectData& data,
                                                                        const ImageProcessingCore::Realization& r) {
    const Matrix3x2 m = data.Transform();
    PreRenderParameters parameters;
    parameters.autoInterpolation = data.UseAutoInterpolationMode();
    parameters.interpolation = data.InterpolationMode();
    parameters.borderMode = data.BorderMode();
    parameters.bufferPrecision = r.options ? r.options.BufferPrecision() : CanvasBufferPrecision{};
    const Vector2 s = Geometry::GetMatrixScaleFactors(m);
    // Dividing out the scale lets one target serve a changing zoom: uniform scales of 0.02 and
    // 0.01 without translation both give the identity shape. Translation is divided as well, so
    // moving the image at a fixed scale changes the shape. A zero scale factor cannot be divided
    // by and gets the identity instead.
    parameters.shape = s.X == 0 || s.Y == 0 ? Matrix3x2{1, 0, 0, 1, 0, 0} : ScaleColumns(m, 1 / s.X, 1 / s.Y);

    // One strongly reduced axis is enough: scales of 0.02 by 0.5 take the PreRender path too.
    const Placed placed = s.X < kPreRenderBelow || s.Y < kPreRenderBelow
                              ? PreRender(m, s, parameters, r.source, r.device)
                              : Placed{m, r.source};

    // A new input gets a new effect rather than a re-set one.
    const auto& cache = m_transform.Cache();
    // Inputs are compared as objects, not by content. After a new pre-render the input is a new
    // target even though the caller's source is the same.
    if (cache.HoldsOutput() && rt::IUnknown(cache.LookupInput(u"Source")) != rt::IUnknown(placed.image))
        m_transform.ClearOutput(true);
    auto stage = m_transform.Begin(r.options);
    const Transform2DEffect& effect = stage.Target();
    CanvasImageInterpolation interpolation = parameters.interpolation;
    if (parameters.autoInterpolation) {
        // The mode follows the scale that is left, not the full one. For 0.02 the pre-rendered
        // input still needs 0.32, which gives MultiSampleLinear, where the direct path would give
        // Anisotropic.
        const Vector2 f = Geometry::GetMatrixScaleFactors(placed.matrix);
        interpolation = GetAutoInterpolationMode(std::min(f.X, f.Y));
    }
    ORV_WRITE_IF_CHANGED(effect, Sharpness, 0.0f);
    ORV_WRITE_IF_CHANGED(effect, InterpolationMode, interpolation);
    ORV_WRITE_IF_CHANGED(effect, BorderMode, parameters.borderMode);
    ORV_WRITE_IF_CHANGED(effect, TransformMatrix, placed.matrix);
    stage.Input(u"Source", placed.image);
    return stage.Commit();
}

Transform2DEffectRealizer::Placed Transform2DEffectRealizer::PreRender(const Matrix3x2& m, Vector2 s,
                                                                       const PreRenderParameters& parameters,
                                                                       const ImageProcessingCore::ICanvasImage& source,
                                                                       const Win2DCore::IDeviceWrapper& device) {
    const auto canvasDevice = device ? device.Device() : nullptr;
    // A target that does not match is closed together with the transform effect that reads it.
    // With nothing held, Matches is false as well and the call merely clears.
    if (!m_preRender.Matches(parameters, source)) {
        ClearTransformOutputs(true);
    } else if (source) {
        const auto effect = source.try_as<ICanvasEffect>();
        // A source effect changed since the target was drawn reports what it must redraw.
        if (effect && CustomCanvasEffectHelper::GetEffectInvalidRectangleCount(device.as<Win2DCore::DeviceWrapper>(),
                                                                               kDpi, effect) != 0)
            ClearTransformOutputs(true);
    }

    // Read again after the clearing above: empty means that a target has to be drawn.
    std::optional<Transform2DPreRender::Held> held = m_preRender.Get();
    Vector2 k = s;  // a held target was drawn with its own rounding; the current scale applies
    if (!held && source) {
        Vector2 pre{kPreRenderScale, kPreRenderScale};
        // The less-reduced axis keeps its proportion to the other but is never enlarged. Scales of
        // 0.02 by 0.08 give 0.0625 by 0.25; scales of 0.01 by 0.5 would give 3.125 for Y, which is
        // capped at 1.
        if (s.Y > s.X && s.X > 0)
            pre.Y = std::min(kPreRenderScale * s.Y / s.X, 1.0f);
        else if (s.X > s.Y && s.Y > 0)
            pre.X = std::min(kPreRenderScale * s.X / s.Y, 1.0f);
        const Rect bounds = source.GetBounds(canvasDevice);
        const Rect r1 = Geometry::TransformRectBounds(bounds, Rescale(m, pre, s));
        // The drawn size in whole pixels: the scale that follows from rounding it.
        const Vector2 rounded{r1.Width > 0 ? s.X * std::round(r1.Width) / r1.Width : s.X,
                              r1.Height > 0 ? s.Y * std::round(r1.Height) / r1.Height : s.Y};
        const Matrix3x2 d = Rescale(m, pre, rounded);
        const Rect r2 = Geometry::TransformRectBounds(bounds, d);
        // The smaller of the two drawing scales is always 1/16, so automatic mode draws this step
        // with Anisotropic.
        const CanvasImageInterpolation interpolation =
            parameters.autoInterpolation ? GetAutoInterpolationMode(std::min(pre.X, pre.Y)) : parameters.interpolation;
        // Both float precisions share the 16-bit float format; anything else, including a default
        // value from missing options, is drawn into 8 bits per channel.
        const bool floating = parameters.bufferPrecision == CanvasBufferPrecision::Precision16Float ||
                              parameters.bufferPrecision == CanvasBufferPrecision::Precision32Float;
        CanvasRenderTarget target{nullptr};
        try {
            // At 96 DPI one Win2D unit is one pixel, so the rectangle's width and height serve
            // directly as the pixel size.
            target = CanvasRenderTarget(
                canvasDevice, r2.Width, r2.Height, kDpi,
                floating ? DirectXPixelFormat::R16G16B16A16Float : DirectXPixelFormat::B8G8R8A8UIntNormalized,
                CanvasAlphaMode::Premultiplied);
            {
                const auto session = target.CreateDrawingSession();
                // The target's own area begins at 0,0, so the top-left of the transformed bounds
                // is taken out of the translation here and kept as the held origin.
                Matrix3x2 placement = d;
                placement.M31 -= r2.X;
                placement.M32 -= r2.Y;
                session.Transform(placement);
                session.DrawImage(source, Vector2{0, 0}, bounds, 1.0f, interpolation);
                // The session must be closed before the target is used as an image, since closing
                // it finishes the drawing.
                session.Close();
            }
            Transform2DPreRender::Held drawn{target, pre, {r2.X, r2.Y}};
            // Stored only once drawing has succeeded, so a half-drawn target is never held for a
            // later call.
            m_preRender.Store(source, drawn, parameters);
            held = drawn;
            k = rounded;
        } catch (const rt::hresult_error&) {
            // Without a target the source is transformed directly. (The platform has no
            // Direct3D device to trim after a failed draw.)
            if (target) target.Close();
            held.reset();
        }
    }
    // Reached with a null source or after a failed draw: the caller then transforms the source
    // with the full matrix.
    if (!held) return {m, source};
    // What remains after the first step. Take a 1600-pixel-wide source at 0,0 with scale 0.02 and
    // M31 = 4: it is drawn 100 wide at 0.0625 with origin 12.5. The step is 0.02 / 0.0625 = 0.32
    // and the offset 12.5 * 0.32 = 4, which restores the requested matrix.
    const Vector2 step{k.X / held->scale.X, k.Y / held->scale.Y};
    return {{step.X, 0, 0, step.Y, held->origin.X * step.X, held->origin.Y * step.Y}, held->target};
}

bool Transform2DPreRender::Matches(const PreRenderParameters& parameters,
                                   const ImageProcessingCore::ICanvasImage& source) const {
    std::lock_guard lock(m_lock);
    // The shape alone gets a tolerance, because dividing by computed scale factors leaves rounding
    // noise; the other parameters are plain values and must be equal.
    return m_held && rt::IUnknown(m_source) == rt::IUnknown(source) &&
           Geometry::AreMatricesApproximatelyEqual(m_parameters.shape, parameters.shape, kShapeTolerance) &&
           m_parameters.bufferPrecision == parameters.bufferPrecision &&
           m_parameters.borderMode == parameters.borderMode &&
           m_parameters.autoInterpolation == parameters.autoInterpolation &&
           m_parameters.interpolation == parameters.interpolation;
}

bool Transform2DPreRender::HeldForOtherSource(const ImageProcessingCore::ICanvasImage& source) const {
    std::lock_guard lock(m_lock);
    return m_held && rt::IUnknown(m_source) != rt::IUnknown(source);
}

std::optional<Transform2DPreRender::Held> Transform2DPreRender::Get() const {
    // The result is a copy that holds its own reference to the target, so the caller can go on
    // using it after the lock is released.
    std::lock_guard lock(m_lock);
    return m_held;
}

void Transform2DPreRender::Store(const ImageProcessingCore::ICanvasImage& source, const Held& held,
                                 const PreRenderParameters& parameters) {
    // A target another realization stored meanwhile lives on as the input of its own output.
    std::lock_guard lock(m_lock);
    m_held = held;
    m_source = source;
    m_parameters = parameters;
}

void Transform2DPreRender::ClearOutput(bool closeOutput) {
    std::optional<Held> old;
    {
        std::lock_guard lock(m_lock);
        // Taking the target out under the lock means that of two concurrent calls only one gets it
        // to close. Close itself runs after the lock is released, so other callers do not wait for
        // it.
        old = std::exchange(m_held, std::nullopt);
        m_source = nullptr;
        m_parameters = {};
    }
    if (closeOutput && old && old->target) old->target.Close();
}

bool Transform2DPreRender::HasCachedResources() const {
    std::lock_guard lock(m_lock);
    return m_held || m_source;
}

}  // namespace OrvinellComponent::Effects::BuiltIn::implementation
