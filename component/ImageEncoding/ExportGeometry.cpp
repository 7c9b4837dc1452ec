#include "component/ImageEncoding/ExportGeometry.h"

#include <cmath>
#include <numbers>

#include "component/Core/GeometryHelpers.h"
#include "component/ImageInfoReadWriteCore/ImageWriterHelper.h"
#include "platform/runtime/error.h"

namespace OrvinellComponent::ImageEncoding::implementation {
namespace {

using Core::implementation::WinrtHelpersImpl::MultiplyMatrices;
using ::Windows::Foundation::Numerics::Matrix3x2;

struct CosSin {
    float cos;
    float sin;
};

// The turn's cosine and sine in single precision, snapped to the exact values within 0.001 degree
// of the four right angles so that such a turn moves pixels onto pixels.
CosSin TurnOf(double rotationDegrees) noexcept {
    constexpr float kTwoPi = 6.2831855f;
    constexpr float kEpsilon = 1.7453294e-5f;
    constexpr float kPi = std::numbers::pi_v<float>;
    float theta = std::fmod(static_cast<float>(rotationDegrees / 180.0 * std::numbers::pi), kTwoPi);
    if (theta < 0) theta += kTwoPi;
    const auto near = [&](float angle) { return theta > angle - kEpsilon && theta < angle + kEpsilon; };
    if (theta < kEpsilon || theta > kTwoPi - kEpsilon) return {1, 0};
    if (near(kPi / 2)) return {0, 1};
    if (near(kPi)) return {-1, 0};
    if (near(3 * kPi / 2)) return {0, -1};
    return {std::cos(theta), std::sin(theta)};
}

}  // namespace

Matrix3x2 BuildExportTransformMatrix(const ImageEncoding::CustomExportFrameOptions& frameOptions) {
    const auto flip = static_cast<std::int32_t>(frameOptions.Flip());
    const double rotation = frameOptions.Rotation();
    const auto scale = frameOptions.Scale();
    Matrix3x2 m{1, 0, 0, 1, 0, 0};
    if (flip == 1) m = MultiplyMatrices(m, {-1, 0, 0, 1, 0, 0});
    if (flip == 2) m = MultiplyMatrices(m, {1, 0, 0, -1, 0, 0});
    if (rotation != 0.0) {
        const CosSin turn = TurnOf(rotation);
        m = MultiplyMatrices(m, {turn.cos, turn.sin, -turn.sin, turn.cos, 0, 0});
    }
    if (scale.X != 1.0f || scale.Y != 1.0f) m = MultiplyMatrices(m, {scale.X, 0, 0, scale.Y, 0, 0});
    return m;
}

std::int32_t RotationDegreesToQuarterTurns(double degrees) {
    constexpr double kTolerance = 0.00001;
    double r = std::fmod(degrees, 360.0);
    if (r < 0) r += 360;
    if (std::fabs(r - 90) < kTolerance) return 1;
    if (std::fabs(r - 180) < kTolerance) return 2;
    if (std::fabs(r - 270) < kTolerance) return 3;
    return 0;
}

rt::com_ptr<IWICBitmapSource> PrepareImageFrameBitmapSourceForProcessing(
    const rt::com_ptr<IWICImagingFactory>& factory, const rt::com_ptr<IWICBitmapDecoder>& decoder,
    const rt::com_ptr<IWICBitmapFrameDecode>& inputFrame, const rt::com_ptr<IWICBitmapFrameEncode>& outputFrame,
    const ExportState& state, const FrameState& frameState) {
    rt::check_pointer(inputFrame.get());
    rt::com_ptr<IWICBitmapSource> source;
    rt::check_hresult(inputFrame->QueryInterface(IWICBitmapSource::iid, source.put_void()));
    if (state->IsInputGif && !state->KeepRawGifFrames) {
        const std::uint32_t index = state->CurrentFrameIndex;
        const ImageDecodingCore::ComposedFrameCache& carried = state->GifComposition;
        const bool follows = index == 0 || (carried.valid && carried.frameIndex + 1 == index);
        ImageDecodingCore::ComposedFrameCache next =
            follows ? ImageDecodingCore::ComposeFrameGivenCache(
                          factory.get(), state->InputContainerFormat, state->GifLogicalScreenWidth,
                          state->GifLogicalScreenHeight, inputFrame.get(), carried, nullptr)
                    : ImageDecodingCore::GetComposedFrame(factory.get(), decoder.get(), state->InputContainerFormat,
                                                          inputFrame.get(), index, carried, nullptr);
        source = std::move(next.composedFrame);
        rt::check_pointer(source.get());
        // The writer holds the composed frame; the state keeps only what the next frame is drawn over.
        next.valid = true;
        next.frameIndex = index;
        state->GifComposition.MoveAssign(std::move(next));
    }
    // A processed frame always covers the logical screen from its origin.
    if (state->IsOutputGif)
        ImageInfoReadWriteCore::SetGifFramePlacement(outputFrame.get(), frameState->GifDisposalMethod, 0, 0);
    return source;
}

}  // namespace OrvinellComponent::ImageEncoding::implementation
