#pragma once
// How the Win2D value of an effect property maps to the renderer's property value.
#include <cfloat>
#include <cmath>
#include <type_traits>

#include "platform/graphics/CanvasImageInternal.h"
#include "platform/graphics/Microsoft.Graphics.Canvas.Effects.g.h"
#include "platform/graphics/Windows.UI.g.h"
#include "platform/graphics/render/Property.h"

namespace graphics {

template <typename T>
struct EffectValue;  // static PropertyValue to(const T&); static T from(const PropertyValue&)

template <typename T>
requires std::is_enum_v<T>
struct EffectValue<T> {
    static gfx::render::PropertyValue to(T v) { return std::uint32_t(v); }
    static T from(const gfx::render::PropertyValue& v) { return T(std::get<std::uint32_t>(v)); }
};

template <typename T>
requires(std::is_same_v<T, float> || std::is_same_v<T, bool>) struct EffectValue<T> {
    static gfx::render::PropertyValue to(T v) { return v; }
    static T from(const gfx::render::PropertyValue& v) { return std::get<T>(v); }
};

// Win2D's signed counts are held unsigned: a negative value wraps past every range and is refused.
template <>
struct EffectValue<std::int32_t> {
    static gfx::render::PropertyValue to(std::int32_t v) { return std::uint32_t(v); }
    static std::int32_t from(const gfx::render::PropertyValue& v) { return std::int32_t(std::get<std::uint32_t>(v)); }
};

template <>
struct EffectValue<::Windows::Foundation::Numerics::Vector2> {
    static gfx::render::PropertyValue to(const ::Windows::Foundation::Numerics::Vector2& v) {
        return gfx::render::Vector2{v.X, v.Y};
    }
    static ::Windows::Foundation::Numerics::Vector2 from(const gfx::render::PropertyValue& v) {
        const auto& r = std::get<gfx::render::Vector2>(v);
        return {r.x, r.y};
    }
};

template <>
struct EffectValue<::Windows::Foundation::Numerics::Matrix3x2> {
    static gfx::render::PropertyValue to(const ::Windows::Foundation::Numerics::Matrix3x2& m) { return ToMatrix(m); }
    static ::Windows::Foundation::Numerics::Matrix3x2 from(const gfx::render::PropertyValue& v) {
        return FromMatrix(std::get<gfx::render::Matrix3x2>(v));
    }
};

template <>
struct EffectValue<::Microsoft::Graphics::Canvas::Effects::Matrix5x4> {
    using M = ::Microsoft::Graphics::Canvas::Effects::Matrix5x4;
    static_assert(sizeof(M) == sizeof(float) * 20);
    static gfx::render::PropertyValue to(const M& m) {
        gfx::render::Matrix5x4 r;
        std::memcpy(r.m, &m, sizeof(M));  // both row by row
        return r;
    }
    static M from(const gfx::render::PropertyValue& v) {
        M m;
        std::memcpy(&m, std::get<gfx::render::Matrix5x4>(v).m, sizeof(M));
        return m;
    }
};

template <>
struct EffectValue<::Windows::Foundation::Numerics::Vector4> {
    static gfx::render::PropertyValue to(const ::Windows::Foundation::Numerics::Vector4& v) {
        return gfx::render::Vector4{v.X, v.Y, v.Z, v.W};
    }
    static ::Windows::Foundation::Numerics::Vector4 from(const gfx::render::PropertyValue& v) {
        const auto& r = std::get<gfx::render::Vector4>(v);
        return {r.x, r.y, r.z, r.w};
    }
};

// A list of floats (a transfer table).
template <>
struct EffectValue<rt::com_array<float>> {
    static gfx::render::PropertyValue to(const rt::com_array<float>& a) {
        return std::vector<float>(a.begin(), a.end());
    }
    static rt::com_array<float> from(const gfx::render::PropertyValue& v) {
        const auto& a = std::get<std::vector<float>>(v);
        return rt::com_array<float>(a.begin(), a.end());
    }
};

// A colour as Win2D's Color view of a ColorHdr row: the bytes over 255, and back rounded to the
// nearest byte of the value clamped to [0, 1].
template <>
struct EffectValue<::Windows::UI::Color> {
    static gfx::render::PropertyValue to(const ::Windows::UI::Color& c) {
        return gfx::render::Vector4{c.R / 255.0f, c.G / 255.0f, c.B / 255.0f, c.A / 255.0f};
    }
    static ::Windows::UI::Color from(const gfx::render::PropertyValue& v) {
        const auto& r = std::get<gfx::render::Vector4>(v);
        auto byte = [](float x) {
            return std::uint8_t(std::lround((x > 0.0f ? (x < 1.0f ? x : 1.0f) : 0.0f) * 255.0f));
        };
        return {byte(r.w), byte(r.x), byte(r.y), byte(r.z)};
    }
};

// A rectangle property: (left, top, right, bottom) in the renderer, as Direct2D stores it.
template <>
struct EffectValue<::Windows::Foundation::Rect> {
    static gfx::render::PropertyValue to(const ::Windows::Foundation::Rect& r) {
        auto clamp = [](double v) { return float(std::clamp(v, double(-FLT_MAX), double(FLT_MAX))); };
        return gfx::render::Vector4{r.X, r.Y, clamp(double(r.X) + r.Width), clamp(double(r.Y) + r.Height)};
    }
    static ::Windows::Foundation::Rect from(const gfx::render::PropertyValue& v) {
        const auto& r = std::get<gfx::render::Vector4>(v);
        return {r.x, r.y, r.z - r.x, r.w - r.y};
    }
};

}  // namespace graphics
