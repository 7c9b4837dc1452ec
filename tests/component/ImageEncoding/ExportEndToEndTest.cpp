// Exports as an application makes them: the component library opened at run time, the export's
// statics asked of its DllGetActivationFactory, a fixture read from a file stream and the output
// written into a stream in memory, then read back by independent tools where they are installed.
#include "tests/support/ComponentLibrary.h"

#include <cstdint>
#include <vector>

#include "AwaitResult.h"
#include "IndependentDecoder.h"
#include "WicSupport.h"
#include "component/ImageEncoding/CustomExportOptions.g.h"
#include "component/ImageEncoding/ImageEncodingHelper.g.h"
#include "component/Win2DCore/DeviceWrapper.g.h"
#include "platform/runtime/box.h"
#include "platform/storage/InMemoryRandomAccessStream.h"

namespace {

using namespace OrvinellComponent::ImageEncoding;
using OrvinellComponent::ImageEncodingCore::CustomWICOutputFormat;
using OrvinellComponent::Win2DCore::DeviceWrapper;

class ExportEntryPoint : public ComponentLibrary {
protected:
    struct Exported {
        Failure failure;
        CustomWICTranscodeResult result = CustomWICTranscodeResult::Success;
        std::vector<std::uint8_t> bytes;
    };

    static CustomExportOptions Options() {
        return Factory(u"OrvinellComponent.ImageEncoding.CustomExportOptions")
            .ActivateInstance()
            .as<CustomExportOptions>();
    }

    static Exported Export(const char* fixture, const CustomExportOptions& options,
                           const DeviceWrapper& device = nullptr) {
        const auto statics =
            Factory(u"OrvinellComponent.ImageEncoding.ImageEncodingHelper").as<IImageEncodingHelperStatics>();
        const ::Windows::Storage::Streams::InMemoryRandomAccessStream output;
        Exported exported;
        exported.failure = FailureOf([&] {
            exported.result = AwaitResult(statics.TranscodeImageWithOptionsAsync(
                wic_support::RandomAccessStreamOver(wic_support::FixtureBytes(fixture)), output, options, device));
        });
        exported.bytes = BytesOf(output);
        return exported;
    }

    static std::vector<std::uint8_t> BytesOf(const ::Windows::Storage::Streams::IRandomAccessStream& stream) {
        rt::com_ptr<IStream> com;
        EXPECT_EQ(CreateStreamOverRandomAccessStream(stream.abi(), IStream::iid, com.put_void()), S_OK);
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(stream.Size()));
        EXPECT_EQ(com->Seek({}, STREAM_SEEK_SET, nullptr), S_OK);
        ULONG read = 0;
        if (!bytes.empty()) {
            EXPECT_EQ(com->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &read), S_OK);
        }
        return bytes;
    }

    static ::Windows::Foundation::IReference<std::uint32_t> Index(std::uint32_t value) {
        return rt::box_value(value).as<::Windows::Foundation::IReference<std::uint32_t>>();
    }
};

TEST_F(ExportEntryPoint, AFrameIndexPastTheLastFrameFailsBeforeAnythingIsWritten) {
    for (const auto& [fixture, index] : {std::pair{"export_anim.gif", 3u}, {"export_exif.jpg", 1u}}) {
        auto options = Options();
        options.FrameIndex(Index(index));
        options.OutputFormat(CustomWICOutputFormat::Png);
        const Exported exported = Export(fixture, options);
        EXPECT_EQ(exported.failure.code, E_INVALIDARG) << fixture;
        EXPECT_EQ(exported.failure.message, u"The frame index is out of range.") << fixture;
        EXPECT_TRUE(exported.bytes.empty()) << fixture;
    }
}

}  // namespace
