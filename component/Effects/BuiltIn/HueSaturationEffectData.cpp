#include "component/Effects/BuiltIn/HueSaturationEffectData.h"

#include <vector>

#include "component/Core/CustomVectorViewImpl.h"
#include "component/ImageProcessingCore/PairLock.h"

namespace OrvinellComponent::Effects::BuiltIn::implementation {
namespace {

using AdjustmentList = ::Windows::Foundation::Collections::IVectorView<BuiltIn::HueSaturationEffectAdjustmentData>;

// Lists are equal as the same object (two nulls too), or entry by entry: the same object (two
// nulls too) or equal adjustments.
bool SameAdjustments(const AdjustmentList& a, const AdjustmentList& b) {
    if (rt::IUnknown(a) == rt::IUnknown(b)) return true;
    if (!a || !b) return false;
    const std::uint32_t size = a.Size();
    if (size != b.Size()) return false;
    for (std::uint32_t i = 0; i < size; ++i) {
        const auto x = a.GetAt(i), y = b.GetAt(i);
        if (rt::IUnknown(x) == rt::IUnknown(y)) continue;
        if (!x || !y || !x.IsEqualTo(y)) return false;
    }
    return true;
}

}  // namespace

::Windows::Foundation::Numerics::Vector4 HueSaturationEffectData::DefaultHueRange() noexcept {
    // 15 degrees either side at full strength, feathered out to 45 degrees.
    return {-0.25f, float(-1.0 / 12), float(1.0 / 12), 0.25f};
}

float HueSaturationEffectData::GetColorRangeCenterHue(std::int32_t range) noexcept {
    return range >= 0 && range <= 5 ? float(range) / 6.0f : 0.0f;
}

void HueSaturationEffectData::LoadFrom(const HueSaturationEffectData& other) {
    ImageProcessingCore::PairLock lock(m_ownLock, other.m_ownLock);
    m_common.Load(other.m_common);
    AdjustmentList copied{nullptr};
    if (const AdjustmentList& from = other.m_fields.Adjustments) {
        // Copies, so that a later change to an adjustment of one record does not show in the other.
        std::vector<BuiltIn::HueSaturationEffectAdjustmentData> entries;
        const std::uint32_t size = from.Size();
        for (std::uint32_t i = 0; i < size; ++i) {
            const auto entry = from.GetAt(i);
            entries.push_back(entry ? entry.Clone() : nullptr);
        }
        copied = Core::implementation::WinrtHelpersImpl::MakeCustomVectorView(std::move(entries));
    }
    std::swap(m_fields.Adjustments, copied);
}

bool HueSaturationEffectData::EqualTo(const HueSaturationEffectData& other, bool) const {
    ImageProcessingCore::PairLock lock(m_ownLock, other.m_ownLock);
    return SameAdjustments(m_fields.Adjustments, other.m_fields.Adjustments) && m_common.IsEqualTo(other.m_common);
}

}  // namespace OrvinellComponent::Effects::BuiltIn::implementation
