#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "TestSupport.h"
#include "platform/imaging/codecs/Containers.h"

namespace imaging::codecs::test {
namespace {

struct Expected {
    CodecKind sniffed;  // the row whose signature the file carries
    CodecKind opened;   // what its decoder says the file holds
};

// The container a file of this extension holds, as the tool that wrote the fixture named it; DNG
// carries the TIFF signature and AVIF the HEIF one, and neither has a file type of its own.
std::optional<Expected> expectedOfExtension(std::u16string_view extension) {
    if (extension == u".dng") return Expected{CodecKind::Tiff, CodecKind::Adng};
    if (extension == u".avif") return Expected{CodecKind::Heif, CodecKind::Heif};
    for (const ContainerRow& row : containers())
        if (std::ranges::find(row.extensions, extension) != row.extensions.end()) return Expected{row.kind, row.kind};
    return std::nullopt;
}

}  // namespace

// Signatures are tried in the catalogue's order: every well-formed fixture must reach the
// decoder of its own container, which must then say it holds that container.
TEST(Containers, EveryFixtureOpensAsTheContainerOfItsExtension) {
    int checked = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(FIXTURE_DIR)) {
        const std::string relative = std::filesystem::relative(entry.path(), FIXTURE_DIR).string();
        const bool damaged = relative.starts_with("damaged") || relative.find("/damaged") != std::string::npos;
        if (!entry.is_regular_file() || damaged || relative.starts_with("fuzz")) continue;
        std::u16string extension;
        for (char c : entry.path().extension().string()) extension += static_cast<char16_t>(std::tolower(c));
        const auto expected = expectedOfExtension(extension);
        if (!expected) continue;
        const std::vector<std::uint8_t> bytes = readFixture(relative);
        const CodecEntry* sniffed = sniffCodec({bytes.data(), std::min(bytes.size(), kSniffBytes)});
        ASSERT_NE(sniffed, nullptr) << relative;
        EXPECT_EQ(sniffed->kind, expected->sniffed) << relative;
        // Some fixtures hold only metadata (an EXIF block saved as TIFF) and do not open.
        auto decoder = openDecoder(std::make_shared<MemoryByteSource>(bytes));
        if (decoder.isOk()) {
            EXPECT_EQ(decoder.value()->container().codec, expected->opened) << relative;
        }
        ++checked;
    }
    EXPECT_GT(checked, 100);
}

TEST(Containers, RowsAreFoundByKindAndFormatAndDecodersByKindOnly) {
    for (const ContainerRow& row : containers()) {
        EXPECT_EQ(containerOf(row.kind), &row) << row.name;
        EXPECT_EQ(containerOfFormat(row.format), &row) << row.name;
        EXPECT_EQ(identityOfFormat(row.format)->name, row.name);
        EXPECT_EQ(findCodec(row.kind), row.sniff ? &row : nullptr) << row.name;
    }
    EXPECT_EQ(containerOfFormat(rt::guid{}), nullptr);
    EXPECT_EQ(identityOfFormat(rt::guid{}), nullptr);
    EXPECT_EQ(codecTable().back().kind, CodecKind::Ico);  // the weakest signature goes last
    // A row has both decoder hooks or neither, and the rows without come after every one with.
    bool decoders = true;
    for (const ContainerRow& row : containers()) {
        EXPECT_EQ(row.sniff == nullptr, row.open == nullptr) << row.name;
        if (!row.sniff) decoders = false;
        EXPECT_TRUE(decoders || !row.sniff) << row.name;
    }
}

// The fuzz build makes one codec harness per "name:row" entry of its list: every container with a
// decoder must have one, and every entry must name a row.
TEST(Containers, EveryDecoderHasACodecFuzzHarness) {
    std::ifstream in(std::filesystem::path(FIXTURE_DIR) / "../../../fuzz/CMakeLists.txt");
    ASSERT_TRUE(in) << "fuzz/CMakeLists.txt";
    std::stringstream text;
    text << in.rdbuf();
    const std::string list = text.str().substr(text.str().find("set(harnesses"));
    std::set<std::string> fuzzed, decoded;
    std::istringstream words(list.substr(0, list.find(')')));
    for (std::string word; words >> word;)
        if (const auto colon = word.find(':'); colon != std::string::npos) fuzzed.insert(word.substr(colon + 1));
    for (const ContainerRow& row : containers())
        if (row.open) decoded.insert(std::string(row.name));
    EXPECT_EQ(fuzzed, decoded);
}

}  // namespace imaging::codecs::test
