#pragma once
// Metadata values for tests: PROPVARIANTs over literals, and the names a query reader enumerates.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/imaging/wicapi/IWICMetadataQueryReader.h"
#include "platform/runtime/hstring.h"

namespace test_support {

// Views of literals; nothing to clear.
inline PROPVARIANT wideValue(const char16_t* text) {
    PROPVARIANT p{};
    p.vt = VT_LPWSTR;
    p.pwszVal = const_cast<char16_t*>(text);
    return p;
}

inline PROPVARIANT ansiValue(const char* text) {
    PROPVARIANT p{};
    p.vt = VT_LPSTR;
    p.pszVal = const_cast<char*>(text);
    return p;
}

inline PROPVARIANT ui2Value(std::uint16_t v) {
    PROPVARIANT p{};
    p.vt = VT_UI2;
    p.uiVal = v;
    return p;
}

inline std::vector<std::string> queryNames(IWICMetadataQueryReader* reader) {
    rt::com_ptr<IEnumString> names;
    EXPECT_EQ(reader->GetEnumerator(names.put()), S_OK);
    std::vector<std::string> out;
    LPOLESTR name = nullptr;
    ULONG fetched = 0;
    while (names && names->Next(1, &name, &fetched) == S_OK) {
        out.push_back(rt::to_string(name));
        CoTaskMemFree(name);
    }
    return out;
}

}  // namespace test_support
