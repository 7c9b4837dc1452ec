#include "platform/imaging/codecs/MemoryByteSource.h"
#include "platform/imaging/codecs/TiffDirectory.h"
#include "tests/platform/imaging/codecs/TestSupport.h"

namespace imaging::codecs::test {
namespace {

using codecs::IfdKind;
using codecs::TiffDirectory;

TEST(TiffDirectory, BigEndianBlockWithEverySubDirectoryAndFieldType) {
    const std::vector<std::uint8_t> block = readFixture("exif_full_be.tif");
    auto dir = TiffDirectory::parse(block);
    ASSERT_TRUE(dir.isOk()) << dir.status().message();
    EXPECT_TRUE(dir->bigEndian());
    EXPECT_EQ(dir->droppedEntries(), 0u);

    EXPECT_EQ(dir->find(IfdKind::Ifd0, 0x0112)->unsignedAt(0), 6u);
    EXPECT_EQ(dir->find(IfdKind::Ifd0, 0x011A)->realAt(0), 72.0);
    EXPECT_EQ(dir->find(IfdKind::Exif, 0xA001)->unsignedAt(0), 1u);
    EXPECT_EQ(dir->find(IfdKind::Exif, 0x9201)->realAt(0), -1.5);
    EXPECT_EQ(dir->find(IfdKind::Interop, 0x0001)->text(), "R98");
    EXPECT_EQ(dir->find(IfdKind::Gps, 0x0000)->value, (std::vector<std::uint8_t>{2, 3, 0, 0}));
    EXPECT_EQ(dir->find(IfdKind::Gps, 0x0005)->signedAt(0), -1);
    EXPECT_EQ(dir->find(IfdKind::Ifd1, 0x0103)->signedAt(0), -2);
    EXPECT_EQ(dir->find(IfdKind::Ifd1, 0x9996)->unsignedAt(0), 0u);
    EXPECT_EQ(dir->find(IfdKind::Ifd1, 0x9997)->signedAt(0), -7);
    EXPECT_EQ(dir->find(IfdKind::Ifd1, 0x9998)->realAt(0), 0.5);
    EXPECT_EQ(dir->find(IfdKind::Ifd1, 0x9999)->realAt(0), 2.5);
    EXPECT_EQ(dir->find(IfdKind::Ifd1, 0x999A)->value, (std::vector<std::uint8_t>{'a', 'b', 'c'}));
    EXPECT_FALSE(dir->find(IfdKind::Ifd1, 0x9997)->unsignedAt(0));  // negative values have no unsigned form

    const codecs::TiffIfd* exif = dir->ifd(IfdKind::Exif);
    ASSERT_NE(exif, nullptr);
    EXPECT_EQ(dir->ifds()[std::size_t(exif->parent)].kind, IfdKind::Ifd0);
    const codecs::TiffIfd* interop = dir->ifd(IfdKind::Interop);
    EXPECT_EQ(&dir->ifds()[std::size_t(interop->parent)], exif);

    auto thumb = dir->thumbnail(block);
    ASSERT_TRUE(thumb);
    EXPECT_EQ(std::vector<std::uint8_t>(thumb->begin(), thumb->end()),
              (std::vector<std::uint8_t>{0xFF, 0xD8, 0xFF, 0xD9}));
    EXPECT_EQ(thumb->data() - block.data(), 330 + 24);
}

TEST(TiffDirectory, HostileBlocks) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> block;
        HRESULT code;
        std::size_t ifds;
    };
    const Case cases[] = {
        {"chain loops onto itself", readFixture("damaged/tiff_ifd_loop.tif"), S_OK, 1},
        {"offsets past the end", readFixture("damaged/tiff_bad_offsets.tif"), S_OK, 1},
        {"wrong magic", readFixture("damaged/tiff_bad_magic.tif"), WINCODEC_ERR_BADMETADATAHEADER, 0},
        {"header cut short", {'I', 'I', 42, 0, 8}, WINCODEC_ERR_BADMETADATAHEADER, 0},
        {"IFD0 past the end", {'M', 'M', 0, 42, 0, 0, 1, 0}, WINCODEC_ERR_BADMETADATAHEADER, 0},
        {"entry count past the end",
         {'I', 'I', 42, 0, 8, 0, 0, 0, 0xFF, 0xFF, 0, 0},
         WINCODEC_ERR_BADMETADATAHEADER,
         0},
        {"EXIF pointer back to IFD0",
         {'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x69, 0x87, 4, 0, 1, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0},
         S_OK,
         1},
        {"BigTIFF offsets not of 8 bytes",
         {'I', 'I', 43, 0, 4, 0, 0, 0, 16, 0, 0, 0, 0, 0, 0, 0},
         WINCODEC_ERR_BADMETADATAHEADER,
         0},
        {"BigTIFF IFD0 past 4 GiB",
         {'I', 'I', 43, 0, 8, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0},
         WINCODEC_ERR_BADMETADATAHEADER,
         0},
        {"BigTIFF entry count of 2^63",
         {'I', 'I', 43, 0, 8, 0, 0, 0, 16, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0x80},
         WINCODEC_ERR_BADMETADATAHEADER,
         0},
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

// A BigTIFF IFD0 of one entry: tag 274, type, an 8-byte count and an 8-byte value or offset.
std::vector<std::uint8_t> bigTiff(std::uint16_t type, std::uint64_t count, std::uint64_t value) {
    std::vector<std::uint8_t> b = {'I', 'I', 43, 0, 8, 0, 0, 0, 16, 0, 0, 0,    0,
                                   0,   0,   0,  1, 0, 0, 0, 0, 0,  0, 0, 0x12, 0x01};
    auto put = [&](std::uint64_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) b.push_back(std::uint8_t(v >> (8 * i)));
    };
    put(type, 2);
    put(count, 8);
    put(value, 8);
    put(0, 8);  // no next IFD
    return b;
}

// IFD1's JPEGInterchangeFormat is a LONG8 near 2^64, which plus the length wrapped below the
// block's size.
TEST(TiffDirectory, ThumbnailWhoseOffsetAndLengthWrapIsNone) {
    const std::vector<std::uint8_t> jpeg = readFixture("fuzz/jpeg_exif_thumbnail_offset_wraps.jpg");
    const std::string_view exif("Exif\0\0", 6);
    const auto at = std::search(jpeg.begin(), jpeg.end(), exif.begin(), exif.end());
    ASSERT_NE(at, jpeg.end());
    const std::span<const std::uint8_t> block(&*at + 6, std::size_t(jpeg.end() - at) - 6);
    auto dir = TiffDirectory::parse(block);
    ASSERT_TRUE(dir.isOk()) << dir.status().message();
    ASSERT_TRUE(dir->find(IfdKind::Ifd1, 0x0201));
    EXPECT_FALSE(dir->thumbnail(block));
}

TEST(TiffDirectory, BigTiffEntries) {
    auto inlined = TiffDirectory::parse(bigTiff(3, 3, 0x0003'0002'0001));  // three SHORTs fit the 8 bytes
    ASSERT_TRUE(inlined.isOk());
    EXPECT_EQ(inlined->find(IfdKind::Ifd0, 0x0112)->unsignedAt(2), 3u);
    auto wide = TiffDirectory::parse(bigTiff(16, 1, 0x1'0000'0002));  // LONG8 past 32 bits
    EXPECT_EQ(wide->find(IfdKind::Ifd0, 0x0112)->unsignedAt(0), 0x1'0000'0002u);
    // A count that only fits in 64 bits must not wrap to a small one.
    auto wrapped = TiffDirectory::parse(bigTiff(1, (std::uint64_t{1} << 32) + 2, 0));
    ASSERT_TRUE(wrapped.isOk());
    EXPECT_EQ(wrapped->droppedEntries(), 1u);
}

// Pages of a file, each read alone from its own directory, charging one shared budget.
TEST(TiffDirectory, PagesReadAloneWithinABudget) {
    const std::vector<std::uint8_t> file = readFixture("tiff_pages_be.tif");
    MemoryByteSource source(file);
    auto whole = TiffDirectory::parse(file);
    ASSERT_TRUE(whole.isOk());
    ASSERT_EQ(whole->ifds().size(), 2u);
    const std::uint64_t second = whole->ifds()[1].offset;

    std::uint64_t budget = 1 << 20;
    auto page = TiffDirectory::parsePage(source, second, budget);
    ASSERT_TRUE(page.isOk()) << page.status().message();
    EXPECT_TRUE(page->bigEndian());
    EXPECT_EQ(page->ifds().size(), 1u);  // the chain is not followed
    EXPECT_EQ(page->find(IfdKind::Ifd0, 0x0112)->unsignedAt(0), 8u);
    EXPECT_LT(budget, std::uint64_t{1} << 20);
    EXPECT_EQ(page->droppedEntries(), 0u);

    const std::size_t entries = page->ifds()[0].entries.size();
    std::uint64_t spent = 0;
    auto starved = TiffDirectory::parsePage(source, second, spent);
    ASSERT_TRUE(starved.isOk());
    EXPECT_EQ(starved->droppedEntries(), entries);
    EXPECT_EQ(spent, 0u);

    EXPECT_EQ(TiffDirectory::parsePage(source, file.size() - 1, budget).code(), WINCODEC_ERR_BADMETADATAHEADER);
}

}  // namespace
}  // namespace imaging::codecs::test
