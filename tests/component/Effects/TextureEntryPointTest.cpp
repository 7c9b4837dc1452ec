// A texture blended over a loaded JPEG as an application does it, through the exported entry
// point only: the record and the root asset loader made by class name, the texture file loaded,
// the edit realized and drawn; a texture that does not decode fails the load and leaves the picture.
#include <cmath>
#include <fstream>
#include <iterator>

#include "tests/support/ComponentLibrary.h"

#include "AwaitResult.h"
#include "WicSupport.h"
#include "component/Effects/BuiltIn/BlendWithTextureEffectData.g.h"
#include "component/Effects/EffectRealizerOptions.g.h"
#include "component/Effects/GroupedEffectData.g.h"
#include "component/Effects/RootEffectAssetLoader.g.h"
#include "component/Images/CustomCanvasVirtualBitmap.g.h"
#include "component/Images/CustomCanvasVirtualBitmapLoadOptions.g.h"
#include "component/Win2DCore/DeviceWrapper.g.h"
#include "platform/graphics/CanvasDrawingSession.h"
#include "platform/graphics/CanvasRenderTarget.h"
#include "platform/runtime/collections/vector_view.h"
#include "platform/storage/StorageFile.h"

namespace {

using namespace OrvinellComponent::Effects;
using ::Microsoft::Graphics::Canvas::ICanvasImage;
using OrvinellComponent::Win2DCore::DeviceWrapper;
using OrvinellComponent::Win2DCore::IDeviceWrapperStatics;

const std::string kEffects = std::string(FIXTURE_DIR) + "/../effects/";

class TextureEntryPoint : public ComponentLibrary {
protected:
    template <typename T>
    static T Make(std::u16string_view className) {
        return Factory(className).ActivateInstance().as<T>();
    }

    static std::vector<::Windows::UI::Color> Drawn(const DeviceWrapper& device, const ICanvasImage& image, int w,
                                                   int h) {
        ::Microsoft::Graphics::Canvas::CanvasRenderTarget target(device.Device(), float(w), float(h));
        auto session = target.CreateDrawingSession();
        session.DrawImage(image);
        session.Close();
        const auto colors = target.GetPixelColors();
        return {colors.begin(), colors.end()};
    }

    static ::Windows::Storage::StorageFile File(const std::string& name) {
        const std::string path = kEffects + name;
        return AwaitResult(::Windows::Storage::StorageFile::GetFileFromPathAsync(
            rt::hstring(std::u16string(path.begin(), path.end()))));
    }

