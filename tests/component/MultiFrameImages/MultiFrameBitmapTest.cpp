// The animated bitmap: what a load keeps, the property setters, frames shown on request against
// ImageMagick's composition, failed requests, and the counted frame references.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "AwaitResult.h"
#include "LoadSupport.h"
#include "component/Core/CustomVectorViewImpl.h"
#include "component/Images/CustomCanvasVirtualBitmapLoadOptions.h"
#include "component/MultiFrameImages/CustomMultiFrameBitmap.h"
#include "platform/imaging/wicapi/IWICFormatConverter.h"
#include "platform/runtime/box.h"

namespace {

using namespace OrvinellComponent::MultiFrameImages;
using namespace std::chrono_literals;
using Impl = implementation::CustomMultiFrameBitmap;
using OrvinellComponent::Images::CustomCanvasVirtualBitmapLoadOptions;

CustomMultiFrameBitmap LoadFile(const char* file, std::uint32_t frameIndex = 0, bool clamp = false,
                                CustomCanvasVirtualBitmapLoadOptions options = nullptr) {
    auto stream = images_test::RandomAccessStreamOver(wic_support::FixtureBytes(file));
    return AwaitResult(Impl::LoadAsync(images_test::SharedDevice(), stream, options, false, frameIndex, true, clamp));
}

// What FrameChanged and FrameFailed report, in order, with a wait for the next one.
struct FrameEvents {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::string> seen;

