#pragma once
// The names a query reader (or writer) enumerates, in its order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/imaging/wicapi/IWICMetadataQueryReader.h"
#include "platform/runtime/hstring.h"

namespace test_support {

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
