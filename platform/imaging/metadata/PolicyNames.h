#pragma once
// Windows property names ("System.Photo.Orientation") that a container's root reader accepts in
// place of a query, and the query each stands for.
#include <optional>
#include <string_view>

#include "platform/runtime/guid.h"

namespace imaging::metadata {

std::optional<std::u16string_view> queryOfPolicyName(const rt::guid& containerFormat, std::u16string_view name);

}  // namespace imaging::metadata
