/*
 * Sorts the listed result codes at compile time, so that a lookup is a binary search with no
 * set-up at run time.
 */
#include "platform/runtime/system_message.h"

#include <algorithm>
#include <array>
#include <utility>

namespace rt {
namespace {

struct entry {
    HRESULT code;
    std::string_view text;
};

#define ORV_HRESULT_ENTRY(name, value, text) entry{name, text},
constexpr auto kUnsorted = std::to_array<entry>({ORV_HRESULT_LIST(ORV_HRESULT_ENTRY)});
#undef ORV_HRESULT_ENTRY

constexpr auto kByCode = [] {
    auto sorted = kUnsorted;
    std::sort(sorted.begin(), sorted.end(), [](const entry& a, const entry& b) { return a.code < b.code; });
    return sorted;
}();

// Sorting puts equal codes side by side, so comparing neighbours finds every duplicate.
constexpr bool unique_codes() {
    for (std::size_t i = 1; i < kByCode.size(); ++i)
        if (kByCode[i - 1].code == kByCode[i].code) return false;
    return true;
}
static_assert(unique_codes(), "a code is listed twice in hresult_list.h");

}  // namespace

std::string_view system_message(HRESULT code) noexcept {
    const auto found = std::lower_bound(kByCode.begin(), kByCode.end(), code, [](const entry& e, HRESULT c) { return e.code < c; });
    // lower_bound stops at the first code not below the wanted one, which may be a larger code or
    // the end, so both are ruled out.
    return found != kByCode.end() && found->code == code ? found->text : std::string_view{};
}

}  // namespace rt
