#pragma once
// What the seven custom pixel-shader effects share: each wraps one Win2D PixelShaderEffect over
// its program and keeps nothing else. Every typed property is one entry of the wrapped effect's
// Properties map under its shader constant's name, so what the map holds is what the kernel
// sees; a missing entry, or one of another type, reads as the constant's default. The classes
// themselves are generated from CustomEffects.json by tools/customeffectgen.
#include <array>
#include <cstdint>

#include "component/Effects/Custom/CustomEffectKeys.g.h"
#include "component/Effects/Custom/ICustomEffect.g.h"
#include "platform/graphics/Microsoft.Graphics.Canvas.Effects.g.h"
#include "platform/graphics/ValueReference.h"
#include "platform/graphics/render/effects/ShaderPrograms.h"
#include "platform/runtime/box.h"

namespace OrvinellComponent::Effects::Custom {

// The keys, made once at module load (they are read on every property call) and released at
// unload; read-only in between.
class ShaderKeys {
public:
    static void Build();
    static void Destroy() noexcept;
    static const rt::hstring& Get(ShaderKey key) noexcept;
    // A family's key: the base followed by one decimal digit, made for the call.
    static rt::hstring Indexed(ShaderKey base, int digit);
};

namespace implementation {

using ::Microsoft::Graphics::Canvas::CanvasBufferPrecision;
using ::Microsoft::Graphics::Canvas::ICanvasResourceCreator;
using ::Microsoft::Graphics::Canvas::ICanvasResourceCreatorWithDpi;
using ::Microsoft::Graphics::Canvas::Effects::ICanvasEffect;
using ::Windows::Foundation::Rect;
using ::Windows::Graphics::Effects::IGraphicsEffectSource;

class CustomShaderEffect {
public:
    // The members every default interface starts and ends with.
    IGraphicsEffectSource Source() const { return m_effect.Source1(); }
    void Source(const IGraphicsEffectSource& source) { m_effect.Source1(source); }
    ICanvasEffect Effect() const { return m_effect; }

    void Close();

    // ICustomEffect: each call asks the wrapped effect for the Win2D interface anew.
    ::Windows::Foundation::IReference<CanvasBufferPrecision> BufferPrecision() const;
    void BufferPrecision(const ::Windows::Foundation::IReference<CanvasBufferPrecision>& value);
    bool CacheOutput() const;
    void CacheOutput(bool value);
    rt::hstring Name() const;
    void Name(const rt::hstring& value);
    Rect GetBounds(const ICanvasResourceCreator& resourceCreator) const;
    Rect GetBounds(const ICanvasResourceCreator& resourceCreator,
                   const ::Windows::Foundation::Numerics::Matrix3x2& transform) const;
    rt::com_array<Rect> GetInvalidRectangles(const ICanvasResourceCreatorWithDpi& resourceCreator) const;
    Rect GetRequiredSourceRectangle(const ICanvasResourceCreatorWithDpi& resourceCreator, const Rect& outputRectangle,
                                    const ICanvasEffect& sourceEffect, std::uint32_t sourceIndex,
                                    const Rect& sourceBounds) const;
    rt::com_array<Rect> GetRequiredSourceRectangles(const ICanvasResourceCreatorWithDpi& resourceCreator,
                                                    const Rect& outputRectangle,
                                                    rt::array_view<ICanvasEffect> sourceEffects,
                                                    rt::array_view<std::uint32_t> sourceIndices,
                                                    rt::array_view<Rect> sourceBounds) const;
    void InvalidateSourceRectangle(const ICanvasResourceCreatorWithDpi& resourceCreator, std::uint32_t sourceIndex,
                                   const Rect& invalidRectangle);

protected:
    // Fails, and so fails the construction, with whatever Win2D refuses.
    template <std::size_t N>
    CustomShaderEffect(const std::array<std::uint8_t, N>& program, bool mapsSecondSource)
        : m_effect(rt::array_view<std::uint8_t>(program.data(), program.size())) {
        Configure(mapsSecondSource);
    }

    template <typename T>
    T Read(ShaderKey key, const T& fallback) const {
        return rt::unbox_value_or<T>(Lookup(ShaderKeys::Get(key)), fallback);
    }
    template <typename T>
    T Read(ShaderKey base, int digit, const T& fallback) const {
        return rt::unbox_value_or<T>(Lookup(ShaderKeys::Indexed(base, digit)), fallback);
    }
    template <typename T>
    void Write(ShaderKey key, const T& value) {
        Insert(ShaderKeys::Get(key), Box(value));
    }
    template <typename T>
    void Write(ShaderKey base, int digit, const T& value) {
        Insert(ShaderKeys::Indexed(base, digit), Box(value));
    }
    // Luminances in nits kept in the constant in scRGB units (80 nits), never below 0.000001.
    float ReadNits(ShaderKey key, float fallback) const;
    void WriteNits(ShaderKey key, float nits);

private:
    static constexpr float kNitsPerUnit = 80.0f;
    static constexpr float kSmallest = 0.000001f;

    template <typename T>
    static rt::IInspectable Box(const T& value) {
        if constexpr (std::is_same_v<T, float> || std::is_same_v<T, bool>) {
            return rt::box_value(value);
        } else {
            return rt::make<graphics::ValueReference<T>>(value);
        }
    }
    void Configure(bool mapsSecondSource);
    // Null when the map has no entry under the key.
    rt::IInspectable Lookup(const rt::hstring& key) const;
    void Insert(const rt::hstring& key, const rt::IInspectable& value);

    const ::Microsoft::Graphics::Canvas::Effects::PixelShaderEffect m_effect;
};

}  // namespace implementation
}  // namespace OrvinellComponent::Effects::Custom
