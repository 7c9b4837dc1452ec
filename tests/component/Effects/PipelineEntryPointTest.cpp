// One render as an application makes it, through the exported entry point only: a picture
// loaded into a CustomCanvasVirtualBitmap, an edit as a group, the options over the default
// realizer manager, the group's realizer from the manager, and the result drawn; then a group of
// built-in effects made by class name, drawn against the same Win2D graph written out by hand on
// the platform, and drawn again after one slider moved; last the edits a person makes to a
// photograph, one slider after another, each render matching a fresh realization of the edit.
#include "tests/support/ComponentLibrary.h"

#include <functional>

#include "AwaitResult.h"
#include "WicSupport.h"
#include "component/Effects/BuiltIn/ContrastEffectData.g.h"
#include "component/Effects/BuiltIn/ExposureEffectData.g.h"
#include "component/Effects/BuiltIn/HighlightsAndShadowsEffectData.g.h"
#include "component/Effects/BuiltIn/HueSaturationEffectAdjustmentData.g.h"
#include "component/Effects/BuiltIn/HueSaturationEffectData.g.h"
#include "component/Effects/BuiltIn/SharpenEffectData.g.h"
#include "component/Effects/BuiltIn/Transform2DEffectData.g.h"
#include "component/Effects/BuiltIn/VignetteEffectData.g.h"
#include "component/Effects/Combined/DefaultEffectRealizerManager.g.h"
#include "component/Effects/EffectRealizerOptions.g.h"
#include "component/Effects/GroupedEffectData.g.h"
#include "component/Effects/GroupedEffectRealizer.g.h"
#include "component/Effects/ImageProcessingState.g.h"
#include "component/Images/CustomCanvasVirtualBitmap.g.h"
#include "component/Images/CustomCanvasVirtualBitmapLoadOptions.g.h"
#include "component/Win2DCore/DeviceWrapper.g.h"
#include "platform/graphics/CanvasDrawingSession.h"
#include "platform/graphics/CanvasRenderTarget.h"
#include "platform/graphics/ContrastEffect.h"
#include "platform/graphics/ExposureEffect.h"
#include "platform/graphics/Transform2DEffect.h"
#include "platform/runtime/collections/vector_view.h"

namespace {

using namespace OrvinellComponent::Effects;
using ::Microsoft::Graphics::Canvas::CanvasBufferPrecision;
using ::Microsoft::Graphics::Canvas::CanvasImageInterpolation;
using ::Microsoft::Graphics::Canvas::ICanvasImage;
using ::Microsoft::Graphics::Canvas::Effects::ContrastEffect;
using ::Microsoft::Graphics::Canvas::Effects::EffectBorderMode;
using ::Microsoft::Graphics::Canvas::Effects::ExposureEffect;
using ::Microsoft::Graphics::Canvas::Effects::Transform2DEffect;
using OrvinellComponent::Images::CustomCanvasVirtualBitmap;
using OrvinellComponent::Images::CustomCanvasVirtualBitmapLoadOptions;
using OrvinellComponent::Images::ICustomCanvasVirtualBitmapStatics;
using OrvinellComponent::Win2DCore::DeviceWrapper;
using OrvinellComponent::Win2DCore::IDeviceWrapperStatics;

class PipelineEntryPoint : public ComponentLibrary {
protected:
    // Draws the image at the origin of a new target and returns its colours row by row, so pixel
    // (x, y) is at y * width + x. Whatever lies beyond width x height is cut off.
    static std::vector<::Windows::UI::Color> Drawn(const DeviceWrapper& device, const ICanvasImage& image,
                                                   std::uint32_t width, std::uint32_t height) {
        ::Microsoft::Graphics::Canvas::CanvasRenderTarget target(device.Device(), float(width), float(height));
        auto session = target.CreateDrawingSession();
        session.DrawImage(image);
        // The session must be closed before the pixels are read, as its drawing is only complete
        // on the target then.
        session.Close();
        const auto colors = target.GetPixelColors();
        return {colors.begin(), colors.end()};
    }

    // Activates a class by name through its factory, as an application would. T may be the class
    // itself or an interface it implements, as with IEffectRealizerManager below.
    template <typename T>
    static T Make(std::u16string_view className) {
        return Factory(className).ActivateInstance().as<T>();
    }

