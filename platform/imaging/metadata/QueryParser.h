#pragma once
// The metadata query language: "/name", "/[N]name", "/[*]name", "/{ushort=274}", "/{str=Title}",
// and for writers "/<xmpbag>dc:subject", which says what kind of block to create.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/imaging/metadata/PropValue.h"

namespace imaging::metadata {

struct QuerySegment {
    enum class Index : std::uint8_t { First, Number, Any };
    Index indexKind = Index::First;
    std::uint32_t index = 0;
    std::u16string name;                    // a block or item name; empty when id is set
    PropValue id;                           // a typed item id from {type=value}
    std::u16string text;                    // the segment as written, for locations
    const rt::guid* blockFormat = nullptr;  // from "<xmpbag>" and its kin
};

// WINCODEC_ERR_INVALIDQUERYCHARACTER for a character that no query may hold,
// WINCODEC_ERR_INVALIDQUERYREQUEST for a malformed query (no leading '/', an empty segment, a
// bad index, an unknown type or a value that does not fit it).
[[nodiscard]] HRESULT parseQuery(std::u16string_view query, std::vector<QuerySegment>& out);

// "{ushort=274}" for an item id of a numeric or string type; a name as it stands.
std::u16string formatItemId(const PropValue& id);

}  // namespace imaging::metadata
