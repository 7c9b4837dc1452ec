#include "platform/imaging/metadata/TiffDirectory.h"
#include "tests/platform/imaging/codecs/TestSupport.h"

namespace imaging::codecs::test {
namespace {

using metadata::IfdKind;
using metadata::TiffDirectory;

TEST(TiffDirectory, BigEndianBlockWithEverySubDirectoryAndFieldType) {
    const std::vector<uint8_t> block = readFixture("exif_full_be.tif");
    auto dir = TiffDirectory::parse(block);
    ASSERT_TRUE(dir.isOk()) << dir.status().message();
    EXPECT_TRUE(dir->bigEndian());
    EXPECT_EQ(dir->droppedEntries(), 0u);

    EXPECT_EQ(dir->find(IfdKind::Ifd0, 0x0112)->unsignedAt(0), 6u);
    EXPECT_EQ(dir->find(IfdKind::Ifd0, 0x011A)->realAt(0), 72.0);
    EXPECT_EQ(dir->find(IfdKind::Exif, 0xA001)->unsignedAt(0), 1u);
    EXPECT_EQ(dir->find(IfdKind::Exif, 0x9201)->realAt(0), -1.5);
    EXPECT_EQ(dir->find(IfdKind::Interop, 0x0001)->text(), "R98");
    EXPECT_EQ(dir->find(IfdKind::Gps, 0x0000)->value, (std::vector<uint8_t>{2, 3, 0, 0}));
    EXPECT_EQ(dir->find(IfdKind::Gps, 0x0005)->signedAt(0), -1);
    EXPECT_EQ(dir->find(IfdKind::Ifd1, 0x0103)->signedAt(0), -2);
    EXPECT_EQ(dir->find(IfdKind::Ifd1, 0x9996)->unsignedAt(0), 0u);
    EXPECT_EQ(dir->find(IfdKind::Ifd1, 0x9997)->signedAt(0), -7);
    EXPECT_EQ(dir->find(IfdKind::Ifd1, 0x9998)->realAt(0), 0.5);
    EXPECT_EQ(dir->find(IfdKind::Ifd1, 0x9999)->realAt(0), 2.5);
    EXPECT_EQ(dir->find(IfdKind::Ifd1, 0x999A)->value, (std::vector<uint8_t>{'a', 'b', 'c'}));
    EXPECT_FALSE(dir->find(IfdKind::Ifd1, 0x9997)->unsignedAt(0));  // negative values have no unsigned form

    const metadata::TiffIfd* exif = dir->ifd(IfdKind::Exif);
    ASSERT_NE(exif, nullptr);
    EXPECT_EQ(dir->ifds()[size_t(exif->parent)].kind, IfdKind::Ifd0);
    const metadata::TiffIfd* interop = dir->ifd(IfdKind::Interop);
    EXPECT_EQ(&dir->ifds()[size_t(interop->parent)], exif);

    auto thumb = dir->thumbnail(block);
    ASSERT_TRUE(thumb);
    EXPECT_EQ(std::vector<uint8_t>(thumb->begin(), thumb->end()), (std::vector<uint8_t>{0xFF, 0xD8, 0xFF, 0xD9}));
    EXPECT_EQ(thumb->data() - block.data(), 330 + 24);
}

TEST(TiffDirectory, HostileBlocks) {
    struct Case {
        const char* name;
        std::vector<uint8_t> block;
        HRESULT code;
        size_t ifds;
    };
    const Case cases[] = {
        {"chain loops onto itself", readFixture("damaged/tiff_ifd_loop.tif"), S_OK, 1},
        {"offsets past the end", readFixture("damaged/tiff_bad_offsets.tif"), S_OK, 1},
        {"wrong magic", readFixture("damaged/tiff_bad_magic.tif"), WINCODEC_ERR_BADMETADATAHEADER, 0},
        {"header cut short", {'I', 'I', 42, 0, 8}, WINCODEC_ERR_BADMETADATAHEADER, 0},
        {"IFD0 past the end", {'M', 'M', 0, 42, 0, 0, 1, 0}, WINCODEC_ERR_BADMETADATAHEADER, 0},
        {"entry count past the end", {'I', 'I', 42, 0, 8, 0, 0, 0, 0xFF, 0xFF, 0, 0}, WINCODEC_ERR_BADMETADATAHEADER, 0},
        {"EXIF pointer back to IFD0",
         {'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x69, 0x87, 4, 0, 1, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0},
         S_OK, 1},
    };
    for (const Case& c : cases) {
        auto dir = TiffDirectory::parse(c.block);
        EXPECT_EQ(dir.isOk() ? S_OK : dir.code(), c.code) << c.name;
        if (dir.isOk()) {
            EXPECT_EQ(dir->ifds().size(), c.ifds) << c.name;
        }
    }
    auto bad = TiffDirectory::parse(readFixture("damaged/tiff_bad_offsets.tif"));
    EXPECT_EQ(bad->droppedEntries(), 1u);
    EXPECT_EQ(bad->find(IfdKind::Ifd0, 0x0112)->unsignedAt(0), 8u);
}

}  // namespace
}  // namespace imaging::codecs::test
