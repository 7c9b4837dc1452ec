// The two writers as an application reaches them: activated through the library's exported
// factories, written, flushed, and the result opened again and read back by the public reader.
#include "tests/support/ComponentLibrary.h"

#include "AwaitResult.h"
#include "WriterFiles.h"
#include "component/ImageMetadataReaderWriters/ImageMetadataReader.g.h"
#include "component/ImageMetadataReaderWriters/ImageMetadataReaderInPlaceWriter.g.h"
#include "component/ImageMetadataReaderWriters/ImageMetadataReaderWriter.g.h"
#include "platform/runtime/collections/vector.h"

namespace {

using namespace OrvinellComponent::ImageMetadataReaderWriters;
using namespace writer_files;

// Drives both writers through factories looked up by class name, so activation, the public
// interfaces and the async operations are exercised together. The tests put a fixture in a
// temporary file, write a title, commit it, and reopen the file through a separately activated
// reader to see what landed. The in-place test reads and writes one file, while the re-encoding
// test pairs an input with an empty output.
class MetadataWritersEntryPoint : public ComponentLibrary {
protected:
    template <typename Statics>
    static Statics StaticsOf(const char16_t* name) {
        return Factory(name).as<Statics>();
    }
    static rt::hstring TitleOf(const Windows::Storage::Streams::IRandomAccessStream& stream) {
        const auto reader =
            StaticsOf<IImageMetadataReaderStatics>(u"OrvinellComponent.ImageMetadataReaderWriters.ImageMetadataReader")
                .Create(stream);
        const auto values = AwaitResult(
            reader.ReadFrameOrContainerMetadataAsync(rt::single_threaded_vector<rt::hstring>({u"System.Title"}), 0));
        // An absent title becomes an empty string, so a missing key and a stored empty title look
        // the same to the caller. The GIF test relies on this for its input.
        return values.HasKey(u"System.Title") ? rt::unbox_value<rt::hstring>(values.Lookup(u"System.Title")) : u"";
    }
};

TEST_F(MetadataWritersEntryPoint, InPlaceWriteFlushReopenAndReadBack) {
    const TempFile file(wic_support::FixtureBytes("metawrite_room.jpg"), ".jpg");
    const auto writer = StaticsOf<IImageMetadataReaderInPlaceWriterStatics>(
                            u"OrvinellComponent.ImageMetadataReaderWriters.ImageMetadataReaderInPlaceWriter")
                            .Create(file.open());
    EXPECT_EQ(AwaitResult(writer.GetFrameCountAsync()), 1u);  // it reads as the reader does
    const auto written = AwaitResult(writer.WriteFirstFrameOrContainerMetadataAsync(
        ValuesOf({{u"System.Title", rt::box_value(rt::hstring(u"Through The Library"))}})));
    EXPECT_EQ(written.Size(), 1u);
    AwaitAction(writer.FlushAsync());
    EXPECT_EQ(TitleOf(file.open(0)), u"Through The Library");
    // Instances come from Create with a stream; default activation through the same factory has to
    // answer E_NOTIMPL.
    EXPECT_EQ(CodeOf([&] {
                  Factory(u"OrvinellComponent.ImageMetadataReaderWriters.ImageMetadataReaderInPlaceWriter")
                      .ActivateInstance();
              }),
              E_NOTIMPL);
}

TEST_F(MetadataWritersEntryPoint, ReencodeFlushReopenAndReadBack) {
    const TempFile in(wic_support::FixtureBytes("metawrite_anim.gif"), ".gif");
    const TempFile out({}, ".gif");
    const auto writer = StaticsOf<IImageMetadataReaderWriterStatics>(
                            u"OrvinellComponent.ImageMetadataReaderWriters.ImageMetadataReaderWriter")
                            .Create(in.open(0), out.open());
    // Write and flush are one operation here, so the output is complete once the result arrives.
    const auto written = AwaitResult(writer.WriteFirstFrameOrContainerMetadataAndFlushAsync(
        ValuesOf({{u"System.Title", rt::box_value(rt::hstring(u"Gif Title"))}})));
    EXPECT_EQ(written.Size(), 1u);
    // The flush carries the remaining frames over without any GoToNextFrame call. The GIF has
    // three frames, so the index ends at 2.
    EXPECT_EQ(AwaitResult(writer.GetCurrentFrameIndexAsync()), 2u);
    EXPECT_EQ(TitleOf(out.open(0)), u"Gif Title");
    EXPECT_EQ(TitleOf(in.open(0)), u"");                                      // the input is left as it was
    EXPECT_EQ(CodeOf([&] { AwaitAction(writer.FlushAsync()); }), E_NOTIMPL);  // committed once
}

}  // namespace
