// The indexed writer from its first await to WriteSource: a frame cut against the one before,
// and the frame it keeps for the next GIF frame by disposal.
#include <gtest/gtest.h>

#include "AwaitResult.h"
#include "ExportRenderSupport.h"
#include "ExportWriterSupport.h"
#include "component/ImageEncoding/IndexedImageEncodingHelper.h"

namespace {

using export_render::CallerDevice;
using export_render::DeviceWrapper;
using export_support::EncodedFile;
using export_support::ExportState;
using export_support::FrameState;
using OrvinellComponent::ImageEncoding::implementation::WriteImageFrameWithModifiedPixelsAndPostProcessing;

struct IndexedFrame {
    EncodedFile out{GUID_ContainerFormatGif, ".gif"};
    rt::com_ptr<IWICBitmapDecoder> decoder =
        wic_support::DecoderOver(out.factory(), export_support::ExportFixture("export_photo.png"));
    rt::com_ptr<IWICBitmapFrameDecode> input = wic_support::FrameOf(decoder.get());
    rt::com_ptr<IWICBitmapFrameEncode> frame = out.NewFrame(GUID_WICPixelFormat8bppIndexed);
    ExportState state = export_support::NewExportState();
    FrameState frameState = export_support::NewFrameState();

    explicit IndexedFrame(std::uint8_t disposal) {
        state->IsOutputGif = true;
        frameState->ModifyPixels = frameState->UseIndexedPostProcessing = true;
        frameState->GifDisposalMethod = disposal;
        frameState->OutputPixelFormatInfo =
            std::make_shared<OrvinellComponent::ImageInfoReadWriteCore::PixelFormatInfoOnDemand>(
                rt::com_ptr<IWICImagingFactory>(out.factory()), GUID_WICPixelFormat8bppIndexed);
        frameState->HasOutputPixelFormatInfo = true;
    }

    OrvinellComponent::ImageEncoding::CustomExportOptions options = export_render::Options();

    void Write(const DeviceWrapper& device) {
        AwaitAction(WriteImageFrameWithModifiedPixelsAndPostProcessing(
            options, export_render::FrameOptions(), device, rt::com_ptr<IWICImagingFactory>(out.factory()), decoder,
            out.encoder(), input, rt::com_ptr<IWICBitmapSource>(input.get()), frame, state, frameState));
        ASSERT_EQ(frame->Commit(), S_OK);
        out.Commit();
    }
};

TEST(IndexedWriter, TheFrameKeptForTheNextFollowsTheDisposal) {
    for (const std::uint8_t disposal : {0, 1, 2, 3}) {
        IndexedFrame f(disposal);
        // An earlier frame that showed the same picture: this one is cut to one pixel.
        const rt::com_ptr<IWICBitmapSource> before(f.input.get());
        f.state->PreviousOutputFrame = before;
        f.Write(CallerDevice());
        EXPECT_TRUE(f.frameState->KeepPreviousOutputFrame);
        if (disposal <= 1) {
            ASSERT_TRUE(f.state->PreviousOutputFrame) << int(disposal);
            EXPECT_NE(f.state->PreviousOutputFrame.get(), before.get());
            UINT w = 0, h = 0;
            ASSERT_EQ(f.state->PreviousOutputFrame->GetSize(&w, &h), S_OK);
            EXPECT_EQ(w * 100 + h, 4030u);
        } else if (disposal == 2) {
            EXPECT_FALSE(f.state->PreviousOutputFrame);
        } else {
            EXPECT_EQ(f.state->PreviousOutputFrame.get(), before.get());
        }
        if (writer_files::HaveTool("identify")) {
            EXPECT_EQ(f.out.Identify("%[type] %wx%h%X%Y"), "Palette 1x1+39+29") << int(disposal);
        }
    }
}

}  // namespace
