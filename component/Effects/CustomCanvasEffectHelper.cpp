/*
 * Answers which rectangles of a Win2D effect Direct2D holds as invalid, as a count or as a list.
 * Both queries go the same way: a null effect ends early, then AskBorrowedContext borrows a device
 * context, gets the native effect for the device and dpi, and runs the caller's lambda on the two.
 * The lambdas write to the caller's result only after their Direct2D calls have succeeded, so a
 * swallowed failure leaves it at zero or empty.
 */
#include "component/Effects/CustomCanvasEffectHelper.h"

#include <vector>

#include "component/Win2DCore/DeviceWrapper.h"
#include "component/Win2DCore/Win2DInteropHelper.h"

namespace OrvinellComponent::Effects::implementation {
namespace {

using ::Windows::Foundation::Rect;

// Runs `query` with the native effect on a borrowed context; a platform failure there is an
// answer of nothing, and the context goes back to the pool on every path.
template <typename Query>
void AskBorrowedContext(const Win2DCore::DeviceWrapper& device, float dpi,
                        const CustomCanvasEffectHelper::ICanvasEffect& effect, Query query) {
    if (!device) rt::throw_hresult(E_INVALIDARG);
    auto& wrapper = Win2DCore::implementation::DeviceWrapper::From(device);
    auto pool = wrapper.GetDeviceContextPool();
    // The null check and the pool lookup stay outside the try, so their errors reach the caller;
    // inside it only rt::hresult_error is swallowed.
    try {
        Win2DCore::BorrowedDeviceContext context(pool);
        const auto native =
            Win2DCore::Win2DInteropHelper::GetNativeResource<graphics::ID2D1Effect>(effect, wrapper.Device(), dpi);
        query(context.get(), native.get());
    } catch (const rt::hresult_error&) {
    }
}

}  // namespace

std::uint32_t CustomCanvasEffectHelper::GetEffectInvalidRectangleCount(const Win2DCore::DeviceWrapper& device,
                                                                       float dpi, const ICanvasEffect& effect) {
    if (!effect) return 0;
    std::uint32_t count = 0;
    AskBorrowedContext(device, dpi, effect, [&](graphics::ID2D1DeviceContext* context, graphics::ID2D1Effect* native) {
        std::uint32_t asked = 0;
        rt::check_hresult(context->GetEffectInvalidRectangleCount(native, &asked));
        count = asked;
    });
    return count;
}

rt::com_array<Rect> CustomCanvasEffectHelper::GetEffectInvalidRectangles(const Win2DCore::DeviceWrapper& device,
                                                                         float dpi, const ICanvasEffect& effect) {
    if (!effect) return {};
    std::vector<graphics::D2D1_RECT_F> rects;
    AskBorrowedContext(device, dpi, effect, [&](graphics::ID2D1DeviceContext* context, graphics::ID2D1Effect* native) {
        std::uint32_t count = 0;
        rt::check_hresult(context->GetEffectInvalidRectangleCount(native, &count));
        // Sized from the count just read on the same context; that count is then passed on as the
        // buffer's capacity.
        std::vector<graphics::D2D1_RECT_F> asked(count, graphics::D2D1_RECT_F{});
        rt::check_hresult(context->GetEffectInvalidRectangles(native, asked.data(), count));
        rects = std::move(asked);
    });
    rt::com_array<Rect> result(std::uint32_t(rects.size()));
    for (std::size_t i = 0; i < rects.size(); ++i) {
        const auto& r = rects[i];
        // Direct2D gives edges and Rect wants a size: left 10, top 20, right 110, bottom 70
        // becomes x 10, y 20, width 100, height 50.
        result.data()[i] = Rect{r.left, r.top, r.right - r.left, r.bottom - r.top};
    }
    return result;
}

}  // namespace OrvinellComponent::Effects::implementation
