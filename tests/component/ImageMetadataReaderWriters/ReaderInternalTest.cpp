/*
 * Drives the internal metadata reader directly over fixture images, a null stream and bytes that
 * hold no image. A reader built from a stream opens it on the first call that needs the decoder,
 * so the tests check both what a good opening yields and that a failed one is never tried again.
 * Other tests hand over a decoder that already exists, once to the internal reader and once to the
 * public one, whose calls are awaited.
 */
#include <gtest/gtest.h>

#include "AwaitResult.h"
#include "WicSupport.h"
#include "component/ImageMetadataReaderWriters/ImageMetadataReader.h"
#include "component/ImageMetadataReaderWriters/ImageMetadataReaderInternal.h"
#include "platform/imaging/codecs/ContainerGuids.h"
#include "platform/runtime/ValueSet.h"
#include "platform/runtime/box.h"
#include "platform/runtime/collections/vector.h"
#include "tests/support/HresultOf.h"

using OrvinellComponent::ImageMetadataReaderWriters::implementation::ImageMetadataReaderInternal;
using Windows::Foundation::Collections::ValueSet;
using namespace wic_support;

namespace {

auto Names(std::vector<rt::hstring> names) { return rt::single_threaded_vector<rt::hstring>(std::move(names)); }

// Building the reader opens nothing yet, so bytes that cannot be decoded would only show in the
// first call that needs the decoder.
ImageMetadataReaderInternal Over(const char* fixture) {
    return ImageMetadataReaderInternal(RandomAccessStreamOver(FixtureBytes(fixture)));
}

}  // namespace

TEST(ImageMetadataReaderInternal, AFailedOpeningIsFinal) {
    ImageMetadataReaderInternal reader(nullptr);
    // Asking for the factory too early fails with its own message and does not use up the one
    // attempt to open: InitializeReader below still reports the null stream.
    const Failure before = FailureOf([&] { (void)reader.WicFactory(); });
    EXPECT_EQ(before.code, E_ILLEGAL_METHOD_CALL);
    EXPECT_EQ(before.message, u"The object must be initialized first.");

    const ValueSet values;
    // If this call did open the reader, the null stream would be reported here and the next call
    // would already get E_NOTIMPL.
    reader.ReadFrameMetadata(Names({}), 0, values);  // no names: nothing opened, nothing raised
    const Failure first = FailureOf([&] { reader.InitializeReader(); });
    EXPECT_EQ(first.code, E_ILLEGAL_METHOD_CALL);
    EXPECT_EQ(first.message, u"The stream must be non-null.");
    // The cause is reported once. Whichever entry point comes next gets the bare code, the
    // initializing call included.
    const auto later = {
        FailureOf([&] { reader.InitializeReader(); }),
        FailureOf([&] { (void)reader.GetFrameCount(); }),
        FailureOf([&] { reader.ReadFrameMetadata(Names({u"System.Title"}), 0, values); }),
        FailureOf([&] { (void)reader.GetContainerMetadataBlockCount(); }),
    };
    for (const Failure& f : later) {
        EXPECT_EQ(f.code, E_NOTIMPL);
        EXPECT_EQ(f.message, rt::to_hstring(rt::system_message(E_NOTIMPL)));  // none of its own
    }
    EXPECT_EQ(values.Size(), 0u);

    // Sixty-four equal bytes match no decoder. WIC's own code comes out of the first call and
    // E_NOTIMPL out of the second, the same rule as for a null stream.
    ImageMetadataReaderInternal noImage(RandomAccessStreamOver(std::vector<std::uint8_t>(64, 0x5a)));
    EXPECT_EQ(CodeOf([&] { (void)noImage.GetFrameCount(); }), WINCODEC_ERR_COMPONENTNOTFOUND);
    EXPECT_EQ(CodeOf([&] { (void)noImage.GetFrameCount(); }), E_NOTIMPL);
}

TEST(ImageMetadataReaderInternal, FactsAndValuesOfFramesAndContainers) {
    auto reader = Over("meta_photo.jpg");
    EXPECT_EQ(reader.GetFrameCount(), 1u);
    EXPECT_EQ(reader.GetContainerFormat(), GUID_ContainerFormatJpeg);
    // The set is a handle to a shared object, so const does not keep the reader from inserting.
    // The name that is not found gets no entry, hence one entry for two names.
    const ValueSet frame;
    reader.ReadFrameMetadata(Names({u"System.Title", u"System.Nothing"}), 0, frame);
    EXPECT_EQ(frame.Size(), 1u);
    EXPECT_EQ(rt::unbox_value<rt::hstring>(frame.Lookup(u"System.Title")), u"Xmp Title");

    // A frame beyond the last reads nothing and leaves the cached frame in place.
    const auto first = reader.GetFrame(0);
    const ValueSet beyond;
    // The file has one frame, so index 1 is the first beyond it. Reading its metadata is silent,
    // while GetFrame(1) raises.
    reader.ReadFrameMetadata(Names({u"System.Title"}), 1, beyond);
    EXPECT_EQ(beyond.Size(), 0u);
    EXPECT_EQ(CodeOf([&] { (void)reader.GetFrame(1); }), WINCODEC_ERR_FRAMEMISSING);
    EXPECT_EQ(reader.GetFrame(0).get(), first.get());

    auto gif = Over("metaread_screen.gif");
    EXPECT_EQ(gif.GetContainerFormat(), GUID_ContainerFormatGif);
    EXPECT_GT(gif.GetContainerMetadataBlockCount(), 0u);
    EXPECT_EQ(reader.GetContainerMetadataBlockCount(), 0u);  // JPEG keeps its blocks in the frame
    EXPECT_GT(reader.GetFrameMetadataBlockCount(0), 2u);     // EXIF, XMP, APP13 at least
}

TEST(ImageMetadataReaderInternal, OrientationOneToEightElseZero) {
    // A result is an orientation from 1 to 8, or 0 when there is none to use. The third fixture
    // shows that a value outside the range is not passed on.
    const std::pair<const char*, std::uint16_t> cases[] = {
        {"metaread_dpi_rotated.jpg", 6},
        {"meta_photo.png", 1},
        {"metaread_orientation9.jpg", 0},
        {"metaread_screen.gif", 0},
    };
    for (const auto& [fixture, expected] : cases) EXPECT_EQ(Over(fixture).GetFrameOrientation(0), expected) << fixture;
}

TEST(ImageMetadataReaderInternal, OverADecoderItsOwnerHolds) {
    const auto factory = Factory();
    // The factory comes in with the decoder, so WicFactory answers without a prior
    // InitializeReader, unlike in a reader over a stream.
    ImageMetadataReaderInternal reader(factory, DecoderOver(factory.get(), FixtureBytes("metaread_dpi_rotated.jpg")));
    EXPECT_EQ(reader.WicFactory().get(), factory.get());
    EXPECT_EQ(reader.GetFrameOrientation(0), 6);
}

TEST(ImageMetadataReader, OverADecoderItsOwnerHolds) {
    const auto factory = Factory();
    const auto reader = OrvinellComponent::ImageMetadataReaderWriters::MakeImageMetadataReader(
        factory, DecoderOver(factory.get(), FixtureBytes("metaread_local_palette.gif")));
    EXPECT_EQ(AwaitResult(reader.GetFrameCountAsync()), 2u);
    // Index 1 is the last of the two frames. Both query paths must be found in it for a size of 2.
    const auto values = AwaitResult(reader.ReadFrameMetadataAsync(Names({u"/imgdesc/Left", u"/imgdesc/Width"}), 1));
    EXPECT_EQ(values.Size(), 2u);
}