    // The graph that contrast, exposure and a uniform scale stand for, made on the platform.
    static ICanvasImage ByHand(const ICanvasImage& source, float contrast, float exposureAmount, float scale) {
        // The order is that of the group's children in the test: contrast, then exposure, then
        // scale. Swapping contrast and exposure would give other colours.
        ContrastEffect contrastEffect;
        contrastEffect.Contrast(contrast);
        contrastEffect.Source(source);
        ExposureEffect exposure;
        // The effect data's amount is half of Win2D's exposure value: 0.25 becomes 0.5 and -0.5
        // becomes -1. Contrast is passed on as it is.
        exposure.Exposure(2 * exposureAmount);
        exposure.Source(contrastEffect);
        Transform2DEffect transform;
        // Interpolation and border mode have to be those the component uses, because the results
        // are compared pixel for pixel and another mode would alter the resampled colours or the
        // edges.
        transform.InterpolationMode(CanvasImageInterpolation::MultiSampleLinear);
        transform.BorderMode(EffectBorderMode::Hard);
        // Scale on the diagonal and no offset, so the picture shrinks towards the origin, where
        // Drawn places it.
        transform.TransformMatrix({scale, 0, 0, scale, 0, 0});
        transform.Source(exposure);
        return transform;
    }
};

// Renders the same group twice with one realizer, first before it was given a list and then with
// an empty one. Both must hand back the source object, not a copy or a wrapping effect.
TEST_F(PipelineEntryPoint, AnEmptyEditOfALoadedPictureDrawsThePicture) {
    const auto deviceStatics = Factory(u"OrvinellComponent.Win2DCore.DeviceWrapper").as<IDeviceWrapperStatics>();
    const DeviceWrapper device = deviceStatics.GetOrCreate(deviceStatics.SharedDeviceKey(), false);
    const auto loadOptions = Factory(u"OrvinellComponent.Images.CustomCanvasVirtualBitmapLoadOptions")
                                 .ActivateInstance()
                                 .as<CustomCanvasVirtualBitmapLoadOptions>();
    const auto loader =
        Factory(u"OrvinellComponent.Images.CustomCanvasVirtualBitmap").as<ICustomCanvasVirtualBitmapStatics>();
    const auto bytes = wic_support::FixtureBytes("software_orientation6.jpg");  // 60 x 40, orientation 6
    const CustomCanvasVirtualBitmap bitmap =
        AwaitResult(loader.LoadAsync(device, wic_support::RandomAccessStreamOver(bytes), loadOptions, 0, false, false));
    const ICanvasImage picture = bitmap.VirtualBitmap();

    const auto group =
        Factory(u"OrvinellComponent.Effects.GroupedEffectData").ActivateInstance().as<GroupedEffectData>();
    const auto managerFactory = Factory(u"OrvinellComponent.Effects.Combined.DefaultEffectRealizerManager");
    const auto manager = managerFactory.ActivateInstance().as<IEffectRealizerManager>();
    const auto options = Factory(u"OrvinellComponent.Effects.EffectRealizerOptions")
                             .as<IEffectRealizerOptionsFactory>()
                             .CreateInstance(manager);
    const auto state =
        Factory(u"OrvinellComponent.Effects.ImageProcessingState").ActivateInstance().as<IImageProcessingState>();

    // Asserted rather than expected, because the calls below go through this realizer.
    const auto realizer = manager.CreateEffectRealizer(group.as<IEffectData>());
    ASSERT_TRUE(realizer);
    const auto statics = managerFactory.as<Combined::IDefaultEffectRealizerManagerStatics>();
    // The static method of the class must choose a realizer for groups as well; the cast to
    // IGroupedEffectRealizer checks the kind, not only that something came back.
    EXPECT_TRUE(statics.CreateEffectRealizer(group.as<IEffectData>()).as<IGroupedEffectRealizer>());

    const auto edit = group.as<IEffectData>();
    // The pass without a list has to come first: once set, the list stays on the group.
    for (const bool hasList : {false, true}) {
        SCOPED_TRACE(hasList ? "an empty list" : "no list");
        if (hasList)
            group.SetEffectList(rt::make<rt::collections::vector_view<IEffectData>>(std::vector<IEffectData>{})
                                    .as<::Windows::Foundation::Collections::IIterable<IEffectData>>());
        state.BeginProcessing(picture);
        const auto result = realizer.ApplyEffectToImageSource(edit, nullptr, picture, device, options, true, state);
        EXPECT_EQ(result, picture) << "an empty edit gives the picture itself";
        // The size is asked of the bitmap, not written down from the file, whose orientation turns
        // the picture by a quarter. The check below counts pixels only; it shows that the result
        // can be drawn, not what its colours are.
        const auto size = bitmap.Dimensions();
        EXPECT_EQ(Drawn(device, result, size.Width, size.Height).size(), std::size_t(size.Width) * size.Height);
    }
    // The realizer reports cached resources even though both passes returned the picture itself,
    // and ClearOutput(true) must leave none.
    EXPECT_TRUE(realizer.HasCachedResources());
    realizer.ClearOutput(true);
    EXPECT_FALSE(realizer.HasCachedResources());
}

// Compares the component's render with the graph from ByHand, changes one amount, and compares
// again. The second render must reuse the first one's output object and still show the new amount.
TEST_F(PipelineEntryPoint, AGroupOverALoadedJpegRendersAndRerendersAfterOneChange) {
    const auto deviceStatics = Factory(u"OrvinellComponent.Win2DCore.DeviceWrapper").as<IDeviceWrapperStatics>();
    const DeviceWrapper device = deviceStatics.GetOrCreate(deviceStatics.SharedDeviceKey(), false);
    const auto loadOptions =
        Make<CustomCanvasVirtualBitmapLoadOptions>(u"OrvinellComponent.Images.CustomCanvasVirtualBitmapLoadOptions");
    // Set in this test only; the other two load with the option left at its default.
    loadOptions.ForceCanvasBitmap(true);
    const CustomCanvasVirtualBitmap bitmap = AwaitResult(
        Factory(u"OrvinellComponent.Images.CustomCanvasVirtualBitmap")
            .as<ICustomCanvasVirtualBitmapStatics>()
            .LoadAsync(device,
                       wic_support::RandomAccessStreamOver(wic_support::FixtureBytes("software_orientation6.jpg")),
                       loadOptions, 0, false, false));
    ASSERT_TRUE(bitmap);
    const ICanvasImage source = bitmap.VirtualBitmap();

    const auto contrast = Make<BuiltIn::ContrastEffectData>(u"OrvinellComponent.Effects.BuiltIn.ContrastEffectData");
    contrast.Amount(0.5);
    const auto exposure = Make<BuiltIn::ExposureEffectData>(u"OrvinellComponent.Effects.BuiltIn.ExposureEffectData");
    exposure.Amount(0.25);
    const auto transform =
        Make<BuiltIn::Transform2DEffectData>(u"OrvinellComponent.Effects.BuiltIn.Transform2DEffectData");
    transform.Transform({0.5f, 0, 0, 0.5f, 0, 0});
    const auto group = Make<GroupedEffectData>(u"OrvinellComponent.Effects.GroupedEffectData");
    // The list order is the order of application. Contrast 0.5, exposure 0.25 and scale 0.5 return
    // below as the arguments of ByHand.
    const std::vector<IEffectData> children = {contrast.as<IEffectData>(), exposure.as<IEffectData>(),
                                               transform.as<IEffectData>()};
    group.SetEffectList(rt::make<rt::collections::vector_view<IEffectData>>(children)
                            .as<::Windows::Foundation::Collections::IIterable<IEffectData>>());

    const auto manager =
        Make<IEffectRealizerManager>(u"OrvinellComponent.Effects.Combined.DefaultEffectRealizerManager");
    const auto options = Factory(u"OrvinellComponent.Effects.EffectRealizerOptions")
                             .as<IEffectRealizerOptionsFactory>()
                             .CreateInstance(manager);
    // Fixed before the first render, so that the two renders differ in nothing but the exposure.
    options.BufferPrecision(CanvasBufferPrecision::Precision8UIntNormalized);
    const auto state = Make<ImageProcessingState>(u"OrvinellComponent.Effects.ImageProcessingState");
    // Activated by its own class name here, while the other tests get theirs from the manager.
    const auto realizer = Make<IEffectRealizer>(u"OrvinellComponent.Effects.GroupedEffectRealizer");
    // Both renders share one state and one realizer. Each pass begins with the same source object,
    // which keeps the state's history, so the second pass can tell that only the exposure changed.
    // The group is read at each call and so brings its current amounts.
    const auto render = [&] {
        state.BeginProcessing(source);
        return realizer.ApplyEffectToImageSource(group.as<IEffectData>(), nullptr, source, device, options, true,
                                                 state);
    };

    const auto first = render();
    ASSERT_TRUE(first);
    const auto size = bitmap.Dimensions();
    // Half the size, rounded up so that an odd edge keeps its last partly covered pixel: 60 gives
    // 30, and 61 would give 31.
    const std::uint32_t w = (size.Width + 1) / 2, h = (size.Height + 1) / 2;
    const auto drawn = Drawn(device, first, w, h);
    // The index is that of the middle pixel: for 30 x 20 it is 30 * 10 + 15 = 315. Without this
    // check two blank targets would also compare equal below.
    EXPECT_EQ(drawn[std::size_t(w) * (h / 2) + w / 2].A, 255) << "the picture is drawn";
    EXPECT_EQ(drawn, Drawn(device, ByHand(source, 0.5f, 0.25f, 0.5f), w, h));

    exposure.Amount(-0.5);
    const auto second = render();
    // Compares object identity, not pixels. As both names now stand for one object, drawing the
    // first result again would show the new exposure, which is why its colours were read before
    // the change.
    EXPECT_EQ(second, first) << "the last Win2D effect is kept, only the exposure rewritten";
    EXPECT_EQ(Drawn(device, second, w, h), Drawn(device, ByHand(source, 0.5f, -0.5f, 0.5f), w, h));
    // The old amount is built by hand once more, to show that the change is visible at all and
    // that the kept graph did not go on drawing the earlier exposure.
    EXPECT_NE(Drawn(device, second, w, h), Drawn(device, ByHand(source, 0.5f, 0.25f, 0.5f), w, h));
}

// Keeps one realizer through a series of edits and checks each render three ways: it differs from
// the one before, it is the same object when asked for again, and it matches the pixels of a
// realizer made for that moment.
TEST_F(PipelineEntryPoint, EditsOfAPhotographRerenderAfterEachChange) {
    const auto deviceStatics = Factory(u"OrvinellComponent.Win2DCore.DeviceWrapper").as<IDeviceWrapperStatics>();
    const DeviceWrapper device = deviceStatics.GetOrCreate(deviceStatics.SharedDeviceKey(), false);
    const auto loadOptions =
        Make<CustomCanvasVirtualBitmapLoadOptions>(u"OrvinellComponent.Images.CustomCanvasVirtualBitmapLoadOptions");
    const CustomCanvasVirtualBitmap bitmap = AwaitResult(
        Factory(u"OrvinellComponent.Images.CustomCanvasVirtualBitmap")
            .as<ICustomCanvasVirtualBitmapStatics>()
            .LoadAsync(device, wic_support::RandomAccessStreamOver(wic_support::FixtureBytes("jpeg_scaled_plasma.jpg")),
                       loadOptions, 0, false, false));
    ASSERT_TRUE(bitmap);
    const ICanvasImage source = bitmap.VirtualBitmap();
    const auto size = bitmap.Dimensions();

    const auto exposure = Make<BuiltIn::ExposureEffectData>(u"OrvinellComponent.Effects.BuiltIn.ExposureEffectData");
    const auto tones = Make<BuiltIn::HighlightsAndShadowsEffectData>(
        u"OrvinellComponent.Effects.BuiltIn.HighlightsAndShadowsEffectData");
    const auto hues =
        Make<BuiltIn::HueSaturationEffectData>(u"OrvinellComponent.Effects.BuiltIn.HueSaturationEffectData");
    const auto reds = Make<BuiltIn::HueSaturationEffectAdjustmentData>(
        u"OrvinellComponent.Effects.BuiltIn.HueSaturationEffectAdjustmentData");
    // The list holds the adjustment object itself. The edits below write to it directly and never
    // set the list again, so a change inside a nested object has to be noticed too.
    hues.Adjustments(rt::make_vector_view<BuiltIn::HueSaturationEffectAdjustmentData>({reds}));
    const auto vignette = Make<BuiltIn::VignetteEffectData>(u"OrvinellComponent.Effects.BuiltIn.VignetteEffectData");
    const auto sharpen = Make<BuiltIn::SharpenEffectData>(u"OrvinellComponent.Effects.BuiltIn.SharpenEffectData");
    const auto group = Make<GroupedEffectData>(u"OrvinellComponent.Effects.GroupedEffectData");
    // All five effects are in the chain from the start with their initial amounts. The edits only
    // change values, never the list, and reach effects at different places in it, so the steps
    // before and after the changed one vary.
    const std::vector<IEffectData> children = {exposure.as<IEffectData>(), tones.as<IEffectData>(),
                                               hues.as<IEffectData>(), vignette.as<IEffectData>(),
                                               sharpen.as<IEffectData>()};
    group.SetEffectList(rt::make<rt::collections::vector_view<IEffectData>>(children)
                            .as<::Windows::Foundation::Collections::IIterable<IEffectData>>());

    const auto manager =
        Make<IEffectRealizerManager>(u"OrvinellComponent.Effects.Combined.DefaultEffectRealizerManager");
    const auto options = Factory(u"OrvinellComponent.Effects.EffectRealizerOptions")
                             .as<IEffectRealizerOptionsFactory>()
                             .CreateInstance(manager);
    options.BufferPrecision(CanvasBufferPrecision::Precision8UIntNormalized);
    const auto state = Make<ImageProcessingState>(u"OrvinellComponent.Effects.ImageProcessingState");
    const auto realizer = manager.CreateEffectRealizer(group.as<IEffectData>());
    // The realizer is a parameter so that the kept one and the fresh ones run through the same
    // source, options and state. Each call starts a pass of its own.
    const auto render = [&](const IEffectRealizer& by) {
        state.BeginProcessing(source);
        return by.ApplyEffectToImageSource(group.as<IEffectData>(), nullptr, source, device, options, true, state);
    };

    // The edits add up: none is undone before the next, so their order matters. The last entry
    // writes two values in one go, and a single render must pick up both. The lambdas hold
    // references to the effect data above, which outlives the array.
    struct Edit {
        const char* what;
        std::function<void()> apply;
    } const edits[] = {
        {"exposure", [&] { exposure.Amount(0.3); }},
        {"shadows", [&] { tones.Shadows(0.6); }},
        {"highlights", [&] { tones.Highlights(-0.5); }},
        {"the reds' saturation", [&] { reds.SaturationAmount(-0.8); }},
        {"the reds' hue", [&] { reds.HueAmount(0.3); }},
        {"vignette", [&] { vignette.Amount(0.8); }},
        {"sharpen", [&] { sharpen.Amount(5); }},
        {"the reds back", [&] { reds.SaturationAmount(0), reds.HueAmount(0); }},
    };
    // The render before any edit, against which the first change is measured.
    auto before = Drawn(device, render(realizer), size.Width, size.Height);
    for (const auto& edit : edits) {
        SCOPED_TRACE(edit.what);
        edit.apply();
        const auto output = render(realizer);
        // The pixels are read before anything else is rendered, since later passes may rewrite the
        // same output object.
        const auto drawn = Drawn(device, output, size.Width, size.Height);
        EXPECT_NE(drawn, before) << "the change shows";
        // With nothing changed since the last pass, the realizer must return the very same object
        // instead of building another.
        EXPECT_EQ(render(realizer), output) << "an unchanged edit gives the same image";
        // A new realizer has no earlier graph to lean on, so its pixels serve as the reference. An
        // effect that the kept realizer failed to update would show up as a difference here.
        EXPECT_EQ(drawn,
                  Drawn(device, render(manager.CreateEffectRealizer(group.as<IEffectData>())), size.Width, size.Height))
            << "the kept graph draws as one built afresh";
        // Each edit is compared with the one just before it, not with the untouched photograph, so
        // a slider without effect cannot hide behind earlier changes.
        before = drawn;
    }
}

}  // namespace
