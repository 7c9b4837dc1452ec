// The device an export renders on: the caller's when it can hold the frame at the precision the
// export needs, else the export's own (in software when the hardware one cannot), chosen once
// and changed only for a frame too large for it, with the edit's assets loaded for each device.
#include "AwaitResult.h"
#include "ExportEdits.h"
#include "ExportRenderSupport.h"
#include "component/ImageEncoding/ExportDevice.h"
#include "component/ImageEncoding/ImageEncodingInternalState.h"

namespace {

using namespace export_render;

enum class Chosen { Caller, ExportHardware, ExportSoftware };

graphics::DeviceProfile Profile(std::int32_t maxSize, bool halfFloatFormat = true, bool halfFloatPrecision = true,
                                bool bestQuality = true) {
    graphics::DeviceProfile p;
    p.maximumBitmapSize = maxSize;
    if (!halfFloatFormat) p.pixelFormats.erase(10);
    if (!halfFloatPrecision) p.bufferPrecisions.erase(3);
    p.bestQualityColorManagement = bestQuality;
    return p;
}

TEST(ExportDevice, KeepsACapableDeviceElseTakesTheExportDevice) {
    const struct {
        const char* name;
        std::optional<graphics::DeviceProfile> caller;  // none: the caller passes no device
        graphics::DeviceProfile exportHardware;
        std::uint32_t requiredSize;
        Chosen expected;
    } cases[] = {
        {"no device, a capable export device", std::nullopt, Profile(16384), 0, Chosen::ExportHardware},
        {"no device, export device without half floats", std::nullopt, Profile(16384, false), 0,
         Chosen::ExportSoftware},
        {"no device, export device too small", std::nullopt, Profile(4096), 5000, Chosen::ExportSoftware},
        {"capable caller", Profile(8192), Profile(16384), 8192, Chosen::Caller},
        {"caller of any size when none is needed", Profile(100), Profile(16384), 0, Chosen::Caller},
        {"caller too small", Profile(4096), Profile(16384), 4097, Chosen::ExportSoftware},
        {"caller without half-float buffers", Profile(16384, true, false), Profile(16384), 0, Chosen::ExportSoftware},
        {"caller without best-quality profiles", Profile(16384, true, true, false), Profile(16384), 0,
         Chosen::ExportSoftware},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedExportDevices exportDevices(c.exportHardware);
        const DeviceWrapper caller = c.caller ? CallerDevice(*c.caller) : nullptr;
        const DeviceWrapper chosen = Impl::EnsureCapableDevice(caller, c.requiredSize);
        const DeviceWrapper expected = c.expected == Chosen::Caller           ? caller
                                       : c.expected == Chosen::ExportHardware ? ExportDevice(false)
                                                                              : ExportDevice(true);
        EXPECT_EQ(chosen, expected);
    }
}

struct Frame {
    UINT width, height;
    bool highPrecision = false;
    bool indexed = false;
    ::Windows::Foundation::Rect outputRect{};
};

// Each export's frames in turn, and the device the state holds after each.
TEST(ExportDevice, ChangesOnlyForAFrameTooLargeForIt) {
    const struct {
        const char* name;
        graphics::DeviceProfile caller;
        std::vector<std::pair<Frame, Chosen>> frames;
    } cases[] = {
        {"a large high-precision frame moves to software, a later small one stays",
         Profile(4096),
         {{{8000, 6000, true}, Chosen::ExportSoftware}, {{3000, 2000, true}, Chosen::ExportSoftware}}},
        {"a large frame without high precision keeps the device",
         Profile(4096),
         {{{3000, 2000, true}, Chosen::Caller},
          {{8000, 6000}, Chosen::Caller},
          {{8000, 6000, true}, Chosen::ExportSoftware}}},
        {"an indexed output side rounds up",
         Profile(5000),
         {{{100, 100, false, true, {0, 0, 5000.2f, 100}}, Chosen::ExportSoftware}}},
        {"an indexed output that fits",
         Profile(5001),
         {{{100, 100, false, true, {0, 0, 5000.2f, 100}}, Chosen::Caller},
          {{100, 100, false, true, {0, 0, 100, 6000}}, Chosen::ExportSoftware}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const DeviceWrapper caller = CallerDevice(c.caller);
        const auto state = std::make_shared<Impl::ImageEncodingInternalState>();
        for (const auto& [frame, expected] : c.frames) {
            const auto frameState = std::make_shared<Impl::ImageFrameEncodingInternalState>();
            frameState->UseHighPrecisionScaling = frame.highPrecision;
            frameState->UseIndexedPostProcessing = frame.indexed;
            frameState->OutputRect = frame.outputRect;
            frameState->RetryWithSoftwareDevice = true;
            AwaitAction(Impl::EnsureDeviceAndAssetLoaderForImageFrameProcessing(
                Options(), caller, rt::make_self<PatternSource>(frame.width, frame.height), state, frameState));
            EXPECT_EQ(state->Device, expected == Chosen::Caller ? caller : ExportDevice(true))
                << frame.width << "x" << frame.height;
            EXPECT_FALSE(frameState->RetryWithSoftwareDevice);
        }
    }
}

TEST(ExportDevice, AssetsAreLoadedForEachDeviceAndOnlyForAnEditWithEffects) {
    const auto source = rt::make_self<PatternSource>(8000, 6000);
    const auto options = Options();
    options.EffectChainData(export_edits::EditWithAnEffect());
    const auto state = std::make_shared<Impl::ImageEncodingInternalState>();
    const auto frameState = std::make_shared<Impl::ImageFrameEncodingInternalState>();
    AwaitAction(Impl::EnsureDeviceAndAssetLoaderForImageFrameProcessing(options, CallerDevice(Profile(4096)), source,
                                                                        state, frameState));
    const auto first = state->AssetLoader;
    ASSERT_TRUE(first);
    // The same device for the next frame: the loader is kept.
    AwaitAction(Impl::EnsureDeviceAndAssetLoaderForImageFrameProcessing(options, nullptr, source, state, frameState));
    EXPECT_EQ(state->AssetLoader, first);
    // Too large for it: loaded again on the software device.
    frameState->UseHighPrecisionScaling = true;
    AwaitAction(Impl::EnsureDeviceAndAssetLoaderForImageFrameProcessing(options, nullptr, source, state, frameState));
    EXPECT_EQ(state->Device, ExportDevice(true));
    EXPECT_TRUE(state->AssetLoader);
    EXPECT_NE(state->AssetLoader, first);

    // A chain whose root holds nothing: no loader, and an old one is dropped.
    const auto empty = Options();
    auto chain = rt::make<Impl::CustomExportEffectChainData>();
    chain.RootGroupedEffect(rt::make<OrvinellComponent::Effects::implementation::GroupedEffectData>());
    empty.EffectChainData(chain);
    const auto other = std::make_shared<Impl::ImageEncodingInternalState>();
    other->AssetLoader = first;
    AwaitAction(Impl::EnsureDeviceAndAssetLoaderForImageFrameProcessing(
        empty, CallerDevice(), source, other, std::make_shared<Impl::ImageFrameEncodingInternalState>()));
    EXPECT_FALSE(other->AssetLoader);
}

}  // namespace
