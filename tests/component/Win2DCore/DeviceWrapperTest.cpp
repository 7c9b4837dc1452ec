// DeviceWrapper: the registry by key and flavour, device-lost replacement, cached capability
// answers and Close.
#include <gtest/gtest.h>

#include "tests/component/Win2DCore/TestSupport.h"

namespace {

using namespace win2dcore_test;

Wrapper Get(const rt::guid& key, bool software = false) { return Impl::DeviceWrapper::GetOrCreate(key, software); }

// The handler keeps a reference to counter, so counter must live as long as the device can raise
// the event. The returned value is a copy taken at registration; later events show only in the
// caller's variable.
int CountDeviceLost(const CanvasDevice& device, int& counter) {
    device.DeviceLost([&counter](const CanvasDevice&, const rt::IInspectable&) { ++counter; });
    return counter;
}

TEST(DeviceWrapperRegistry, OneLiveWrapperPerKeyAndFlavour) {
    const auto key = FreshKey();
    auto hardware = Get(key);
    // hardware is still held, so the lookup finds the live wrapper.
    EXPECT_EQ(Get(key), hardware);
    auto software = Get(key, true);
    EXPECT_NE(software, hardware);
    EXPECT_NE(software.Device(), hardware.Device());
    EXPECT_TRUE(software.Device().ForceSoftwareRenderer());
    // The temporary wrapper lives until the end of the statement, so both devices exist while they
    // are compared.
    EXPECT_NE(Get(FreshKey()).Device(), hardware.Device()) << "another key, another device";

    auto shared = Get(Impl::DeviceWrapper::kSharedDeviceKey);
    // Under the shared key the wrapper takes Win2D's own shared device instead of making a private
    // one.
    EXPECT_EQ(shared.Device(), CanvasDevice::GetSharedDevice(false));
}

TEST(DeviceWrapperRegistry, NewWrapperAndDeviceAfterTheLastHolderLetsGo) {
    const auto key = FreshKey();
    auto first = Get(key);
    // Holding the old device keeps its address from being reused, so the inequality below really
    // means a different device.
    const auto firstDevice = first.Device();
    rt::weak_ref<Wrapper> watch(first);
    // This was the only strong reference to the wrapper, so the weak one must now come back empty.
    first = nullptr;
    EXPECT_FALSE(watch.get()) << "the registry holds no strong reference";
    auto second = Get(key);
    EXPECT_NE(second.Device(), firstDevice);
    EXPECT_EQ(Get(key), second);
}

// A lookup that finds a wrapper with a lost device puts a new wrapper in its place under the same
// key. Holders of the old one keep a working object that still answers, but reports itself lost.
TEST(DeviceWrapperRegistry, RemovedDeviceIsReplacedAndOrdinaryKeysRaiseDeviceLost) {
    const auto key = FreshKey();
    auto old = Get(key);
    int lost = 0;
    CountDeviceLost(old.Device(), lost);
    graphics::MarkDeviceRemoved(old.Device());

    auto replacement = Get(key);
    EXPECT_NE(replacement, old);
    EXPECT_NE(replacement.Device(), old.Device());
    // Exactly one event over the removal and the replacement together; a count of 2 would mean
    // that users were told twice.
    EXPECT_EQ(lost, 1);
    // The replacement is now the registered wrapper, so asking again does not replace it a second
    // time.
    EXPECT_EQ(Get(key), replacement);
    EXPECT_TRUE(old.GetIsDeviceLost()) << "the replaced wrapper stays usable";
    EXPECT_EQ(old.GetMaxBitmapSizeForDevice(), 16384);
}

TEST(DeviceWrapperRegistry, SharedKeyLeavesDeviceLostToWin2D) {
    auto old = Get(Impl::DeviceWrapper::kSharedDeviceKey);
    int lost = 0;
    CountDeviceLost(old.Device(), lost);
    graphics::MarkDeviceRemoved(old.Device());

    auto replacement = Get(Impl::DeviceWrapper::kSharedDeviceKey);
    EXPECT_NE(replacement.Device(), old.Device());
    EXPECT_EQ(replacement.Device(), CanvasDevice::GetSharedDevice(false));
    // GetSharedDevice itself tells the old device's users, as Win2D does; the wrapper adds no second event.
    EXPECT_EQ(lost, 1);
}

TEST(DeviceWrapperRegistry, WellKnownKeysAndForeignObjects) {
    EXPECT_EQ(Impl::DeviceWrapper::SharedDeviceKey(), rt::guid("C5E372E9-1DF9-4453-86B9-E0BCC6F38EE5"));
    EXPECT_EQ(Impl::DeviceWrapper::ExportDeviceKey(), rt::guid("EF3391C9-074E-4D4C-8114-192D5E3F6E0D"));
    // An empty reference has no implementation behind it, and From reports that as E_NOINTERFACE
    // instead of returning a reference to nothing.
    const OrvinellComponent::Win2DCore::IDeviceWrapper foreign(nullptr);
    EXPECT_EQ(CodeOf([&] { Impl::DeviceWrapper::From(foreign); }), E_NOINTERFACE);
    // Made directly and not through GetOrCreate, as in most tests below, so each works on a
    // wrapper of its own.
    auto wrapper = rt::make<Impl::DeviceWrapper>(nullptr);
    EXPECT_EQ(&Impl::DeviceWrapper::From(wrapper), rt::try_get_self<Impl::DeviceWrapper>(wrapper));
}

// With no device to ask, capability questions are answered with yes, even for values such as 12345
// or -1, and the bitmap size falls back to 4096. The wrapper counts as lost but not as disposed.
TEST(DeviceWrapper, WithoutADeviceAnswersDefaultsAndIsLost) {
    auto wrapper = rt::make<Impl::DeviceWrapper>(nullptr);
    EXPECT_FALSE(wrapper.Device());
    EXPECT_EQ(wrapper.GetMaxBitmapSizeForDevice(), 4096);
    EXPECT_TRUE(wrapper.GetIsBestQualityColorProfileSupported());
    EXPECT_TRUE(wrapper.GetIsExtendedColorProfileSupported());
    EXPECT_TRUE(wrapper.GetIsPixelFormatSupported(12345));
    EXPECT_TRUE(wrapper.GetIsBufferPrecisionSupported(-1));
    EXPECT_TRUE(wrapper.GetIsHistogramSupported());
    EXPECT_TRUE(wrapper.GetIsHdrToneMapSupported());
    EXPECT_TRUE(wrapper.GetIsDeviceLost());
    EXPECT_FALSE(wrapper.IsDisposed());
    // The static check, unlike the method on a wrapper, treats a missing device as a bad argument.
    EXPECT_EQ(CodeOf([] { Impl::DeviceWrapper::CheckIsDeviceLost(nullptr); }), E_INVALIDARG);
}

// A reported size is used as it stands if it is positive: 8000 stays 8000 and even 1 stays 1, so
// 4096 is a fallback and not a minimum. Zero, -5 and a failed query give 4096, the last although
// the profile says 8000.
TEST(DeviceWrapper, MaximumBitmapSize) {
    struct Case {
        std::int32_t reported;
        // Bit mask of the device queries that are made to fail; 0 lets them succeed.
        std::uint32_t failing;
        std::int32_t expected;
    } cases[] = {
        {8000, 0, 8000}, {0, 0, 4096}, {-5, 0, 4096}, {1, 0, 1}, {8000, graphics::QueryMaximumBitmapSize, 4096}};
    for (const auto& c : cases) {
        graphics::DeviceProfile profile;
        profile.maximumBitmapSize = c.reported;
        profile.failingQueries = c.failing;
        auto wrapper = rt::make<Impl::DeviceWrapper>(graphics::CreateDevice(profile));
        EXPECT_EQ(wrapper.GetMaxBitmapSizeForDevice(), c.expected) << c.reported << " failing " << c.failing;
    }
}

TEST(DeviceWrapper, CapabilitiesFollowTheDeviceAndFailuresAreUnsupported) {
    graphics::DeviceProfile weak;
    weak.pixelFormats = {87, 24};
    weak.bufferPrecisions = {0, 2};
    weak.histogram = false;
    weak.extendedColorProfiles = false;
    // Only this query fails. The other answers are read from the profile, and the device still
    // does not count as lost.
    weak.failingQueries = graphics::QueryBestQualityColorManagement;
    auto wrapper = rt::make<Impl::DeviceWrapper>(graphics::CreateDevice(weak));
    EXPECT_TRUE(wrapper.GetIsPixelFormatSupported(87));
    EXPECT_FALSE(wrapper.GetIsPixelFormatSupported(10));
    EXPECT_TRUE(wrapper.GetIsBufferPrecisionSupported(2));
    EXPECT_FALSE(wrapper.GetIsBufferPrecisionSupported(4));
    EXPECT_FALSE(wrapper.GetIsHistogramSupported());
    EXPECT_FALSE(wrapper.GetIsExtendedColorProfileSupported());
    EXPECT_FALSE(wrapper.GetIsBestQualityColorProfileSupported()) << "a failing query counts as unsupported";
    EXPECT_FALSE(wrapper.GetIsDeviceLost());

    graphics::DeviceProfile failingAll;
    // Sets every bit, so that each query fails.
    failingAll.failingQueries = ~0u;
    // Must be in place before the device below is created, since that device takes the default
    // profile.
    graphics::ScopedDefaultDeviceProfile scoped(failingAll);
    auto failing = rt::make<Impl::DeviceWrapper>(CanvasDevice::CreateWithForceSoftwareRendererOption(false));
    // A device that fails to answer counts as not supporting the feature, the opposite of the yes
    // given when there is no device at all.
    EXPECT_FALSE(failing.GetIsPixelFormatSupported(87));
    EXPECT_FALSE(failing.GetIsBufferPrecisionSupported(0));
    EXPECT_FALSE(failing.GetIsHistogramSupported());
    EXPECT_FALSE(failing.GetIsHdrToneMapSupported());
}

TEST(DeviceWrapper, AnswersAreCachedForTheWrappersLifetime) {
    auto wrapper = rt::make<Impl::DeviceWrapper>(CanvasDevice::CreateWithForceSoftwareRendererOption(false));
    EXPECT_TRUE(wrapper.GetIsHdrToneMapSupported());
    graphics::DeviceProfile noToneMap;
    noToneMap.hdrToneMap = false;
    // The profile changes only after the first answer was given; the second call must repeat that
    // answer and not ask again.
    graphics::ScopedDefaultDeviceProfile scoped(noToneMap);
    EXPECT_TRUE(wrapper.GetIsHdrToneMapSupported()) << "asked once";
}

TEST(DeviceWrapper, RemovedDeviceIsLost) {
    auto wrapper = rt::make<Impl::DeviceWrapper>(CanvasDevice::CreateWithForceSoftwareRendererOption(false));
    EXPECT_FALSE(wrapper.GetIsDeviceLost());
    // A reset reason counts as lost too, both through the wrapper and through the static check.
    graphics::MarkDeviceRemoved(wrapper.Device(), DXGI_ERROR_DEVICE_RESET);
    EXPECT_TRUE(wrapper.GetIsDeviceLost());
    EXPECT_TRUE(Impl::DeviceWrapper::CheckIsDeviceLost(wrapper.Device()));
}

TEST(DeviceWrapper, CloseDisposesButKeepsDeviceAndAnswers) {
    graphics::DeviceProfile profile;
    profile.maximumBitmapSize = 3000;
    profile.pixelFormats = {87};
    auto wrapper = rt::make<Impl::DeviceWrapper>(graphics::CreateDevice(profile));
    const auto device = wrapper.Device();
    EXPECT_EQ(wrapper.GetMaxBitmapSizeForDevice(), 3000);
    // This answer and the size above are fetched before Close, so the same questions afterwards
    // test that they are kept.
    EXPECT_FALSE(wrapper.GetIsPixelFormatSupported(10));

    wrapper.Close();
    // A second Close must do no harm.
    wrapper.Close();
    EXPECT_TRUE(wrapper.IsDisposed());
    // The device was never removed; a closed wrapper reports itself lost all the same.
    EXPECT_TRUE(wrapper.GetIsDeviceLost());
    EXPECT_EQ(wrapper.Device(), device);
    EXPECT_EQ(wrapper.GetMaxBitmapSizeForDevice(), 3000);
    EXPECT_FALSE(wrapper.GetIsPixelFormatSupported(10));
    // Format 87 was not asked about before Close, so this answer shows that the wrapper can still
    // put a new question to its device.
    EXPECT_TRUE(wrapper.GetIsPixelFormatSupported(87));
}

}  // namespace
