// The three export records as an application activates them by name: their defaults, values
// stored as given, and the two questions the exporter asks of an edit.
#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>
#include <vector>

#include "component/Effects/GroupedEffectData.g.h"
#include "component/ImageEncoding/CustomExportEffectChainData.g.h"
#include "component/ImageEncoding/CustomExportFrameOptions.g.h"
#include "component/ImageEncoding/CustomExportOptions.g.h"
#include "platform/runtime/box.h"
#include "platform/runtime/collections/vector.h"
#include "tests/support/ComponentLibrary.h"

namespace {

using namespace OrvinellComponent::ImageEncoding;
using OrvinellComponent::Effects::GroupedEffectData;
using OrvinellComponent::Effects::IEffectData;
using OrvinellComponent::ImageEncodingCore::CustomWICOutputFormat;

class ExportRecords : public ComponentLibrary {
protected:
    template <typename T>
    static T Activate(std::u16string_view name) {
        return Factory(name).ActivateInstance().as<T>();
    }

    static GroupedEffectData Group(std::vector<IEffectData> children, bool enabled = true) {
        auto group = Activate<GroupedEffectData>(u"OrvinellComponent.Effects.GroupedEffectData");
        if (!children.empty()) {
            group.SetEffectList(rt::single_threaded_vector(std::move(children)));
        }
        group.as<IEffectData>().IsEnabled(enabled);
        return group;
    }

    static IEffectData Exposure(bool enabled = true) {
        auto effect = Activate<IEffectData>(u"OrvinellComponent.Effects.BuiltIn.ExposureEffectData");
        effect.IsEnabled(enabled);
        return effect;
    }

    static CustomExportEffectChainData Chain(const GroupedEffectData& root) {
        auto chain =
            Activate<CustomExportEffectChainData>(u"OrvinellComponent.ImageEncoding.CustomExportEffectChainData");
        chain.RootGroupedEffect(root);
        return chain;
    }

    static CustomExportOptions Options() {
        return Activate<CustomExportOptions>(u"OrvinellComponent.ImageEncoding.CustomExportOptions");
    }

