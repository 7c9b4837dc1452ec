#pragma once
// The shape of both animation-info classes: an immutable "is present" flag and a 32-bit value.
#include <cstdint>

namespace OrvinellComponent::ImageInfoReadWriteCore {

template <typename D, template <typename, typename...> class Base>
class AnimationInfoRecord : public Base<D> {
public:
    AnimationInfoRecord(bool present, std::uint32_t value) noexcept : m_present(present), m_value(value) {}

protected:
    bool Present() const noexcept { return m_present; }
    std::uint32_t Value() const noexcept { return m_value; }

private:
    const bool m_present;
    const std::uint32_t m_value;
};

}  // namespace OrvinellComponent::ImageInfoReadWriteCore
