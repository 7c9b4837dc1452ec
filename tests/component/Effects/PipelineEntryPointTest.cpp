// One render as an application makes it, through the exported entry point only: a picture
// loaded into a CustomCanvasVirtualBitmap, an edit as a group, the options over the default
// realizer manager, the group's realizer from the manager, and the result drawn. Later effects
// extend this with real children.
#include "tests/support/ComponentLibrary.h"

#include "AwaitResult.h"
#include "WicSupport.h"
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
#include "platform/runtime/collections/vector_view.h"

namespace {

using namespace OrvinellComponent::Effects;
using ::Microsoft::Graphics::Canvas::ICanvasImage;
using OrvinellComponent::Images::CustomCanvasVirtualBitmap;
using OrvinellComponent::Images::CustomCanvasVirtualBitmapLoadOptions;
using OrvinellComponent::Images::ICustomCanvasVirtualBitmapStatics;
using OrvinellComponent::Win2DCore::DeviceWrapper;
using OrvinellComponent::Win2DCore::IDeviceWrapperStatics;

class PipelineEntryPoint : public ComponentLibrary {
protected:
    static std::vector<::Windows::UI::Color> Drawn(const DeviceWrapper& device, const ICanvasImage& image,
                                                   std::uint32_t width, std::uint32_t height) {
        ::Microsoft::Graphics::Canvas::CanvasRenderTarget target(device.Device(), float(width), float(height));
        auto session = target.CreateDrawingSession();
        session.DrawImage(image);
        session.Close();
        const auto colors = target.GetPixelColors();
        return {colors.begin(), colors.end()};
    }
};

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

    const auto realizer = manager.CreateEffectRealizer(group.as<IEffectData>());
    ASSERT_TRUE(realizer);
    const auto statics = managerFactory.as<Combined::IDefaultEffectRealizerManagerStatics>();
    EXPECT_TRUE(statics.CreateEffectRealizer(group.as<IEffectData>()).as<IGroupedEffectRealizer>());

    const auto edit = group.as<IEffectData>();
    for (const bool hasList : {false, true}) {
        SCOPED_TRACE(hasList ? "an empty list" : "no list");
        if (hasList)
            group.SetEffectList(rt::make<rt::collections::vector_view<IEffectData>>(std::vector<IEffectData>{})
                                    .as<::Windows::Foundation::Collections::IIterable<IEffectData>>());
        state.BeginProcessing(picture);
        const auto result = realizer.ApplyEffectToImageSource(edit, nullptr, picture, device, options, true, state);
        EXPECT_EQ(result, picture) << "an empty edit gives the picture itself";
        const auto size = bitmap.Dimensions();
        EXPECT_EQ(Drawn(device, result, size.Width, size.Height).size(), std::size_t(size.Width) * size.Height);
    }
    EXPECT_TRUE(realizer.HasCachedResources());
    realizer.ClearOutput(true);
    EXPECT_FALSE(realizer.HasCachedResources());
}

}  // namespace
