// The component's load-and-draw harness over every committed file.
#include <gtest/gtest.h>

#include "fuzz/component/LoadEntry.h"
#include "fuzz/imaging/Corpus.h"

namespace {

// Damaged files and past fuzzer finds included, so what the harness caught once stays caught.
TEST(LoadFuzzCorpus, LoadAndDrawSurviveEveryFixture) {
    const std::size_t files =
        imaging::fuzz::ForEachInput(FIXTURE_DIR, [](const std::string& name, const std::vector<std::uint8_t>& bytes) {
            SCOPED_TRACE(name);
            imaging::fuzz::exerciseLoad(bytes.data(), bytes.size());
        });
    EXPECT_GT(files, 50u);
}

}  // namespace
