#include <gtest/gtest.h>

#include "SoftwareDecodingSupport.h"
#include "platform/xaml/SoftwareBitmapSourceContent.h"
#include "tests/platform/xaml/UiThread.h"

using namespace software_decoding;
using rt::threading::dispatcher_queue;
using Windows::UI::Xaml::Media::Imaging::ISoftwareBitmapSourceContent;

namespace {

// What the completion handler saw; plain values only, so nothing of the runtime crosses threads.
struct Seen {
    HRESULT code = E_FAIL;
    bool onDispatcherThread = false;
    std::uint32_t width = 0, height = 0;
    UINT sourceWidth = 0, sourceHeight = 0;
};

Seen DecodeToSourceFrom(const std::shared_ptr<dispatcher_queue>& queue, const std::vector<std::uint8_t>& bytes,
                        const DecodeArgs& a) {
    std::promise<Seen> done;
    auto start = [&] {
        const auto operation = Statics().DecodeImageToSoftwareBitmapSourceAsync(
            StreamOf(bytes), a.frameIndex, a.composeFrame, a.clampFrameIndex, a.width, a.height, a.sizeRefersToFrame,
            a.dimensionsMode, a.interpolation, a.targetIccProfile, a.targetColorSpace, a.colorManagement,
            a.thumbnailMode);
        operation.Completed([&, queue](const IAsyncOperation<SoftwareBitmapSourceWithSize>& sender, AsyncStatus) {
            Seen seen;
            seen.onDispatcherThread = queue && queue->has_thread_access();
            seen.code = CodeOf([&] {
                const auto result = sender.GetResults();
                seen.width = result.PixelWidth();
                seen.height = result.PixelHeight();
                rt::com_ptr<ISoftwareBitmapSourceContent> content;
                rt::check_hresult(
                    result.Source().abi()->QueryInterface(ISoftwareBitmapSourceContent::iid, content.put_void()));
                rt::check_hresult(content->GetPixelSize(&seen.sourceWidth, &seen.sourceHeight));
            });
            done.set_value(seen);
        });
    };
    if (queue)
        queue->post(start);
    else
        start();
    return done.get_future().get();
}

TEST(SoftwareBitmapSourceDecoding, MakesAndFillsTheSourceOnTheCallersDispatcherThread) {
    UiThread ui;
    DecodeArgs args;
    args.width = 20;
    args.height = 30;
    const Seen seen = DecodeToSourceFrom(ui.queue, wic_support::FixtureBytes("software_orientation6.jpg"), args);
    ASSERT_EQ(seen.code, S_OK);
    EXPECT_TRUE(seen.onDispatcherThread);
    EXPECT_EQ(seen.width, 20u);
    EXPECT_EQ(seen.height, 30u);
    EXPECT_EQ(seen.sourceWidth, 20u);
    EXPECT_EQ(seen.sourceHeight, 30u);
}

TEST(SoftwareBitmapSourceDecoding, FailsWhereNoDispatcherCanOwnTheSource) {
    const Seen seen = DecodeToSourceFrom(nullptr, wic_support::FixtureBytes("jpeg_rgb.jpg"), {});
    EXPECT_EQ(seen.code, RPC_E_WRONG_THREAD);
}

TEST(SoftwareBitmapSourceDecoding, DecodingFailuresReachTheCaller) {
    UiThread ui;
    const Seen seen = DecodeToSourceFrom(ui.queue, {'x', 'y', 'z'}, {});
    EXPECT_LT(seen.code, 0);
}

TEST(SoftwareBitmapSourceWithSizeFactory, MakesTheRecordAndRefusesTheDefaultConstructor) {
    rt::IInspectable factory(OrvinellComponent::module::GetActivationFactoryForClass(
                                 u"OrvinellComponent.SoftwareImages.SoftwareBitmapSourceWithSize"),
                             rt::take_ownership);
    ASSERT_TRUE(factory);
    const auto made = factory.as<ISoftwareBitmapSourceWithSizeFactory>().CreateInstance(7, 9, nullptr);
    EXPECT_EQ(made.PixelWidth(), 7u);
    EXPECT_EQ(made.PixelHeight(), 9u);
    EXPECT_FALSE(made.Source());
    EXPECT_EQ(CodeOf([&] { factory.as<Windows::Foundation::IActivationFactory>().ActivateInstance(); }), E_NOTIMPL);
}

}  // namespace
