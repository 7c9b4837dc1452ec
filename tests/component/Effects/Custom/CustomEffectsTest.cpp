// The custom pixel-shader effect classes, every class and property visited from their table.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "component/Effects/Custom/CustomEffectRows.g.h"
#include "component/module/Module.h"
#include "platform/graphics/CanvasImageInternal.h"
#include "platform/graphics/render/effects/PixelShaderNode.h"
#include "platform/runtime/Windows.Foundation.g.h"
#include "platform/runtime/box.h"
#include "tests/support/HresultOf.h"

namespace {

namespace Custom = OrvinellComponent::Effects::Custom;
namespace Numerics = Windows::Foundation::Numerics;
using Microsoft::Graphics::Canvas::Effects::PixelShaderEffect;
using Microsoft::Graphics::Canvas::Effects::SamplerCoordinateMapping;

template <typename E>
E Activate(std::u16string_view name) {
    // The raw pointer is checked before it is wrapped, so a name the module doesn't know is
    // reported as such. The wrapper then owns the reference and releases it on return.
    void* made = OrvinellComponent::module::GetActivationFactoryForClass(name);
    EXPECT_NE(made, nullptr);
    const Windows::Foundation::IActivationFactory factory(made, rt::take_ownership);
    return factory.ActivateInstance().as<E>();
}

// A value of each type that no property has as its default.
template <typename T>
T Sample(const T& fallback) {
    // A bool has just one other value, so the default is inverted; the other types use fixed
    // values. These are exact in binary, which allows exact comparison later, and -2 and 7.5 lie
    // outside 0 to 1, so a vector property that clamped on writing would show up.
    if constexpr (std::is_same_v<T, bool>)
        return !fallback;
    else if constexpr (std::is_same_v<T, float>)
        return 0.375f;
    else if constexpr (std::is_same_v<T, Numerics::Vector2>)
        return {0.25f, -2.0f};
    else if constexpr (std::is_same_v<T, Numerics::Vector3>)
        return {0.25f, -2.0f, 7.5f};
    else
        return Numerics::Vector4{0.25f, -2.0f, 7.5f, 0.125f};
}

// Exact comparison, component by component and without tolerance: the tests follow values through
// storage, where nothing should be rounded.
template <typename T>
bool Same(const T& a, const T& b) {
    if constexpr (std::is_same_v<T, Numerics::Vector2>)
        return a.X == b.X && a.Y == b.Y;
    else if constexpr (std::is_same_v<T, Numerics::Vector3>)
        return a.X == b.X && a.Y == b.Y && a.Z == b.Z;
    else if constexpr (std::is_same_v<T, Numerics::Vector4>)
        return a.X == b.X && a.Y == b.Y && a.Z == b.Z && a.W == b.W;
    else
        return a == b;
}

// The constant as the kernel reads it from the $Globals bytes.
template <typename T>
T GlobalAt(const gfx::render::PixelShaderNode& node, int offset) {
    // Reads the node's bytes anew on each call, so a call after a write sees what that write left
    // there.
    const auto bytes = node.globals();
    // A bool takes a 4 byte word among the shader constants although it is 1 byte in C++, so its
    // size has to be special-cased here and in the read below.
    EXPECT_LE(std::size_t(offset) + (std::is_same_v<T, bool> ? 4 : sizeof(T)), bytes.size());
    if constexpr (std::is_same_v<T, bool>) {
        std::int32_t word;
        // Copied with memcpy, since a byte buffer promises neither the alignment nor the type that
        // a cast pointer would need.
        std::memcpy(&word, bytes.data() + offset, sizeof word);
        EXPECT_TRUE(word == 0 || word == 1);
        return word != 0;
    } else {
        T value;
        std::memcpy(&value, bytes.data() + offset, sizeof value);
        return value;
    }
}

std::u16string FullKey(std::u16string_view key, int digit) {
    std::u16string full(key);
    // A negative digit means the key has no number. One character is appended, so the scheme holds
    // for 0 to 9 only.
    if (digit >= 0) full.push_back(char16_t(u'0' + digit));
    return full;
}

TEST(CustomEffects, ActivateByNameAnsweringTheirInterfacesInOrder) {
    // The visitor calls the lambda once per class, with the class and its default interface as
    // template arguments. An ASSERT that fails inside leaves only this lambda, not the whole test.
    Custom::test::VisitCustomEffects(
        [&]<typename E, typename Default>(std::u16string_view name, const auto&, const auto&) {
            SCOPED_TRACE(rt::to_string(name));
            // Counted before activation, so the checks are relative and objects kept alive
            // elsewhere don't matter.
            const std::int32_t before = OrvinellComponent::module::ModuleObjectCount();
            {
                const auto effect = Activate<E>(name);
                // Exactly one more: Activate has already released the factory, and what the effect
                // wraps doesn't count as a module object.
                EXPECT_EQ(OrvinellComponent::module::ModuleObjectCount(), before + 1);
                // A borrowed pointer; effect keeps the object alive for the whole block.
                auto* inspectable = static_cast<rt::abi::IInspectable*>(effect.abi());
                rt::hstring className;
                ASSERT_EQ(inspectable->GetRuntimeClassName(className.put()), S_OK);
                EXPECT_EQ(className, name);
                std::uint32_t count = 0;
                rt::guid* iids = nullptr;
                ASSERT_EQ(inspectable->GetIids(&count, &iids), S_OK);
                // Must hold before the three entries are indexed below. The order matters as well:
                // the default interface comes first.
                ASSERT_EQ(count, 3u);
                EXPECT_EQ(iids[0], rt::guid_of<Default>());
                EXPECT_EQ(iids[1], rt::guid_of<Windows::Foundation::IClosable>());
                EXPECT_EQ(iids[2], rt::guid_of<Custom::ICustomEffect>());
                // GetIids allocates the array with the COM task allocator and leaves it to the
                // caller to free.
                CoTaskMemFree(iids);

                // Built as the frame asks: input 1 one-to-one, no sampler offset.
                const auto shader = effect.Effect().template as<PixelShaderEffect>();
                EXPECT_EQ(shader.Source1Mapping(), SamplerCoordinateMapping::OneToOne);
                // Hue and saturation is the one class here that expects its second input to be
                // mapped one-to-one as well; for the others it stays Unknown.
                EXPECT_EQ(shader.Source2Mapping(), name.ends_with(u"HueSaturationEffect")
                                                       ? SamplerCoordinateMapping::OneToOne
                                                       : SamplerCoordinateMapping::Unknown);
                EXPECT_EQ(shader.MaxSamplerOffset(), 0);
            }
            // The block above has ended, so the effect and the wrapped shader are released; a
            // higher count here means a reference is being held in a cycle or leaked.
            EXPECT_EQ(OrvinellComponent::module::ModuleObjectCount(), before);
        });
}

// Every property: the shader's default when new, the written value back, the default again
// for a boxed value of another type; the map then holds exactly what was written, and the
// kernel's $Globals bytes hold it at the constant's offset.
TEST(CustomEffects, PropertiesAreEntriesOfTheWrappedEffectsMap) {
    Custom::test::VisitCustomEffects(
        [&]<typename E, typename>(std::u16string_view name, const auto&, const auto& visit) {
            SCOPED_TRACE(rt::to_string(name));
            const auto effect = Activate<E>(name);
            const auto shader = effect.Effect();
            // Asking twice must give the same object, not a new wrapper or copy, or the map and
            // node taken below would belong to another effect.
            EXPECT_EQ(effect.Effect().template as<PixelShaderEffect>().abi(),
                      shader.template as<PixelShaderEffect>().abi());
            const auto map = shader.template as<PixelShaderEffect>().Properties();
            // The node behind the effect is fetched once and read again after each write, so this
            // also shows that writes reach the existing node.
            const auto node = std::dynamic_pointer_cast<gfx::render::PixelShaderNode>(graphics::RenderImageOf(shader));
            ASSERT_NE(node, nullptr);
            std::uint32_t written = 0;
            visit([&]<typename T>(std::u16string_view property, std::u16string_view key, int digit, int offset,
                                  const T& fallback, bool nits, const auto& get, const auto& put) {
                SCOPED_TRACE(rt::to_string(property));
                // Properties in nits show the shader's constant times 80: a default constant of 10
                // reads as 800.
                const T shown = [&] {
                    if constexpr (std::is_same_v<T, float>)
                        return nits ? fallback * 80.0f : fallback;
                    else
                        return fallback;
                }();
                const rt::hstring full(FullKey(key, digit));
                EXPECT_TRUE(Same(get(effect), shown));
                // Checked before the first write: the constants already hold the defaults although
                // the map has no entry for them.
                EXPECT_TRUE(Same(GlobalAt<T>(*node, offset), fallback));
                const T value = Sample(fallback);
                put(effect, value);
                EXPECT_TRUE(Same(get(effect), value));
                // The opposite conversion: the sample 0.375 is stored as 0.375 / 80 for a property
                // in nits and unchanged for the rest.
                const T stored = [&] {
                    if constexpr (std::is_same_v<T, float>)
                        return nits ? value / 80.0f : value;
                    else
                        return value;
                }();
                EXPECT_TRUE(Same(rt::unbox_value<T>(map.Lookup(full)), stored));
                EXPECT_TRUE(Same(GlobalAt<T>(*node, offset), stored));
                ++written;

                // Kept so that the good value can be put back after the double, leaving the entry
                // as the property's own write made it.
                const auto kept = map.Lookup(full);
                map.Insert(full, rt::box_value(4.0));  // a double is no constant's type
                EXPECT_TRUE(Same(get(effect), shown));
                map.Insert(full, kept);
            });
            // Equal only if reading a default adds no entry and each property writes to a key of
            // its own.
            EXPECT_EQ(map.Size(), written);
        });
}

TEST(CustomEffects, SourceIsTheWrappedEffectsFirstInput) {
    const auto effect = Activate<Custom::LevelsEffect>(u"OrvinellComponent.Effects.Custom.LevelsEffect");
    const auto inner = Activate<Custom::IdentityEffect>(u"OrvinellComponent.Effects.Custom.IdentityEffect");
    EXPECT_EQ(effect.Source(), nullptr);
    effect.Source(inner.Effect());
    // Compares object identity: Source must hand out the very object the wrapped shader holds as
    // its input 1, so the two can't drift apart.
    EXPECT_EQ(effect.Source().abi(), effect.Effect().template as<PixelShaderEffect>().Source1().abi());
    effect.Source(nullptr);
    EXPECT_EQ(effect.Source(), nullptr);
}

// The tone map keeps nits / 80 and never less than 0.000001.
TEST(CustomEffects, ToneMapLuminancesAreStoredInScRgbUnitsWithAFloor) {
    const auto effect =
        Activate<Custom::ReinhardToneMapEffect>(u"OrvinellComponent.Effects.Custom.ReinhardToneMapEffect");
    const auto map = effect.Effect().as<PixelShaderEffect>().Properties();
    // NaN is included because it fails every ordered comparison, so a floor written the wrong way
    // round would let it through.
    for (float nits : {0.0f, -5.0f, std::numeric_limits<float>::quiet_NaN()}) {
        effect.InputMaxLuminance(nits);
        EXPECT_EQ(rt::unbox_value<float>(map.Lookup(u"inputMaxLuminance")), 0.000001f);
        // The getter converts the stored value back, so after writing 0 it shows 0.00008 nits, not
        // 0.
        EXPECT_EQ(effect.InputMaxLuminance(), 0.000001f * 80.0f);
    }
    effect.OutputMaxLuminance(800.0f);
    EXPECT_EQ(rt::unbox_value<float>(map.Lookup(u"outputMaxLuminance")), 10.0f);
}

TEST(CustomEffects, AfterCloseMembersFailAsTheClosedEffectDoes) {
    const auto effect =
        Activate<Custom::CustomVignetteEffect>(u"OrvinellComponent.Effects.Custom.CustomVignetteEffect");
    // From here on getters and setters must both fail, on the effect's own interface and on the
    // common one, instead of answering with defaults.
    effect.Close();
    EXPECT_EQ(CodeOf([&] { effect.Amount(); }), RO_E_CLOSED);
    EXPECT_EQ(CodeOf([&] { effect.Amount(1.0f); }), RO_E_CLOSED);
    EXPECT_EQ(CodeOf([&] { effect.Source(); }), RO_E_CLOSED);
    const auto custom = effect.as<Custom::ICustomEffect>();
    EXPECT_EQ(CodeOf([&] { custom.BufferPrecision(); }), RO_E_CLOSED);
    EXPECT_EQ(CodeOf([&] { custom.CacheOutput(true); }), RO_E_CLOSED);
    // Only the members fail; a closed object can still be asked for its interfaces.
    EXPECT_NE(effect.as<Windows::Foundation::IClosable>(), nullptr);
}

}  // namespace