    static GroupedEffectData Edit(const IEffectData& effect) {
        const auto group = Make<GroupedEffectData>(u"OrvinellComponent.Effects.GroupedEffectData");
        group.SetEffectList(rt::make<rt::collections::vector_view<IEffectData>>(std::vector<IEffectData>{effect})
                                .as<::Windows::Foundation::Collections::IIterable<IEffectData>>());
        return group;
    }
};

TEST_F(TextureEntryPoint, ATexturePngMultipliedOverAJpeg) {
    const auto deviceStatics = Factory(u"OrvinellComponent.Win2DCore.DeviceWrapper").as<IDeviceWrapperStatics>();
    const DeviceWrapper device = deviceStatics.GetOrCreate(deviceStatics.SharedDeviceKey(), false);
    const auto loadOptions = Make<OrvinellComponent::Images::CustomCanvasVirtualBitmapLoadOptions>(
        u"OrvinellComponent.Images.CustomCanvasVirtualBitmapLoadOptions");
    const auto bitmap = AwaitResult(
        Factory(u"OrvinellComponent.Images.CustomCanvasVirtualBitmap")
            .as<OrvinellComponent::Images::ICustomCanvasVirtualBitmapStatics>()
            .LoadAsync(device, AwaitResult(File("texture_base.jpg").OpenReadAsync()), loadOptions, 0, true, false));
    const ICanvasImage picture = bitmap.VirtualBitmap();
    constexpr int kW = 40, kH = 24;

    const auto texture =
        Make<BuiltIn::BlendWithTextureEffectData>(u"OrvinellComponent.Effects.BuiltIn.BlendWithTextureEffectData");
    texture.SetTextureFile(File("texture_tile.png"), u"", 1, false);
    texture.TextureSizeMode(2);
    texture.TextureScale({2, 2});
    texture.TextureTileHorizontal(0);
    texture.TextureTileVertical(0);
    texture.TextureOffset({6, 4});
    const auto edit = Edit(texture.as<IEffectData>());
    const auto root = Make<RootEffectAssetLoader>(u"OrvinellComponent.Effects.RootEffectAssetLoader");
    AwaitAction(root.as<IEffectAssetLoader>().LoadAssetsAsync(edit.as<IEffectData>(), device, false, 0, nullptr, false,
                                                              nullptr));
    ASSERT_TRUE(root.GetAssetLoader(texture.as<IEffectData>()));

    const auto manager =
        Make<IEffectRealizerManager>(u"OrvinellComponent.Effects.Combined.DefaultEffectRealizerManager");
    const auto options = Factory(u"OrvinellComponent.Effects.EffectRealizerOptions")
                             .as<IEffectRealizerOptionsFactory>()
                             .CreateInstance(manager);
    options.UseAutoBitmapInterpolationMode(false);
    options.BitmapInterpolationMode(::Microsoft::Graphics::Canvas::CanvasImageInterpolation::NearestNeighbor);
    const auto realizer = manager.CreateEffectRealizer(edit.as<IEffectData>());
    const auto out =
        realizer.ApplyEffectToImageSource(edit.as<IEffectData>(), root, picture, device, options, true, nullptr);
    const auto under = Drawn(device, picture, kW, kH), over = Drawn(device, out, kW, kH);

    std::ifstream in(kEffects + "texture_tile.rgba", std::ios::binary);
    const std::vector<std::uint8_t> texels{std::istreambuf_iterator<char>(in), {}};
    ASSERT_EQ(texels.size(), 8u * 4 * 4);
    int wrong = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const auto& b = under[std::size_t(y) * kW + x];
            const auto& got = over[std::size_t(y) * kW + x];
            // Scaled by 2 and moved by (6, 4): texel ((x - 6) / 2, (y - 4) / 2), once.
            const bool covered = x >= 6 && x < 22 && y >= 4 && y < 12;
            const std::uint8_t* t =
                covered ? &texels[4 * (std::size_t((y - 4) / 2) * 8 + std::size_t((x - 6) / 2))] : nullptr;
            const auto expect = [&](std::uint8_t base, int channel) {
                return t ? int(std::lround(base * t[channel] / 255.0)) : int(base);
            };
            if (std::abs(got.R - expect(b.R, 0)) > 2 || std::abs(got.G - expect(b.G, 1)) > 2 ||
                std::abs(got.B - expect(b.B, 2)) > 2 || got.A != 255)
                ++wrong;
        }
    EXPECT_EQ(wrong, 0);
}

TEST_F(TextureEntryPoint, ATextureThatDoesNotDecodeFailsTheLoadAndLeavesThePicture) {
    const auto deviceStatics = Factory(u"OrvinellComponent.Win2DCore.DeviceWrapper").as<IDeviceWrapperStatics>();
    const DeviceWrapper device = deviceStatics.GetOrCreate(deviceStatics.SharedDeviceKey(), false);
    const ICanvasImage picture = ::Microsoft::Graphics::Canvas::CanvasRenderTarget(device.Device(), 4, 4);
    const auto texture =
        Make<BuiltIn::BlendWithTextureEffectData>(u"OrvinellComponent.Effects.BuiltIn.BlendWithTextureEffectData");
    texture.SetTextureFile(File("texture_broken.png"), u"", 1, false);
    const auto edit = Edit(texture.as<IEffectData>());
    const auto root = Make<RootEffectAssetLoader>(u"OrvinellComponent.Effects.RootEffectAssetLoader");
    const auto failure = FailureOf([&] {
        AwaitAction(root.as<IEffectAssetLoader>().LoadAssetsAsync(edit.as<IEffectData>(), device, false, 0, nullptr,
                                                                  false, nullptr));
    });
    EXPECT_EQ(failure.code, WINCODEC_ERR_COMPONENTNOTFOUND);

    const auto manager =
        Make<IEffectRealizerManager>(u"OrvinellComponent.Effects.Combined.DefaultEffectRealizerManager");
    const auto options = Factory(u"OrvinellComponent.Effects.EffectRealizerOptions")
                             .as<IEffectRealizerOptionsFactory>()
                             .CreateInstance(manager);
    const auto realizer = manager.CreateEffectRealizer(edit.as<IEffectData>());
    EXPECT_EQ(realizer.ApplyEffectToImageSource(edit.as<IEffectData>(), root, picture, device, options, true, nullptr),
              picture);
}

}  // namespace
