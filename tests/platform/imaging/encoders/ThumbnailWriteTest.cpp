// Frame thumbnails: the JPEG encoder keeps one as a baseline JPEG behind EXIF's IFD1, where
// exiftool and our decoder find it; codecs without thumbnails, and thumbnails that cannot fit a
// JPEG segment, are refused before any row is written.
#include "IndependentDecoder.h"

namespace {

using namespace encoder_test;

TEST(ThumbnailWrite, JpegFramesKeepTheirThumbnailInExif) {
    Session s(GUID_ContainerFormatJpeg);
    WICPixelFormatGUID format = GUID_WICPixelFormat24bppBGR;
    ASSERT_EQ(s.frame->SetPixelFormat(&format), S_OK);
    const Image thumbnail = pattern(32, 24, GUID_WICPixelFormat24bppBGR, true);
    ASSERT_EQ(s.frame->SetThumbnail(bitmapOf(thumbnail).get()), S_OK);
    ASSERT_EQ(s.frame->WriteSource(bitmapOf(pattern(64, 48, GUID_WICPixelFormat24bppBGR, true)).get(), nullptr), S_OK);
    const auto bytes = s.finish();

    // Ours: the frame's thumbnail.
    rt::com_ptr<IWICBitmapSource> read;
    ASSERT_EQ(decode(bytes)->GetThumbnail(read.put()), S_OK);
    UINT w = 0, h = 0;
    ASSERT_EQ(read->GetSize(&w, &h), S_OK);
    EXPECT_EQ(w, 32u);
    EXPECT_EQ(h, 24u);
    if (!haveTool("exiftool") || !haveTool("identify")) GTEST_SKIP() << "exiftool or ImageMagick is not installed";
    // exiftool's: the bytes behind IFD1, which ImageMagick reads as the thumbnail's picture.
    const std::string size = runOnBytes(bytes, ".jpg", "exiftool -b -ThumbnailImage {} | identify -format '%w %h' -");
    EXPECT_EQ(size, "32 24");
    const std::string main = runOnBytes(bytes, ".jpg", "identify -format '%w %h' {}");
    EXPECT_EQ(main, "64 48");
}

TEST(ThumbnailWrite, RefusedWhereTheyCannotBeKept) {
    const Image small = pattern(8, 8, GUID_WICPixelFormat24bppBGR, true);
    {
        Session s(GUID_ContainerFormatPng);
        EXPECT_EQ(s.frame->SetThumbnail(bitmapOf(small).get()), WINCODEC_ERR_UNSUPPORTEDOPERATION);
    }
    {
        Session s(GUID_ContainerFormatJpeg);
        // More pixels than one segment can hold, refused before encoding.
        EXPECT_EQ(s.frame->SetThumbnail(bitmapOf(pattern(1100, 1000, GUID_WICPixelFormat24bppBGR, false)).get()),
                  WINCODEC_ERR_TOOMUCHMETADATA);
        // Noise that does not compress past the segment's room.
        EXPECT_EQ(s.frame->SetThumbnail(bitmapOf(pattern(400, 400, GUID_WICPixelFormat24bppBGR, false)).get()),
                  WINCODEC_ERR_TOOMUCHMETADATA);
        EXPECT_EQ(s.frame->SetThumbnail(nullptr), E_INVALIDARG);
        ASSERT_EQ(s.frame->WriteSource(bitmapOf(small).get(), nullptr), S_OK);
        EXPECT_EQ(s.frame->SetThumbnail(bitmapOf(small).get()), WINCODEC_ERR_WRONGSTATE);  // rows have begun
    }
}

}  // namespace
