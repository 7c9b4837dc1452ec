#include "fuzz/imaging/Corpus.h"
#include "fuzz/imaging/FuzzEntry.h"
#include "tests/platform/imaging/codecs/TestSupport.h"

namespace imaging::codecs::test {
namespace {

// Every harness over every committed file (fixtures, damaged files and past fuzzer finds), so a
// crash found once stays caught here, under the sanitizers too.
TEST(FuzzCorpus, EveryHarnessSurvivesEveryFixture) {
    const std::size_t files =
        fuzz::ForEachInput(FIXTURE_DIR, [](const std::string& name, const std::vector<std::uint8_t>& bytes) {
            SCOPED_TRACE(name);
            for (const CodecEntry& codec : codecTable()) fuzz::exerciseCodec(codec.kind, bytes.data(), bytes.size());
            fuzz::exerciseTiff(bytes.data(), bytes.size());
        });
    EXPECT_GT(files, 50u);
}

}  // namespace
}  // namespace imaging::codecs::test
