#pragma once
// Replays harness entries over a folder of inputs, as the tests do over the committed fixtures.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace imaging::fuzz {

// Calls run(path relative to dir, bytes) for every regular file under dir; returns their count.
template <typename F>
std::size_t ForEachInput(const std::filesystem::path& dir, F&& run) {
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        run(std::filesystem::relative(entry.path(), dir).string(), bytes);
        ++files;
    }
    return files;
}

}  // namespace imaging::fuzz
