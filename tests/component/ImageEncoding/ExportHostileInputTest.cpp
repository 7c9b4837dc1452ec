// Damaged and hostile files exported: a file the imaging layer cannot open fails the export with
// the same code, and every other file is either written or fails with an error of its own;
// nothing crashes, hangs or allocates beyond the decoders' limits.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AwaitResult.h"
#include "WicSupport.h"
#include "component/ImageEncoding/CustomExportOptions.h"
#include "component/ImageEncoding/ImageEncodingHelper.h"
#include "platform/storage/InMemoryRandomAccessStream.h"

namespace {

namespace impl = OrvinellComponent::ImageEncoding::implementation;
using OrvinellComponent::ImageEncodingCore::CustomWICOutputFormat;

// The code of opening the file and its first frame through the imaging factory alone.
HRESULT OpeningCode(const std::vector<std::uint8_t>& bytes) {
    const auto factory = wic_support::Factory();
    rt::com_ptr<IWICBitmapDecoder> decoder;
    rt::com_ptr<IWICBitmapFrameDecode> frame;
    const auto stream = wic_support::StreamOver(bytes);
    HRESULT code =
        factory->CreateDecoderFromStream(stream.get(), nullptr, WICDecodeMetadataCacheOnDemand, decoder.put());
    if (rt::succeeded(code)) code = decoder->GetFrame(0, frame.put());
    return code;
}

TEST(ExportHostileInput, FailuresCarryAnErrorAndNothingCrashes) {
    const auto names = wic_support::HostileFixtureNames();
    ASSERT_GT(names.size(), 40u);
    for (const auto& name : names) {
        const auto bytes = wic_support::FixtureBytes(name.c_str());
        const HRESULT opening = OpeningCode(bytes);
        for (const auto format : {CustomWICOutputFormat::Png, CustomWICOutputFormat::Gif}) {
            SCOPED_TRACE(testing::Message() << name << " to " << static_cast<int>(format));
            OrvinellComponent::ImageEncoding::CustomExportOptions options = rt::make<impl::CustomExportOptions>();
            options.OutputFormat(format);
            const ::Windows::Storage::Streams::InMemoryRandomAccessStream output;
            const HRESULT code = CodeOf([&] {
                (void)AwaitResult(impl::ImageEncodingHelper::TranscodeImageWithOptionsAsync(
                    wic_support::RandomAccessStreamOver(bytes), output, options, nullptr));
            });
            if (rt::failed(opening)) {
                // A frame the decoder cannot give fails before the first frame is written, or at it.
                EXPECT_EQ(code, opening);
            } else if (rt::succeeded(code)) {
                EXPECT_GT(output.Size(), 0u);
            }
        }
    }
}

}  // namespace
