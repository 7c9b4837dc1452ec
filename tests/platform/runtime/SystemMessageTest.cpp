#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/runtime/error.h"
#include "platform/runtime/system_message.h"
#include "tests/support/HresultOf.h"

namespace {

namespace fs = std::filesystem;

TEST(SystemMessage, EveryListedCodeHasItsText) {
#define ORV_CHECK_MESSAGE(name, value, text)            \
    EXPECT_EQ(rt::system_message(name), text) << #name; \
    EXPECT_FALSE(std::string_view(text).empty()) << #name;
    ORV_HRESULT_LIST(ORV_CHECK_MESSAGE)
#undef ORV_CHECK_MESSAGE
    EXPECT_EQ(rt::system_message(rt::make_hresult(0x8BADF00D)), "");
}

// The texts Windows' FormatMessage gives, as winerror.h and the imaging documentation list them.
TEST(SystemMessage, TextsAreTheSystemOnes) {
    const std::pair<HRESULT, std::string_view> known[] = {
        {E_NOINTERFACE, "No such interface supported"},
        {E_INVALIDARG, "The parameter is incorrect."},
        {E_BOUNDS, "The operation attempted to access data outside the valid range"},
        {RO_E_CLOSED, "The object has been closed."},
        {HRESULT_ERROR_DISK_FULL, "There is not enough space on the disk."},
        {WINCODEC_ERR_GENERIC_ERROR, "Unspecified error"},
        {WINCODEC_ERR_BADHEADER, "The image header is unrecognized."},
        {WINCODEC_ERR_COMPONENTNOTFOUND, "The component cannot be found."},
        {WINCODEC_ERR_IMAGESIZEOUTOFRANGE, "The bitmap size is outside the valid range."},
    };
    for (const auto& [code, text] : known) EXPECT_EQ(rt::system_message(code), text) << std::hex << code;
}

// A code written as a number anywhere in the libraries or examples must be one the lookup knows,
// or its failure would reach the user with no text.
TEST(SystemMessage, EveryCodeTheSourcesRaiseHasAText) {
    const fs::path root = fs::path(__FILE__).parent_path().parent_path().parent_path().parent_path();
    int files = 0;
    for (const char* tree : {"platform", "component", "examples"}) {
        for (const auto& file : fs::recursive_directory_iterator(root / tree)) {
            const auto ext = file.path().extension();
            if (ext != ".h" && ext != ".cpp") continue;
            ++files;
            std::ifstream in(file.path());
            std::stringstream text;
            text << in.rdbuf();
            const std::string source = text.str();
            // make_hresult(0xXXXXXXXX) literals (no <regex>: GCC 12 warns inside it under sanitizers).
            const std::string_view call = "make_hresult(";
            for (auto at = source.find(call); at != std::string::npos; at = source.find(call, at + 1)) {
                auto digits = source.find_first_not_of(" \t\n", at + call.size());
                if (digits == std::string::npos || source.compare(digits, 2, "0x") != 0) continue;
                digits += 2;
                const auto end = source.find_first_not_of("0123456789abcdefABCDEF", digits);
                if (end == std::string::npos || end - digits != 8) continue;
                const auto close = source.find_first_not_of(" \t\n", end);
                if (close == std::string::npos || source[close] != ')') continue;
                const auto code =
                    rt::make_hresult(static_cast<std::uint32_t>(std::stoul(source.substr(digits, 8), nullptr, 16)));
                EXPECT_FALSE(rt::system_message(code).empty())
                    << file.path() << ": " << source.substr(at, close + 1 - at);
            }
        }
    }
    EXPECT_GT(files, 100) << "the scan found the sources";
}

// Like the projection's message(): what the failure left, else the system's text, and the system's
// text is not taken for a message of the failure's own when it crosses the boundary.
TEST(SystemMessage, FailureMessageFallsBackToTheSystemText) {
    EXPECT_EQ(rt::hresult_error(E_NOINTERFACE).message(), u"No such interface supported");
    EXPECT_EQ(rt::hresult_error(E_NOINTERFACE, u"IFoo is not served.").message(), u"IFoo is not served.");
    EXPECT_EQ(rt::hresult_error(rt::make_hresult(0x8BADF00D)).message(), u"");

    HRESULT code = S_OK;
    try {
        rt::throw_hresult(WINCODEC_ERR_BADHEADER);
    } catch (...) {
        code = rt::to_hresult();
    }
    const Failure failure = FailureOf([&] { rt::check_hresult(code); });
    EXPECT_EQ(failure.code, WINCODEC_ERR_BADHEADER);
    EXPECT_EQ(failure.message, u"The image header is unrecognized.");
}

}  // namespace
