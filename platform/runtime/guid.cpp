/*
 * Formats a guid as 38 upper-case characters including braces, which the 40-byte buffer holds with
 * its terminator.
 */
#include "platform/runtime/guid.h"

#include <cstdio>

namespace rt {

std::string guid::to_string() const {
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", Data1, Data2, Data3,
                  Data4[0], Data4[1], Data4[2], Data4[3], Data4[4], Data4[5], Data4[6], Data4[7]);
    return buffer;
}

}  // namespace rt
