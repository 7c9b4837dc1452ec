#include <gtest/gtest.h>

#include "fuzz/imaging/Corpus.h"
#include "fuzz/imaging/MetadataParsersEntry.h"
#include "fuzz/imaging/WicEntry.h"

namespace {

// The factory and metadata harnesses over every committed file, damaged ones and past fuzzer
// finds included, so what they caught once stays caught, under the sanitizers too.
TEST(WicFuzzCorpus, FactoryAndMetadataHarnessesSurviveEveryFixture) {
    const std::size_t files =
        imaging::fuzz::ForEachInput(FIXTURE_DIR, [](const std::string& name, const std::vector<std::uint8_t>& bytes) {
            SCOPED_TRACE(name);
            imaging::fuzz::exerciseWic(bytes.data(), bytes.size());
            imaging::fuzz::exerciseMetadata(bytes.data(), bytes.size());
            imaging::fuzz::exerciseXmp(bytes.data(), bytes.size());
            imaging::fuzz::exerciseIptc(bytes.data(), bytes.size());
            imaging::fuzz::exerciseIrb(bytes.data(), bytes.size());
        });
    EXPECT_GT(files, 50u);
}

}  // namespace
