#include <filesystem>

#include "fuzz/imaging/FuzzEntry.h"
#include "tests/platform/imaging/codecs/TestSupport.h"

namespace imaging::codecs::test {
namespace {

// Every harness over every committed file (fixtures, damaged files and past fuzzer finds), so a
// crash found once stays caught here, under the sanitizers too.
TEST(FuzzCorpus, EveryHarnessSurvivesEveryFixture) {
    size_t files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(FIXTURE_DIR)) {
        if (!entry.is_regular_file()) continue;
        const std::string rel = std::filesystem::relative(entry.path(), FIXTURE_DIR).string();
        const std::vector<uint8_t> bytes = readFixture(rel);
        SCOPED_TRACE(rel);
        for (const CodecEntry& codec : codecTable()) fuzz::exerciseCodec(codec.kind, bytes.data(), bytes.size());
        fuzz::exerciseTiff(bytes.data(), bytes.size());
        ++files;
    }
    EXPECT_GT(files, 50u);
}

}  // namespace
}  // namespace imaging::codecs::test