    explicit FrameEvents(const CustomMultiFrameBitmap& bitmap) {
        bitmap.FrameChanged([this](const auto&, const CustomMultiFrameBitmapFrameChangedArgs& args) {
            Add("changed " + std::to_string(args.FrameIndex()));
        });
        bitmap.FrameFailed([this](const auto&, const CustomMultiFrameBitmapFrameFailedArgs& args) {
            Add("failed " + std::to_string(args.FrameIndex()) + " reason " + std::to_string(args.Reason()) + " code " +
                std::to_string(args.ErrorCode()) + (args.Message().empty() ? "" : " with message"));
        });
    }
    void Add(std::string what) {
        std::lock_guard guard(lock);
        seen.push_back(std::move(what));
        changed.notify_all();
    }
    bool WaitFor(std::size_t count) {
        std::unique_lock guard(lock);
        return changed.wait_for(guard, 5s, [&] { return seen.size() >= count; });
    }
};

// Asks for a frame, waits for the event that answers it and copies the frame then shown.
CustomMultiFrameBitmapFrameReference ShowFrame(const CustomMultiFrameBitmap& bitmap, FrameEvents& events,
                                               std::uint32_t index) {
    std::size_t before;
    {
        std::lock_guard guard(events.lock);
        before = events.seen.size();
    }
    bitmap.RequestFrame(index);
    EXPECT_TRUE(events.WaitFor(before + 1));
    return bitmap.CreateCurrentFrameReference();
}

TEST(MultiFrameBitmapLoad, AnimatedGifKeepsItsDecoderAndAnimationFacts) {
    auto bitmap = LoadFile("gif_anim.gif");
    ASSERT_TRUE(bitmap);
    EXPECT_EQ(bitmap.FrameCount(), 4u);
    EXPECT_TRUE(bitmap.CanChangeFrame());
    EXPECT_TRUE(bitmap.IsAnimatedContainer());
    EXPECT_TRUE(bitmap.HasCurrentFrame());
    EXPECT_FALSE(bitmap.IsCurrentFramePreview());
    EXPECT_EQ(bitmap.CurrentFrameIndex(), 0u);
    EXPECT_EQ(bitmap.TargetFrameIndex(), -1);
    ASSERT_TRUE(bitmap.ContainerAnimationInfo());
    EXPECT_EQ(bitmap.ContainerFormat(), OrvinellComponent::ImageInfoReadWriteCore::ImageContainerFormat::Gif);
    bitmap.Close();
    bitmap.Close();
    EXPECT_FALSE(bitmap.Device());
    EXPECT_FALSE(bitmap.HasCurrentFrame());
}

TEST(MultiFrameBitmapLoad, ClampedFrameIndexPastTheEndShowsTheFirstFrame) {
    auto bitmap = LoadFile("gif_anim.gif", 4, true);
    ASSERT_TRUE(bitmap);
    EXPECT_EQ(bitmap.CurrentFrameIndex(), 0u);
}

// Objects that kept no stream cannot change frames; Play must not start a timer that would
// only fail on every tick. A multi-frame GIF loaded without its stream stands for the preview
// loads, which keep none either.
TEST(MultiFrameBitmapLoad, WithoutAKeptStreamNothingPlays) {
    auto factory = wic_support::Factory();
    struct Case {
        const char* file;
        std::uint32_t frames;
    } cases[] = {{"jpeg_rgb.jpg", 1}, {"gif_anim.gif", 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        auto decoder = wic_support::DecoderOver(factory.get(), wic_support::FixtureBytes(c.file));
        auto bitmap =
            Impl::LoadFromDecoder(nullptr, images_test::SharedDevice(), factory, decoder,
                                  OrvinellComponent::Images::MakeCustomCanvasVirtualBitmapLoadOptions(), 0, true);
        ASSERT_TRUE(bitmap);
        EXPECT_EQ(bitmap.FrameCount(), c.frames);
        EXPECT_FALSE(bitmap.CanChangeFrame());
        int playing = 0;
        bitmap.IsPlayingChanged([&](const auto&, bool) { ++playing; });
        FrameEvents events(bitmap);
        bitmap.Play();
        std::this_thread::sleep_for(50ms);
        EXPECT_FALSE(bitmap.IsPlaying());
        EXPECT_EQ(playing, 0);
        EXPECT_TRUE(events.seen.empty());
    }
}

// Reads need the decoder: without a kept stream, and once closed, they fail with the object's
// own messages.
TEST(MultiFrameBitmapLoad, MetadataReadsFailWithTheObjectsMessages) {
    const ::Windows::Foundation::Collections::IIterable<rt::hstring> names =
        OrvinellComponent::Core::implementation::WinrtHelpersImpl::MakeCustomVectorView(
            std::vector<rt::hstring>{u"System.Title"});
    auto single = LoadFile("jpeg_rgb.jpg");
    auto closed = LoadFile("gif_anim.gif");
    closed.Close();
    const struct {
        CustomMultiFrameBitmap bitmap;
        const char16_t* message;
    } cases[] = {{single, u"The object was not initialized with a stream."}, {closed, u"Already closed."}};
    for (const auto& c : cases) {
        for (int read = 0; read < 3; ++read) {
            auto operation = read == 0   ? c.bitmap.ReadFrameMetadataAsync(names, 0)
                             : read == 1 ? c.bitmap.ReadFrameOrContainerMetadataAsync(names, 0)
                                         : c.bitmap.ReadContainerMetadataAsync(names);
            try {
                AwaitResult(operation);
                ADD_FAILURE() << "read " << read << " succeeded";
            } catch (const rt::hresult_error& failure) {
                EXPECT_EQ(failure.code(), E_ILLEGAL_METHOD_CALL) << read;
                EXPECT_EQ(failure.message(), rt::hstring(c.message)) << read;
            }
        }
    }
}

// The reads go through a metadata reader over the player's own decoder: the first frame's comment
// is its title, and a name the image lacks is left out.
TEST(MultiFrameBitmapLoad, MetadataReadsUseThePlayersDecoder) {
    const ::Windows::Foundation::Collections::IIterable<rt::hstring> names =
        OrvinellComponent::Core::implementation::WinrtHelpersImpl::MakeCustomVectorView(
            std::vector<rt::hstring>{u"System.Title", u"System.Author"});
    auto animated = LoadFile("gif_anim.gif");
    const auto frame = AwaitResult(animated.ReadFrameMetadataAsync(names, 0));
    EXPECT_EQ(frame.Size(), 1u);
    ASSERT_TRUE(frame.HasKey(u"System.Title"));
    EXPECT_EQ(rt::unbox_value<rt::hstring>(frame.Lookup(u"System.Title")), rt::hstring(u"first frame"));
    const auto either = AwaitResult(animated.ReadFrameOrContainerMetadataAsync(names, 0));
    EXPECT_EQ(either.Size(), 1u);
    animated.Close();
}

TEST(MultiFrameBitmapLoad, SettersClampAndRaiseOnlyOnChange) {
    auto bitmap = LoadFile("gif_anim.gif");
    int speed = 0, compose = 0, loops = 0;
    bitmap.SpeedChanged([&](const auto&, const auto&) { ++speed; });
    bitmap.ComposeFramesChanged([&](const auto&, const auto&) { ++compose; });
    bitmap.LoopCountOverrideChanged([&](const auto&, const auto&) { ++loops; });
    const struct {
        double put, stored;
    } speeds[] = {{0, 0.01}, {1000, 100}, {std::numeric_limits<double>::quiet_NaN(), 100}, {2.5, 2.5}};
    for (const auto& s : speeds) {
        bitmap.Speed(s.put);
        EXPECT_EQ(bitmap.Speed(), s.stored);
    }
    EXPECT_EQ(speed, 3);  // NaN after 1000 stores the same 100
    bitmap.ComposeFrames(true);
    bitmap.ComposeFrames(false);
    EXPECT_EQ(compose, 1);
    bitmap.LoopCountOverride(-1);
    bitmap.LoopCountOverride(0);
    EXPECT_EQ(loops, 1);
}

std::vector<std::uint32_t> CoalescedFrame(const char* name, std::uint32_t index, std::uint32_t frameWidth) {
    auto factory = wic_support::Factory();
    auto strip = wic_support::DecoderOver(factory.get(),
                                          wic_support::FixtureBytes((std::string(name) + "_coalesced.png").c_str()));
    rt::com_ptr<IWICFormatConverter> converter;
    EXPECT_EQ(factory->CreateFormatConverter(converter.put()), S_OK);
    EXPECT_EQ(converter->Initialize(wic_support::FrameOf(strip.get()).get(), GUID_WICPixelFormat32bppPBGRA,
                                    WICBitmapDitherTypeNone, nullptr, 0.0, WICBitmapPaletteTypeCustom),
              S_OK);
    UINT width = 0, height = 0;
    EXPECT_EQ(converter->GetSize(&width, &height), S_OK);
    const auto all = wic_support::PbgraPixels(converter.get());
    std::vector<std::uint32_t> frame;
    for (std::uint32_t row = 0; row < height; ++row) {
        auto begin = all.begin() + std::ptrdiff_t{row} * width + frameWidth * index;
        frame.insert(frame.end(), begin, begin + frameWidth);
    }
    return frame;
}

// Frames asked for one after another are composed as ImageMagick's -coalesce composes them
// (fixtures of tools/fixtures/make_gif_composition_fixtures.sh).
TEST(MultiFrameBitmapFrames, RequestedFramesMatchImageMagicksCoalescedFrames) {
    for (const char* name : {"gif_composition_1_2_3", "gif_composition_2_3_1", "gif_composition_3_3",
                             "gif_composition_outside", "gif_composition_holes"}) {
        SCOPED_TRACE(name);
        auto bitmap = LoadFile((std::string(name) + ".gif").c_str());
        ASSERT_TRUE(bitmap);
        FrameEvents events(bitmap);
        for (std::uint32_t i = 0; i < bitmap.FrameCount(); ++i) {
            if (i > 0) {
                bitmap.RequestFrame(i);
                ASSERT_TRUE(events.WaitFor(i));
                EXPECT_EQ(events.seen.back(), "changed " + std::to_string(i));
            }
            auto reference = bitmap.CreateCurrentFrameReference();
            ASSERT_TRUE(reference);
            EXPECT_EQ(reference.FrameIndex(), i);
            EXPECT_LE(images_test::LargestChannelDifference(images_test::Drawn(reference.Frame()),
                                                            CoalescedFrame(name, i, 40)),
                      1)
                << "frame " << i;
            reference.Close();
        }
    }
}

TEST(MultiFrameBitmapFrames, AFrameThatCannotBeDecodedFailsAndTheCurrentFrameStays) {
    auto bitmap = LoadFile("gif_anim.gif");
    FrameEvents events(bitmap);
    bitmap.RequestFrame(9);
    ASSERT_TRUE(events.WaitFor(1));
    EXPECT_EQ(events.seen[0], "failed 9 reason 1 code " + std::to_string(WINCODEC_ERR_FRAMEMISSING) + " with message");
    EXPECT_EQ(bitmap.CurrentFrameIndex(), 0u);
    EXPECT_TRUE(bitmap.HasCurrentFrame());
    EXPECT_EQ(bitmap.TargetFrameIndex(), -1);
}

TEST(MultiFrameBitmapFrames, RequestingTheShownFrameDecodesNothing) {
    auto bitmap = LoadFile("gif_anim.gif");
    FrameEvents events(bitmap);
    bitmap.RequestFrame(0);
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(events.seen.empty());
    EXPECT_EQ(bitmap.TargetFrameIndex(), -1);
}

// A request made before the loader gets to the previous one supersedes it: the previous target is
// given up (reason 0, no error) and never shown; only the newer frame is decoded and shown. The
// test holds the object's lock so that the pool's loader cannot start between the two requests.
TEST(MultiFrameBitmapFrames, ANewerRequestSupersedesAPendingOne) {
    auto bitmap = LoadFile("gif_anim.gif");
    FrameEvents events(bitmap);
    {
        auto held = rt::try_get_self<Impl>(bitmap)->LockForTest();
        bitmap.RequestFrame(1);
        bitmap.RequestFrame(3);
    }
    ASSERT_TRUE(events.WaitFor(2));
    std::this_thread::sleep_for(20ms);
    std::lock_guard guard(events.lock);
    EXPECT_EQ(events.seen, (std::vector<std::string>{"failed 1 reason 0 code 0", "changed 3"}));
    EXPECT_EQ(bitmap.CurrentFrameIndex(), 3u);
}

// A reload decodes the shown frame again and shows it although its index stays; a single-frame
// object has nothing to reload.
TEST(MultiFrameBitmapFrames, ReloadShowsTheSameFrameAgain) {
    auto bitmap = LoadFile("gif_anim.gif");
    FrameEvents events(bitmap);
    auto before = ShowFrame(bitmap, events, 2);
    bitmap.ReloadFrames();
    ASSERT_TRUE(events.WaitFor(2));
    EXPECT_EQ(events.seen[1], "changed 2");
    auto after = bitmap.CreateCurrentFrameReference();
    EXPECT_NE(before.Frame(), after.Frame());
    EXPECT_EQ(images_test::Drawn(before.Frame()), images_test::Drawn(after.Frame()));

    auto single = LoadFile("jpeg_rgb.jpg");
    FrameEvents none(single);
    single.ReloadFrames();
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(none.seen.empty());
}

// The application's copy keeps the frame alive after the player has moved on; its Close then
// closes the frame, once.
TEST(MultiFrameBitmapReferences, AFrameOutlivesThePlayersMoveWhileACopyIsHeld) {
    auto bitmap = LoadFile("gif_anim.gif");
    FrameEvents events(bitmap);
    auto held = ShowFrame(bitmap, events, 1);
    ASSERT_TRUE(held);
    bitmap.RequestFrame(2);
    ASSERT_TRUE(events.WaitFor(2));
    EXPECT_EQ(held.FrameIndex(), 1u);
    EXPECT_TRUE(held.Frame().Device());
    auto second = held.CreateNewReference();
    held.Close();
    EXPECT_TRUE(second.Frame().Device());
    EXPECT_FALSE(held.CreateNewReference());
    second.Close();
    EXPECT_FALSE(second.Frame().Device());
}

// Two last Closes racing on two copies: exactly one closes the frame.
TEST(MultiFrameBitmapReferences, RacingLastClosesCloseTheFrameOnce) {
    auto bitmap = LoadFile("gif_anim.gif");
    for (int round = 0; round < 50; ++round) {
        auto frame = bitmap.CreateCurrentFrameReference().Frame();
        auto a = rt::make<implementation::CustomMultiFrameBitmapFrameReference>(0u, frame);
        auto b = a.CreateNewReference();
        std::atomic<int> closed{0};
        for (auto& r : {a, b})
            rt::try_get_self<implementation::CustomMultiFrameBitmapFrameReference>(r)->AddClosedHandler(
                [&](const auto&) { closed.fetch_add(1); });
        std::thread other([&] { b.Close(); });
        a.Close();
        other.join();
        EXPECT_EQ(closed.load(), 1);
    }
}

TEST(MultiFrameBitmapReferences, FailedArgumentsOfADroppedRequestAreEmpty) {
    auto args = rt::make<implementation::CustomMultiFrameBitmapFrameFailedArgs>(3u, 0u, 0, rt::hstring{});
    EXPECT_EQ(args.FrameIndex(), 3u);
    EXPECT_EQ(args.Reason(), 0u);
    EXPECT_EQ(args.ErrorCode(), 0);
    EXPECT_TRUE(args.Message().empty());
}

}  // namespace
