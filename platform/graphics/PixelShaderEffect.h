#pragma once
// Win2D's PixelShaderEffect: a registered CPU kernel found by the shader bytes, with its constants
// in the Properties map under the shader's constant names, eight sources with their coordinate
// mappings, and MaxSamplerOffset.
#include <array>

#include "platform/graphics/CanvasEffect.h"
#include "platform/graphics/render/effects/PixelShaderNode.h"
#include "platform/runtime/collections/map_base.h"

namespace Microsoft::Graphics::Canvas::Effects::implementation {

using PropertyMap = ::Windows::Foundation::Collections::IMap<rt::hstring, rt::IInspectable>;

// The Properties map. It holds what was inserted; each change of an entry named like a shader
// constant sets that constant when the value is a boxed value of the constant's type, and the
// constant's default otherwise (also when the entry is removed).
class ShaderPropertyMap
    : public rt::implements<ShaderPropertyMap, PropertyMap,
                            ::Windows::Foundation::Collections::IMapView<rt::hstring, rt::IInspectable>,
                            ::Windows::Foundation::Collections::IIterable<
                                ::Windows::Foundation::Collections::IKeyValuePair<rt::hstring, rt::IInspectable>>>,
      public rt::collections::map_base<ShaderPropertyMap, rt::hstring, rt::IInspectable> {
public:
    explicit ShaderPropertyMap(std::weak_ptr<gfx::render::PixelShaderNode> node)
        : map_base({}), m_node(std::move(node)) {}
    void changed(::Windows::Foundation::Collections::CollectionChange change, const rt::hstring& key);

private:
    void apply(const std::string& name, const rt::IInspectable& value);
    std::weak_ptr<gfx::render::PixelShaderNode> m_node;
};

#define ORV_SHADER_SOURCE(N)                                                                   \
    ORV_EFFECT_SOURCE(Source##N, N - 1)                                                        \
    SamplerCoordinateMapping Source##N##Mapping() const { return mapping(N - 1); }             \
    void Source##N##Mapping(SamplerCoordinateMapping value) { mapping(N - 1, value); }         \
    CanvasImageInterpolation Source##N##Interpolation() const { return interpolation(N - 1); } \
    void Source##N##Interpolation(CanvasImageInterpolation value) { interpolation(N - 1, value); }

class PixelShaderEffect
    : public CanvasEffect<
          PixelShaderEffect,
          PixelShaderEffectT<PixelShaderEffect, graphics::ICanvasImageInternal, graphics::ICanvasResourceWrapperNative>,
          gfx::render::PixelShaderNode> {
public:
    // E_INVALIDARG when the bytes are not a registered shader program.
    explicit PixelShaderEffect(rt::array_view<std::uint8_t> shaderCode);

    PropertyMap Properties() const;
    ORV_SHADER_SOURCE(1)
    ORV_SHADER_SOURCE(2)
    ORV_SHADER_SOURCE(3)
    ORV_SHADER_SOURCE(4)
    ORV_SHADER_SOURCE(5)
    ORV_SHADER_SOURCE(6)
    ORV_SHADER_SOURCE(7)
    ORV_SHADER_SOURCE(8)
    std::int32_t MaxSamplerOffset() const { return open()->maxSamplerOffset(); }
    void MaxSamplerOffset(std::int32_t value) { open()->setMaxSamplerOffset(value); }

private:
    // Sources the program does not read start as Win2D's unused inputs: Unknown, Linear.
    SamplerCoordinateMapping mapping(std::uint32_t index) const;
    void mapping(std::uint32_t index, SamplerCoordinateMapping value);
    CanvasImageInterpolation interpolation(std::uint32_t index) const;
    void interpolation(std::uint32_t index, CanvasImageInterpolation value);

    PropertyMap m_properties;
    mutable std::mutex m_samplerMutex;
    std::array<CanvasImageInterpolation, gfx::render::PixelShaderNode::kMaxSources> m_interpolations;
    std::array<SamplerCoordinateMapping, gfx::render::PixelShaderNode::kMaxSources> m_unusedMappings;
};

#undef ORV_SHADER_SOURCE

}  // namespace Microsoft::Graphics::Canvas::Effects::implementation