    static rt::guid TypeOf(const IEffectData& effect) { return effect.EffectTypeId(); }
};

const rt::guid kMissing{"00000000-0000-0000-0000-000000000001"};

TEST_F(ExportRecords, OptionsActivatesWithTheDefaults) {
    auto options = Options();
    EXPECT_FALSE(options.ModifyMetadataOnly());
    EXPECT_EQ(options.OutputFormat(), CustomWICOutputFormat::Auto);
    ASSERT_TRUE(options.FrameOptions());
    EXPECT_EQ(options.FrameOptions().Size(), 0u);
    EXPECT_EQ(static_cast<int>(options.InterpolationMode()), 4);
    EXPECT_EQ(static_cast<int>(options.PreserveMetadata()), 0);
    EXPECT_FALSE(options.EncoderOptions());
    EXPECT_EQ(static_cast<int>(options.ColorProfileOption()), 0);
    EXPECT_EQ(options.EmbeddedThumbnailMaxSize(), 0u);
    EXPECT_EQ(options.BackgroundColor(), (Windows::UI::Color{0, 255, 255, 255}));
    EXPECT_EQ(static_cast<int>(options.PixelFormat()), 0);
    EXPECT_FALSE(options.PreferPixelFormatWithTransparency());
    EXPECT_EQ(options.DpiX(), 0.0);
    EXPECT_EQ(options.DpiY(), 0.0);
    EXPECT_EQ(static_cast<int>(options.OutputColorPalette()), 0);
    EXPECT_FALSE(options.RawGifFrames());
    EXPECT_EQ(static_cast<int>(options.GifFrameDisposalMethod()), 0);
    EXPECT_FALSE(options.FrameIndex());
    EXPECT_TRUE(options.IgnoreColorProfileIfDoesNotMatchPixelFormat());
    EXPECT_EQ(static_cast<int>(options.ImageProcessingColorSpace()), 4);
    EXPECT_EQ(static_cast<int>(options.ImageProcessingBufferPrecision()), 1);
    EXPECT_TRUE(options.BufferPrecisionAtLeastImagePrecision());
    EXPECT_EQ(static_cast<int>(options.TreatImageAsHdr()), 0);
    EXPECT_EQ(options.ImageProcessingSdrLuminance(), 0.0F);
    EXPECT_EQ(options.DefaultHdrReferenceLuminance(), 0.0F);
    EXPECT_EQ(static_cast<int>(options.HdrToneMapping()), 0);
    EXPECT_FALSE(options.EffectChainData());
    EXPECT_FALSE(options.EffectAssetCache());
    EXPECT_FALSE(options.IgnoreEffectAssetColorProfile());
}

TEST_F(ExportRecords, OptionsStoresValuesOutsideTheListedOnesAndNullReferences) {
    auto options = Options();
    options.PixelFormat(static_cast<CustomExportPixelFormat>(30));
    options.OutputFormat(static_cast<CustomWICOutputFormat>(9));
    options.ImageProcessingBufferPrecision(static_cast<CustomImageProcessingBufferPrecision>(-1));
    options.FrameOptions(nullptr);
    options.FrameIndex(rt::box_value(std::uint32_t{5}).as<Windows::Foundation::IReference<std::uint32_t>>());
    options.BackgroundColor({255, 1, 2, 3});
    EXPECT_EQ(static_cast<int>(options.PixelFormat()), 30);
    EXPECT_EQ(static_cast<int>(options.OutputFormat()), 9);
    EXPECT_EQ(static_cast<int>(options.ImageProcessingBufferPrecision()), -1);
    EXPECT_FALSE(options.FrameOptions());
    ASSERT_TRUE(options.FrameIndex());
    EXPECT_EQ(options.FrameIndex().Value(), 5u);
    EXPECT_EQ(options.BackgroundColor(), (Windows::UI::Color{255, 1, 2, 3}));

    // A reference read back is the object stored; storing null releases it.
    const auto chain = Chain(nullptr);
    options.EffectChainData(chain);
    EXPECT_EQ(options.EffectChainData(), chain);
    options.EffectChainData(nullptr);
    EXPECT_FALSE(options.EffectChainData());
}

TEST_F(ExportRecords, FrameOptionsActivatesWithUnitScaleAndEverythingElseZero) {
    auto frame = Activate<CustomExportFrameOptions>(u"OrvinellComponent.ImageEncoding.CustomExportFrameOptions");
    EXPECT_EQ(frame.Flip(), CustomExportFlip::None);
    EXPECT_EQ(frame.Rotation(), 0.0);
    EXPECT_EQ(frame.Scale(), (Windows::Foundation::Numerics::Vector2{1.0F, 1.0F}));
    EXPECT_EQ(frame.CropRect(), (Windows::Foundation::Rect{0, 0, 0, 0}));
    EXPECT_EQ(frame.MetadataOrientation(), 0u);

    frame.Flip(static_cast<CustomExportFlip>(7));
    frame.Rotation(-450.25);
    frame.CropRect({-1, 2, 0, 40});
    EXPECT_EQ(static_cast<int>(frame.Flip()), 7);
    EXPECT_EQ(frame.Rotation(), -450.25);
    EXPECT_EQ(frame.CropRect(), (Windows::Foundation::Rect{-1, 2, 0, 40}));
}

TEST_F(ExportRecords, ChainHasEffectsAsksTheRootGroup) {
    struct Case {
        const char* name;
        GroupedEffectData root;
        bool expected;
    };
    const Case cases[] = {
        {"no root", nullptr, false},
        {"a root without a list", Group({}), false},
        {"a root whose list is empty",
         [] {
             auto group = Group({});
             group.SetEffectList(rt::single_threaded_vector<IEffectData>());
             return group;
         }(),
         false},
        {"one disabled effect", Group({Exposure(false)}), true},
        {"a disabled root with an effect", Group({Exposure()}, false), true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Chain(c.root).HasEffects(), c.expected) << c.name;
    }
}

TEST_F(ExportRecords, ChainHasEffectOfTypeSearchesTheTreeDepthFirst) {
    const auto inDisabledGroup = Group({Group({Exposure()}, false)});
    const auto nested = Group({Group({}), Group({Group({Exposure()})})});
    const auto disabledEffect = Group({Exposure(false)});
    const auto disabledRoot = Group({Exposure()}, false);
    const rt::guid kExposure = TypeOf(Exposure());
    const rt::guid kGrouped = TypeOf(Group({}).as<IEffectData>());
    struct Case {
        const char* name;
        GroupedEffectData root;
        rt::guid type;
        bool onlyEnabled;
        bool expected;
    };
    const Case cases[] = {
        {"no root", nullptr, kGrouped, false, false},
        {"effect inside a disabled group, enabled only", inDisabledGroup, kExposure, true, false},
        {"effect inside a disabled group", inDisabledGroup, kExposure, false, true},
        {"three groups deep", nested, kExposure, true, true},
        {"a disabled effect, enabled only", disabledEffect, kExposure, true, false},
        {"a disabled effect", disabledEffect, kExposure, false, true},
        {"the root's own type", Group({}), kGrouped, true, true},
        {"the root's own type, disabled root", disabledRoot, kGrouped, false, true},
        {"the root's own type, disabled root, enabled only", disabledRoot, kGrouped, true, false},
        {"a type the tree lacks", nested, kMissing, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Chain(c.root).HasEffectOfType(c.type, c.onlyEnabled), c.expected) << c.name;
    }
}

TEST_F(ExportRecords, ChainGroupsThatHoldThemselvesEndTheSearch) {
    // inner holds root and itself twice: a walk that follows every path never ends.
    auto inner = Group({});
    auto root = Group({inner.as<IEffectData>()});
    inner.SetEffectList(rt::single_threaded_vector<IEffectData>(
        {root.as<IEffectData>(), inner.as<IEffectData>(), inner.as<IEffectData>(), Exposure()}));
    const auto chain = Chain(root);
    const rt::guid kExposure = TypeOf(Exposure());
    EXPECT_TRUE(chain.HasEffectOfType(kExposure, true));
    EXPECT_FALSE(chain.HasEffectOfType(kMissing, false));

    // One group shared by 40 levels, each holding it twice: 2^40 paths, 40 objects.
    auto shared = Group({Exposure(false)});
    for (int level = 0; level < 40; ++level) {
        shared = Group({shared.as<IEffectData>(), shared.as<IEffectData>()});
    }
    EXPECT_FALSE(Chain(shared).HasEffectOfType(kExposure, true));
    EXPECT_TRUE(Chain(shared).HasEffectOfType(kExposure, false));

    inner.SetEffectList(rt::single_threaded_vector<IEffectData>());  // break the cycle so both are freed
}

}  // namespace
