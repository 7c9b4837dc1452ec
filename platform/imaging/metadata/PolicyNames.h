#pragma once
// Windows property names ("System.Photo.Orientation") that a container's root reader and writer
// accept in place of a query: the queries each stands for in that container, in the order they
// are read and written, and how a value is shaped on the way (a UTF-16 string from an ASCII
// field or an XMP alternative, a string list from an XMP bag or IPTC's repeated datasets, one
// half of an EXIF rational, a date as a FILETIME).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/imaging/metadata/MetadataBlock.h"
#include "platform/runtime/guid.h"

namespace imaging::metadata {

enum class PolicyKind : std::uint8_t {
    AsStored,
    Text,         // VT_LPWSTR
    TextList,     // VT_VECTOR | VT_LPWSTR
    UInt32,       // VT_UI4
    Numerator,    // of a rational, or of each in a vector: VT_UI4 (VT_I4 signed)
    Denominator,  //
    Rational,     // VT_R8 (a vector of them for GPS coordinates)
    Decimal,      // a GPS coordinate in signed degrees, VT_R8
    Date,         // VT_FILETIME from "YYYY:MM:DD HH:MM:SS" or an XMP date
};

enum class PolicyRoot : std::uint8_t { Ifd, Exif, Gps, Xmp, Iptc };

struct PolicyQuery {
    PolicyRoot root;
    std::u16string query;  // the whole query in this container
    std::u16string_view tail;
};

struct PolicyName {
    PolicyKind kind;
    bool isSigned = false;  // SRATIONAL fields
    std::vector<PolicyQuery> queries;
    std::u16string_view reference;  // Decimal: the query tail of the N/S or E/W field
};

// Null when the container does not map the name.
std::optional<PolicyName> policyOf(const rt::guid& containerFormat, std::u16string_view name);

// A value as a policy name reads it from one of its queries' results (item is null for a block);
// empty when the result cannot take that shape. reference: the hemisphere field for Decimal.
PropValue policyRead(const PolicyName& policy, const PolicyQuery& query, const MetadataItem* item,
                     const MetadataBlock* block, const PropValue* reference);
// The value to store at one query from what the caller gave, or empty to leave that query out;
// existing is what the query holds now (for one half of a rational).
PropValue policyWrite(const PolicyName& policy, const PolicyQuery& query, const PROPVARIANT& value,
                      const PropValue* existing);

}  // namespace imaging::metadata

namespace imaging::metadata {

// The value of a policy name in a tree: the first of its queries that holds one of its shape.
PropValue readPolicyName(const MetadataBlock& root, const PolicyName& policy);

}  // namespace imaging::metadata
