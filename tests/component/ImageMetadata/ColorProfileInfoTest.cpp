/*
 * Checks how colour profile descriptions and colour spaces are read from ICC bytes, from numeric
 * ids and through the asynchronous statics. IccBuilder assembles a profile in memory, and its
 * override parameters let a stored count, size or offset disagree with the data. Some tests also
 * patch or shorten the finished bytes. The parser tests tell three outcomes apart: an object with
 * a description, an object whose description is empty, and no object at all.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "AwaitResult.h"
#include "component/ImageMetadata/CustomColorProfileInfo.h"
#include "component/module/Module.h"

using namespace OrvinellComponent::ImageMetadata;

namespace {

// ICC profile bytes: a 128-byte header, a tag table, then tag data appended in order.
class IccBuilder {
public:
    // The colour space signature sits at offset 16 of the header. A shorter string leaves zero
    // bytes after it, and anything beyond four characters is dropped.
    explicit IccBuilder(std::string colorSpace = "RGB ") : m_bytes(128, 0) {
        for (std::size_t i = 0; i < colorSpace.size() && i < 4; ++i)
            m_bytes[16 + i] = static_cast<std::uint8_t>(colorSpace[i]);
    }
    // The signature must be four characters long: Build writes it unchecked, and its offsets count
    // on table entries of exactly 12 bytes.
    struct Tag {
        std::string signature;
        std::vector<std::uint8_t> data;
        std::uint32_t declaredSize = 0;  // 0: the data's size
    };
    // The order of the calls becomes the order of both the table entries and the data blocks.
    IccBuilder& Add(Tag tag) {
        m_tags.push_back(std::move(tag));
        return *this;
    }
    // declaredCount overrides the tag count stored at offset 128.
    std::vector<std::uint8_t> Build(std::int64_t declaredCount = -1) const {
        // Works on a copy, so the builder is left unchanged. The count parameter is 64 bits wide
        // so that 0xFFFFFFFF can be stored as a real count while a negative number still means the
        // true one.
        auto bytes = m_bytes;
        Put32(bytes, declaredCount < 0 ? static_cast<std::uint32_t>(m_tags.size())
                                       : static_cast<std::uint32_t>(declaredCount));
        // Data starts after the header, the 4-byte count and one 12-byte entry per tag: offset 144
        // for one tag, 168 for three.
        std::uint32_t dataAt = static_cast<std::uint32_t>(132 + 12 * m_tags.size());
        for (const auto& tag : m_tags) {
            for (char c : tag.signature) bytes.push_back(static_cast<std::uint8_t>(c));
            Put32(bytes, dataAt);
            // A declared size changes only the table entry. The next offset advances by the real
            // size, so the other tags stay readable.
            Put32(bytes, tag.declaredSize ? tag.declaredSize : static_cast<std::uint32_t>(tag.data.size()));
            dataAt += static_cast<std::uint32_t>(tag.data.size());
        }
        for (const auto& tag : m_tags) bytes.insert(bytes.end(), tag.data.begin(), tag.data.end());
        return bytes;
    }

    // ICC numbers are big-endian, so the highest byte goes first: 12 is stored as 00 00 00 0C.
    static void Put32(std::vector<std::uint8_t>& bytes, std::uint32_t value) {
        for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<std::uint8_t>(value >> shift));
    }
    // Version 2 text description: type, reserved, count, text (count bytes).
    static std::vector<std::uint8_t> TextDescription(const std::string& text, std::int64_t count = -1,
                                                     bool terminate = true) {
        std::vector<std::uint8_t> data{'d', 'e', 's', 'c', 0, 0, 0, 0};
        // The default count includes the terminating zero if there is one, so "Profile" is stored
        // with 8. An explicit count is written as given and may contradict the text.
        Put32(data, count < 0 ? static_cast<std::uint32_t>(text.size() + (terminate ? 1 : 0))
                              : static_cast<std::uint32_t>(count));
        data.insert(data.end(), text.begin(), text.end());
        if (terminate) data.push_back(0);
        return data;
    }
    // Version 4 multi-localised text with the given records (UTF-16BE strings after the records).
    static std::vector<std::uint8_t> LocalizedText(const std::vector<std::u16string>& records,
                                                   std::uint32_t firstOffsetShift = 0) {
        std::vector<std::uint8_t> data{'m', 'l', 'u', 'c', 0, 0, 0, 0};
        Put32(data, static_cast<std::uint32_t>(records.size()));
        // Each record takes 12 bytes: language and country, text length, text offset.
        Put32(data, 12);
        // Text offsets count from the start of the tag, not of the profile. With one record the
        // first string is at 28, with two at 40.
        std::uint32_t at = static_cast<std::uint32_t>(16 + 12 * records.size());
        for (std::size_t i = 0; i < records.size(); ++i) {
            data.insert(data.end(), {'e', 'n', 'U', 'S'});
            // The length is in bytes, two for each UTF-16 unit.
            Put32(data, static_cast<std::uint32_t>(records[i].size() * 2));
            // The shift falsifies only the stored offset of the first record; the string itself
            // stays where it belongs.
            Put32(data, at + (i == 0 ? firstOffsetShift : 0));
            at += static_cast<std::uint32_t>(records[i].size() * 2);
        }
        for (const auto& text : records)
            for (char16_t c : text)
                data.insert(data.end(), {static_cast<std::uint8_t>(c >> 8), static_cast<std::uint8_t>(c)});
        return data;
    }

private:
    std::vector<std::uint8_t> m_bytes;
    std::vector<Tag> m_tags;
};

// Makes a header of any length, even one too short for the signature, which IccBuilder cannot do.
// Characters that would fall outside the buffer are left out.
std::vector<std::uint8_t> Header(std::size_t size, const char* signature) {
    std::vector<std::uint8_t> bytes(size, 0);
    for (std::size_t i = 0; signature[i] && 16 + i < size; ++i) bytes[16 + i] = static_cast<std::uint8_t>(signature[i]);
    return bytes;
}

}  // namespace

TEST(IccColorSpace, SignatureMustBeTheWholeFourCharacters) {
    struct Case {
        const char* signature;
        CustomColorProfileColorSpaceType expected;
    } cases[] = {
        {"RGB ", CustomColorProfileColorSpaceType::Rgb},  {"GRAY", CustomColorProfileColorSpaceType::Gray},
        {"CMYK", CustomColorProfileColorSpaceType::Cmyk}, {"RGB", CustomColorProfileColorSpaceType::Other},
        {"GR", CustomColorProfileColorSpaceType::Other},  {"Lab ", CustomColorProfileColorSpaceType::Other},
        {"", CustomColorProfileColorSpaceType::Other},
    };
    for (const auto& c : cases) {
        // The signature occupies bytes 16 to 19, so 20 bytes are the least that yields an object.
        // There is no tag table at this length, which leaves the description empty. "RGB" without
        // its space ends in a zero byte and counts as Other.
        auto info = ParseIccProfileInfo(Header(20, c.signature));
        ASSERT_TRUE(info) << c.signature;
        EXPECT_EQ(info.ColorSpaceType(), c.expected) << c.signature;
        EXPECT_TRUE(info.IsIccProfile());
        EXPECT_EQ(info.Description(), u"");
    }
    // One byte less cuts the signature, and no object is made.
    EXPECT_FALSE(ParseIccProfileInfo(Header(19, "RGB ")));
    EXPECT_FALSE(ParseIccProfileInfo({}));
}

TEST(IccDescription, FindsTheDescTagAfterOtherTagsStartingWithD) {
    // Two decoys share the first letter, so all four characters have to be compared. Each decoy
    // takes 18 bytes, which puts the desc data at 168 + 36 = 204.
    auto bytes = IccBuilder("GRAY")
                     .Add({"dmnd", IccBuilder::TextDescription("maker")})
                     .Add({"dmdd", IccBuilder::TextDescription("model")})
                     .Add({"desc", IccBuilder::TextDescription("Gray Gamma 2.2")})
                     .Build();
    auto info = ParseIccProfileInfo(bytes);
    ASSERT_TRUE(info);
    EXPECT_EQ(info.ColorSpaceType(), CustomColorProfileColorSpaceType::Gray);
    // The stored terminating zero byte is not part of the text.
    EXPECT_EQ(info.Description(), u"Gray Gamma 2.2");
}

TEST(IccDescription, DecodesUtf8WithItsExactCount) {
    // The text is nine bytes for eight characters, stored with count 9 and no terminator. A reader
    // that dropped the last byte without looking at it would lose the B.
    auto bytes = IccBuilder().Add({"desc", IccBuilder::TextDescription("Caf\xC3\xA9 RGB", -1, false)}).Build();
    EXPECT_EQ(ParseIccProfileInfo(bytes).Description(), u"Café RGB");
}

// Descriptions that cannot be found or read: an object without a description, or no object.
TEST(IccDescription, HostileAndMisplacedTags) {
    const auto plain = IccBuilder::TextDescription("Profile");
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        bool expectObject;
    };
    std::vector<Case> cases;
    // The desc entry is present, but the stored count of 1 ends the walk at wtpt.
    cases.push_back(
        {"desc beyond the declared tag count", IccBuilder().Add({"wtpt", plain}).Add({"desc", plain}).Build(1), true});
    cases.push_back(
        {"text count 1", IccBuilder().Add({"desc", IccBuilder::TextDescription("", 1, false)}).Build(), false});
    // The tag is 20 bytes long, 12 before the text and 8 of text with its terminator, so a count
    // of 40 contradicts it. This gives no object, whereas data missing from the end of the file
    // only costs the description.
    cases.push_back({"text count above the tag size",
                     IccBuilder().Add({"desc", IccBuilder::TextDescription("Profile", 40)}).Build(), false});
    {
        auto bytes = IccBuilder().Add({"desc", IccBuilder::TextDescription("A long description")}).Build();
        // The table still promises 31 bytes for the tag, but only 26 are left.
        bytes.resize(bytes.size() - 5);  // the text runs past the end of the data
        cases.push_back({"text past the end", bytes, true});
    }
    {
        auto bytes = IccBuilder().Add({"desc", plain}).Build();
        // The first entry starts at 132 and its offset field 4 bytes later. Changing the top byte
        // turns offset 0x90 into 0xFF000090.
        bytes[132 + 4] = 0xFF;  // tag offset far outside the data
        cases.push_back({"tag offset outside", bytes, true});
    }
    cases.push_back({"tag size 0", IccBuilder().Add({"desc", {}}).Build(), true});
    {
        auto bytes = IccBuilder().Add({"desc", plain}).Build();
        // Eight bytes of the entry remain, its signature and offset, but not its size.
        bytes.resize(140);  // the tag entry itself is cut short
        cases.push_back({"entry cut short", bytes, true});
    }
    // The data ends right after the count, so the walk has to be bounded by the data and not by
    // the count alone.
    cases.push_back({"huge tag count, no tags", IccBuilder().Build(0xFFFFFFFF), true});
    for (const auto& c : cases) {
        auto info = ParseIccProfileInfo(c.bytes);
        EXPECT_EQ(static_cast<bool>(info), c.expectObject) << c.name;
        if (info) {
            EXPECT_EQ(info.Description(), u"") << c.name;
            // The colour space comes from the header, so it must survive a description that cannot
            // be read.
            EXPECT_EQ(info.ColorSpaceType(), CustomColorProfileColorSpaceType::Rgb) << c.name;
        }
    }
}

TEST(IccDescription, TagWalkStopsAtTheThousandthEntry) {
    auto withDescAt = [](std::size_t index) {
        IccBuilder builder;
        // The filler tags have no data; they only push desc further down the table. Index 999 is
        // the thousandth entry and is still read, while index 1000 is not, although the stored
        // count includes it.
        for (std::size_t i = 0; i < index; ++i) builder.Add({"XYZ ", {}});
        return builder.Add({"desc", IccBuilder::TextDescription("Found")}).Build();
    };
    EXPECT_EQ(ParseIccProfileInfo(withDescAt(999)).Description(), u"Found");
    auto beyond = ParseIccProfileInfo(withDescAt(1000));
    ASSERT_TRUE(beyond);
    EXPECT_EQ(beyond.Description(), u"");
}

// Version 4 profiles describe themselves with multi-localised text; the first record is shown.
TEST(IccDescription, Version4LocalizedTextReadsTheFirstRecord) {
    // The first string takes 32 bytes at offset 40, and the second follows at 72. Both records are
    // marked enUS, so only their order sets them apart. The accented letter checks that two-byte
    // units are decoded.
    auto bytes =
        IccBuilder("CMYK").Add({"desc", IccBuilder::LocalizedText({u"Coated FOGRA39 \u00e9", u"Deutsch"})}).Build();
    auto info = ParseIccProfileInfo(bytes);
    ASSERT_TRUE(info);
    EXPECT_EQ(info.ColorSpaceType(), CustomColorProfileColorSpaceType::Cmyk);
    EXPECT_EQ(info.Description(), u"Coated FOGRA39 \u00e9");
}

TEST(IccDescription, Version4HostileRecordsLeaveTheDescriptionEmpty) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> tag;
        std::uint32_t declaredSize;
    };
    auto noRecords = IccBuilder::LocalizedText({});
    // The stored offset becomes 28 + 0x7FFFFFF0 = 0x8000000C, which is also too large for a signed
    // 32-bit number.
    auto outside = IccBuilder::LocalizedText({u"Text"}, 0x7FFFFFF0);
    auto cut = IccBuilder::LocalizedText({u"Long enough text"});
    auto smallRecords = IccBuilder::LocalizedText({u"Text"});
    // The record size is the big-endian number at bytes 12 to 15, so its low byte changes 12 into
    // 4.
    smallRecords[15] = 4;  // record size below 12
    const Case cases[] = {
        {"no records", noRecords, 0},
        {"text offset outside", outside, 0},
        {"text beyond the declared tag size", cut, 30},
        {"record size too small", smallRecords, 0},
    };
    for (const auto& c : cases) {
        auto info = ParseIccProfileInfo(IccBuilder().Add({"desc", c.tag, c.declaredSize}).Build());
        ASSERT_TRUE(info) << c.name;
        EXPECT_EQ(info.Description(), u"") << c.name;
    }
}

TEST(NamedColorProfileInfo, KnownIdsAndOthers) {
    const std::pair<std::uint32_t, const char16_t*> named[] = {{1, u"sRGB"}, {2, u"Adobe RGB"}, {3, u"scRGB"}};
    for (auto [id, text] : named) {
        auto info = MakeNamedColorProfileInfo(id);
        ASSERT_TRUE(info);
        EXPECT_EQ(info.Description(), text);
        EXPECT_EQ(info.ColorSpaceType(), CustomColorProfileColorSpaceType::Rgb);
        EXPECT_FALSE(info.IsIccProfile());
    }
    // The ids on either side of the known range 1 to 3 give no object.
    EXPECT_FALSE(MakeNamedColorProfileInfo(0));
    EXPECT_FALSE(MakeNamedColorProfileInfo(4));
}

TEST(CustomColorProfileInfoStatics, ParsesACopyOfTheCallersBytes) {
    auto bytes = IccBuilder().Add({"desc", IccBuilder::TextDescription("Display P3")}).Build();
    auto operation = implementation::CustomColorProfileInfo::CreateFromIccProfileBytesAsync(bytes);
    // Clearing the array before the wait matters: an operation still reading the caller's memory
    // would find zeros and lose the description.
    std::fill(bytes.begin(), bytes.end(), 0);  // the caller may reuse its array at once
    auto info = AwaitResult(operation);
    ASSERT_TRUE(info);
    EXPECT_EQ(info.Description(), u"Display P3");

    std::vector<std::uint8_t> shortBytes(10, 0);
    // Bytes too short for a header complete the operation with a null result instead of an error.
    EXPECT_FALSE(AwaitResult(implementation::CustomColorProfileInfo::CreateFromIccProfileBytesAsync(shortBytes)));
}

// The factory the module hands out by class name serves the statics.
TEST(CustomColorProfileInfoStatics, ReachedThroughTheModuleFactory) {
    // The returned pointer already carries a reference, so the wrapper takes it over without
    // adding another, which would leak the factory.
    rt::IInspectable factory(OrvinellComponent::module::GetActivationFactoryForClass(
                                 u"OrvinellComponent.ImageMetadata.CustomColorProfileInfo"),
                             rt::take_ownership);
    ASSERT_TRUE(factory);
    auto bytes = Header(20, "GRAY");
    auto info = AwaitResult(factory.as<ICustomColorProfileInfoStatics>().CreateFromIccProfileBytesAsync(bytes));
    ASSERT_TRUE(info);
    EXPECT_EQ(info.ColorSpaceType(), CustomColorProfileColorSpaceType::Gray);
}
