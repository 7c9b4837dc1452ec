#include "platform/graphics/PixelShaderEffect.h"

#include "platform/runtime/box.h"

namespace Microsoft::Graphics::Canvas::Effects::implementation {
namespace {

using ::Windows::Foundation::Collections::CollectionChange;
namespace Numerics = ::Windows::Foundation::Numerics;

// The value as the constant's type, or nullopt when it is boxed as anything else.
std::optional<gfx::render::PropertyValue> unboxAs(const gfx::render::PropertyValue& like,
                                                  const rt::IInspectable& value) {
    return std::visit(
        [&](const auto& d) -> std::optional<gfx::render::PropertyValue> {
            using T = std::decay_t<decltype(d)>;
            auto as = [&]<typename P>(P) { return value.try_as<::Windows::Foundation::IReference<P>>(); };
            if constexpr (std::is_same_v<T, float> || std::is_same_v<T, bool> || std::is_same_v<T, std::uint32_t>) {
                if (auto r = as(T{})) return r.Value();
            } else if constexpr (std::is_same_v<T, gfx::render::Vector2>) {
                if (auto r = as(Numerics::Vector2{})) return T{r.Value().X, r.Value().Y};
            } else if constexpr (std::is_same_v<T, gfx::render::Vector3>) {
                if (auto r = as(Numerics::Vector3{})) return T{r.Value().X, r.Value().Y, r.Value().Z};
            } else if constexpr (std::is_same_v<T, gfx::render::Vector4>) {
                if (auto r = as(Numerics::Vector4{})) return T{r.Value().X, r.Value().Y, r.Value().Z, r.Value().W};
            }
            return std::nullopt;
        },
        like);
}

}  // namespace

void ShaderPropertyMap::apply(const std::string& name, const rt::IInspectable& value) {
    const auto node = m_node.lock();
    if (!node) return;
    const auto& constants = node->program().constants;
    const auto found = std::find_if(constants.begin(), constants.end(), [&](const auto& c) { return c.name == name; });
    if (found == constants.end()) return;  // not a constant of this shader: kept, never read
    const auto v = value ? unboxAs(found->defaultValue, value) : std::nullopt;
    node->setConstant(name, v ? *v : found->defaultValue);
}

void ShaderPropertyMap::changed(CollectionChange change, const rt::hstring& key) {
    if (change == CollectionChange::Reset) {
        const auto node = m_node.lock();
        if (node)
            for (const auto& c : node->program().constants) node->setConstant(c.name, c.defaultValue);
        return;
    }
    const std::string name = rt::to_string(key);
    apply(name, change == CollectionChange::ItemRemoved || !HasKey(key) ? nullptr : Lookup(key));
}

PixelShaderEffect::PixelShaderEffect(rt::array_view<std::uint8_t> shaderCode)
    : CanvasEffect(std::span<const std::uint8_t>(shaderCode.data(), shaderCode.size())),
      m_properties(rt::make<ShaderPropertyMap>(open())) {
    m_interpolations.fill(CanvasImageInterpolation::Linear);
    m_unusedMappings.fill(SamplerCoordinateMapping::Unknown);
}

PropertyMap PixelShaderEffect::Properties() const {
    open();
    return m_properties;
}

SamplerCoordinateMapping PixelShaderEffect::mapping(std::uint32_t index) const {
    const auto node = open();
    if (index < node->sourceCount()) return SamplerCoordinateMapping(node->sourceMapping(index));
    std::lock_guard lock(m_samplerMutex);
    return m_unusedMappings[index];
}

// Win2D keeps the mapping of every source, also of those the program does not read.
void PixelShaderEffect::mapping(std::uint32_t index, SamplerCoordinateMapping value) {
    const auto node = open();
    if (index < node->sourceCount()) {
        node->setSourceMapping(index, gfx::render::SamplerMapping(value));
        return;
    }
    if (std::uint32_t(value) > std::uint32_t(SamplerCoordinateMapping::Offset)) rt::throw_hresult(E_INVALIDARG);
    std::lock_guard lock(m_samplerMutex);
    m_unusedMappings[index] = value;
}

CanvasImageInterpolation PixelShaderEffect::interpolation(std::uint32_t index) const {
    open();
    std::lock_guard lock(m_samplerMutex);
    return m_interpolations[index];
}

// Kept for Win2D's consumers; the CPU kernels read whole texels, so it does not change pixels.
void PixelShaderEffect::interpolation(std::uint32_t index, CanvasImageInterpolation value) {
    if (std::uint32_t(value) > std::uint32_t(CanvasImageInterpolation::HighQualityCubic))
        rt::throw_hresult(E_INVALIDARG);
    open();
    std::lock_guard lock(m_samplerMutex);
    m_interpolations[index] = value;
}

}  // namespace Microsoft::Graphics::Canvas::Effects::implementation
