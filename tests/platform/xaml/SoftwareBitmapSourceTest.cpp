#include <gtest/gtest.h>

#include "platform/xaml/Windows.UI.Xaml.Media.Imaging.g.h"
#include "platform/xaml/SoftwareBitmapSourceContent.h"
#include "tests/platform/xaml/SoftwareBitmapSupport.h"
#include "tests/platform/xaml/UiThread.h"

using namespace Windows::Graphics::Imaging;
using namespace software_bitmap_support;
using Windows::UI::Xaml::Media::Imaging::ISoftwareBitmapSourceContent;
using Windows::UI::Xaml::Media::Imaging::SoftwareBitmapSource;

namespace {

std::pair<UINT, UINT> PixelSizeOf(const SoftwareBitmapSource& source) {
    rt::com_ptr<ISoftwareBitmapSourceContent> content;
    EXPECT_EQ(source.abi()->QueryInterface(ISoftwareBitmapSourceContent::iid, content.put_void()), S_OK);
    UINT width = 0, height = 0;
    EXPECT_EQ(content->GetPixelSize(&width, &height), S_OK);
    return {width, height};
}

TEST(SoftwareBitmapSource, CannotBeMadeOnAThreadWithoutADispatcher) {
    EXPECT_EQ(CodeOf([] { SoftwareBitmapSource source; }), RPC_E_WRONG_THREAD);
}

TEST(SoftwareBitmapSource, IsFilledOnItsOwnThreadOnly) {
    UiThread ui;
    const auto bitmap = Wrap(CountingBitmap(5, 3).get());
    SoftwareBitmapSource source{nullptr};
    const HRESULT filled = ui.Run([&] {
        return CodeOf([&] {
            source = SoftwareBitmapSource();
            const auto action = source.SetBitmapAsync(bitmap);
            EXPECT_EQ(action.Status(), Windows::Foundation::AsyncStatus::Completed);
        });
    });
    ASSERT_EQ(filled, S_OK);
    EXPECT_EQ(PixelSizeOf(source), std::make_pair(5u, 3u));

    // From this thread, which does not own it.
    EXPECT_EQ(CodeOf([&] { source.SetBitmapAsync(bitmap); }), RPC_E_WRONG_THREAD);
    EXPECT_EQ(CodeOf([&] { source.Close(); }), RPC_E_WRONG_THREAD);

    // Straight alpha is refused; null empties the source.
    const auto straight = Wrap(CountingBitmap(2, 2, GUID_WICPixelFormat32bppBGRA).get());
    EXPECT_EQ(ui.Run([&] { return CodeOf([&] { source.SetBitmapAsync(straight); }); }), E_INVALIDARG);
    EXPECT_EQ(PixelSizeOf(source), std::make_pair(5u, 3u));
    EXPECT_EQ(ui.Run([&] { return CodeOf([&] { source.SetBitmapAsync(nullptr); }); }), S_OK);
    EXPECT_EQ(PixelSizeOf(source), std::make_pair(0u, 0u));
    ui.Run([&] { source = nullptr; return 0; });
}

}  // namespace
