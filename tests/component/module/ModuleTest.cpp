/*
 * Checks the module's tables from the inside, linked with the component instead of loading it. The
 * activation table is compared with the list of class names, and then each entry that has a make
 * function is used to build a factory, whose interfaces and constructor are tested against the two
 * sets of exceptions below. The remaining tests cover the name comparison, the cache of platform
 * factories and the ordered building and destruction of module tables. The cache test needs a
 * module without live objects, so the tests before it must release what they make.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "component/module/Module.h"
#include "component/module/ModuleTables.h"
#include "platform/runtime/Windows.Foundation.Values.g.h"
#include "platform/runtime/Windows.Foundation.g.h"
#include "platform/runtime/activation.h"
#include "platform/runtime/factory_cache.h"

// Declared without a length, so sizeof cannot be used on it; the element count comes from the
// separate variable.
extern const rt::impl::activation_entry component_activation_table[];
extern const std::size_t component_activation_table_size;

namespace {

using namespace OrvinellComponent::module;

// The cases place the difference where a comparison running backwards could miss it: in the very
// first character, as in AX against BX, or in the length, as in X against the empty string. Two
// empty strings are equal.
TEST(EqualsFromEnd, IsExact) {
    struct Case {
        std::u16string_view a, b;
        bool equal;
    };
    const Case cases[] = {
        {u"OrvinellComponent.Core.X", u"OrvinellComponent.Core.X", true},
        {u"", u"", true},
        {u"orvinellComponent.Core.X", u"OrvinellComponent.Core.X", false},
        {u"OrvinellComponent.Core.X ", u"OrvinellComponent.Core.X", false},
        {u"AX", u"BX", false},
        {u"X", u"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(EqualsFromEnd(c.a, c.b), c.equal);
}

TEST(ActivationTable, HoldsTheClassNamesInOrder) {
    // Has to be raised together with the table and the list file when a class is added.
    ASSERT_EQ(component_activation_table_size, 118u);
    std::ifstream list(ACTIVATABLE_CLASSES);
    std::vector<std::u16string> names;
    // Blank lines and lines starting with # are skipped, so what remains must match the table
    // entry by entry, order included.
    for (std::string line; std::getline(list, line);)
        if (!line.empty() && line[0] != '#') names.push_back(rt::utf8_to_utf16(line));
    // Stops the test on a mismatch, because the loop below uses one index for both lists.
    ASSERT_EQ(names.size(), component_activation_table_size);
    std::set<std::u16string_view> unique;
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(component_activation_table[i].name, names[i]);
        // insert reports false in second when the name is already in the set, which exposes a
        // duplicate entry.
        EXPECT_TRUE(unique.insert(component_activation_table[i].name).second);
        EXPECT_TRUE(component_activation_table[i].name.starts_with(u"OrvinellComponent."));
    }
}

TEST(ActivationTable, ClassNotBuiltYetAnswersLikeAnUnknownName) {
    std::size_t built = 0;
    for (std::size_t i = 0; i < component_activation_table_size; ++i) {
        const auto& entry = component_activation_table[i];
        void* factory = GetActivationFactoryForClass(entry.name);
        // An entry may stand in the table with a null make. Its lookup must then give null, just
        // like the unknown name at the end.
        EXPECT_EQ(factory != nullptr, entry.make != nullptr);
        if (factory) {
            ++built;
            // The lookup hands over a reference, and a factory that stayed alive would keep the
            // module busy for later tests.
            static_cast<rt::abi::IUnknown*>(factory)->Release();
        }
    }
    // Guards against a table full of null entries, with which the loop above would pass without
    // building anything.
    EXPECT_GE(built, 1u);
    EXPECT_EQ(GetActivationFactoryForClass(u"OrvinellComponent.Core.Nothing"), nullptr);
}

// Classes whose parameterless constructor is not available: they are reached through statics,
// constructors with arguments, or other classes.
const std::set<std::u16string_view> kNotActivatable = {
    u"OrvinellComponent.Effects.CustomCanvasEffectHelper",
    u"OrvinellComponent.Effects.EffectAssetCache",
    u"OrvinellComponent.Effects.EffectAssetCachedBitmap",
    u"OrvinellComponent.Effects.EffectAssetLoaderManager",
    u"OrvinellComponent.Effects.EffectRealizerOptions",
    u"OrvinellComponent.ImageEncoding.ImageEncodingHelper",
    u"OrvinellComponent.ImageMetadata.CustomColorProfileInfo",
    u"OrvinellComponent.ImageMetadataReaderWriters.ImageMetadataItem",
    u"OrvinellComponent.ImageMetadataReaderWriters.ImageMetadataReader",
    u"OrvinellComponent.ImageMetadataReaderWriters.ImageMetadataReaderExtra",
    u"OrvinellComponent.ImageMetadataReaderWriters.ImageMetadataReaderInPlaceWriter",
    u"OrvinellComponent.ImageMetadataReaderWriters.ImageMetadataReaderWriter",
    u"OrvinellComponent.Images.CustomCanvasVirtualBitmap",
    u"OrvinellComponent.Images.CustomCanvasVirtualBitmapReference",
    u"OrvinellComponent.Images.CustomColorProfile",
    u"OrvinellComponent.Images.ImageCharacteristicsCalculator",
    u"OrvinellComponent.MultiFrameImages.CustomMultiFrameBitmap",
    u"OrvinellComponent.SoftwareImageEncoding.SoftwareImageEncodingHelper",
    u"OrvinellComponent.SoftwareImages.SoftwareBitmapSourceWithSize",
    u"OrvinellComponent.SoftwareImages.SoftwareImageDecodingHelper",
    u"OrvinellComponent.Win2DCore.DeviceWrapper",
    u"OrvinellComponent.Win2DHelpers.SwapChainHelper",
};

// Classes whose factory serves only IActivationFactory.
const std::set<std::u16string_view> kFactoryOnly = {
    u"OrvinellComponent.Core.CustomCancellationTokenSource",
    u"OrvinellComponent.Effects.EffectMaskData",
    u"OrvinellComponent.Effects.EffectMaskRealizer",
    u"OrvinellComponent.Effects.ImageProcessingState",
    u"OrvinellComponent.Effects.RootEffectAssetLoader",
    u"OrvinellComponent.Effects.Custom.CustomVibranceEffect",
    u"OrvinellComponent.Effects.Custom.CustomVignetteEffect",
    u"OrvinellComponent.Effects.Custom.HueSaturationEffect",
    u"OrvinellComponent.Effects.Custom.IdentityEffect",
    u"OrvinellComponent.Effects.Custom.LevelsEffect",
    u"OrvinellComponent.Effects.Custom.ReinhardToneMapEffect",
    u"OrvinellComponent.Effects.Custom.SrgbToScRgbEffect",
    u"OrvinellComponent.ImageEncoding.CustomExportEffectChainData",
    u"OrvinellComponent.ImageEncoding.CustomExportFrameOptions",
    u"OrvinellComponent.ImageEncoding.CustomExportOptions",
    u"OrvinellComponent.Images.CustomCanvasVirtualBitmapLoadOptions",
    u"OrvinellComponent.Images.ImageCharacteristicsData",
    u"OrvinellComponent.SurfacePixelExtraction.SwapChainPixelExtractor",
};

// Every built class: ActivateInstance makes an instance of that class or fails with E_NOTIMPL,
// and the factory serves IActivationFactory plus one statics or constructor interface (two for
// DeviceWrapper), or nothing else for the factory-only classes.
TEST(ActivationTable, FactoriesServeTheirInterfacesAndConstructors) {
    constexpr rt::guid kActivationFactory{"00000035-0000-0000-C000-000000000046"};
    for (std::size_t i = 0; i < component_activation_table_size; ++i) {
        const auto& entry = component_activation_table[i];
        if (!entry.make) continue;
        SCOPED_TRACE(rt::to_string(entry.name));
        // Takes over the reference that make returns without adding another.
        rt::com_ptr<rt::abi::IInspectable> factory(static_cast<rt::abi::IInspectable*>(entry.make()),
                                                   rt::take_ownership);
        std::uint32_t count = 0;
        rt::guid* iids = nullptr;
        ASSERT_EQ(factory->GetIids(&count, &iids), S_OK);
        ASSERT_GE(count, 1u);
        EXPECT_EQ(iids[0], kActivationFactory);
        // GetIids allocates the array for the caller, who has to free it with this function.
        CoTaskMemFree(iids);
        // The count includes IActivationFactory: 1 for CustomCancellationTokenSource, 3 for
        // DeviceWrapper with its two further interfaces, and 2 for a class in neither special
        // case.
        const std::uint32_t expected = kFactoryOnly.count(entry.name)                               ? 1
                                       : entry.name == u"OrvinellComponent.Win2DCore.DeviceWrapper" ? 3
                                                                                                    : 2;
        EXPECT_EQ(count, expected);

        void* instance = nullptr;
        // detach moves the one reference over, so factory is empty from here on and reference does
        // the release.
        const Windows::Foundation::IActivationFactory reference(factory.detach(), rt::take_ownership);
        const HRESULT hr =
            rt::abi_call<Windows::Foundation::IActivationFactory>(reference)->ActivateInstance(&instance);
        // A class made activatable, or no longer so, must be moved in or out of that set; a class
        // in neither set is expected to have a working default constructor.
        if (kNotActivatable.count(entry.name)) {
            EXPECT_EQ(hr, E_NOTIMPL);
            EXPECT_EQ(instance, nullptr);
            rt::com_ptr<rt::abi::IRestrictedErrorInfo> info;
            ASSERT_EQ(GetRestrictedErrorInfo(info.put()), S_OK);
            rt::hstring file, function;
            std::uint32_t line = 0;
            // The recorded origin must name ActivateInstance, which shows that the error was
            // raised there and is not a leftover from another call.
            info.try_as<rt::abi::IErrorOrigin>()->GetOrigin(file.put(), &line, function.put());
            EXPECT_EQ(function, u"ActivateInstance");
        } else {
            ASSERT_EQ(hr, S_OK);
            // Takes ownership before the checks, so the instance is released even if the next
            // assertion ends the test.
            rt::IInspectable made(instance, rt::take_ownership);
            rt::hstring name;
            ASSERT_EQ(static_cast<rt::abi::IInspectable*>(made.abi())->GetRuntimeClassName(name.put()), S_OK);
            EXPECT_EQ(name, entry.name);
        }
    }
}

// Platform factories the component uses are cached while they are agile, and released when the
// module goes idle; the next use builds the entry again.
TEST(FactoryCache, KeepsAgileFactoriesUntilTheModuleIsIdle) {
    using Windows::Foundation::IPropertyValueStatics;
    using Windows::Foundation::PropertyValue;
    // A weak reference watches the factory without keeping it alive.
    rt::weak_ref<IPropertyValueStatics> cached;
    {
        // The block ends the test's own strong references, so after it only the cache can keep the
        // factory alive.
        auto first = rt::get_activation_factory<PropertyValue, IPropertyValueStatics>();
        auto second = rt::get_activation_factory<PropertyValue, IPropertyValueStatics>();
        EXPECT_EQ(first.abi(), second.abi());
        cached = first;
    }
    EXPECT_TRUE(cached.get()) << "the cache holds the factory";
    // The cached platform factory is not among the counted objects. A leftover object from an
    // earlier test would keep the module from going idle, so the test stops here in that case.
    ASSERT_EQ(ModuleObjectCount(), 0);
    // This call is more than a question: when the module is idle it also empties the cache, as the
    // next line shows.
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
    EXPECT_FALSE(cached.get()) << "going idle released it";
    auto again = rt::get_activation_factory<PropertyValue, IPropertyValueStatics>();
    EXPECT_TRUE(again.CreateInt32(7));
    // The extra parentheses keep the macro from splitting its argument at the comma between the
    // template arguments.
    EXPECT_EQ(again.abi(), (rt::get_activation_factory<PropertyValue, IPropertyValueStatics>().abi()));
}

// Lives at namespace scope because the step functions below capture nothing and still have to
// write to it.
std::vector<std::string> g_trace;

// Step b has no destroy function. Build runs a, b, c; Destroy goes backwards, takes c, passes over
// the null of b and ends with a, which gives +a +b +c -c -a.
TEST(ModuleTables, BuildInOrderAndDestroyInReverse) {
    // Clears what an earlier run in the same process may have left, for example when tests are
    // repeated.
    g_trace.clear();
    const TableStep steps[] = {
        {"a", [] { g_trace.push_back("+a"); }, [] { g_trace.push_back("-a"); }},
        {"b", [] { g_trace.push_back("+b"); }, nullptr},
        {"c", [] { g_trace.push_back("+c"); }, [] { g_trace.push_back("-c"); }},
    };
    ModuleTables::Build(steps);
    ModuleTables::Destroy(steps);
    EXPECT_EQ(g_trace, (std::vector<std::string>{"+a", "+b", "+c", "-c", "-a"}));
}

}  // namespace
