#pragma once
// The one error line the program prints: the HRESULT in hex and what it means. The component's
// own message wins; a code that comes without one gets the system's text for it.
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/runtime/system_message.h"

inline void PrintError(const std::string& what, HRESULT code, std::string message) {
    if (message.empty()) message = rt::system_message(code);
    if (message.empty()) message = "Unknown error.";
    // Keep it to one line whatever the message holds.
    for (char& c : message)
        if (c == '\n' || c == '\r') c = ' ';
    std::fprintf(stderr, "orv-imageinfo: %s: error 0x%08X: %s\n", what.c_str(), static_cast<std::uint32_t>(code), message.c_str());
}
