#include "platform/imaging/metadata/PolicyNames.h"

#include <array>

#include "platform/imaging/wicapi/WicTypes.h"

namespace imaging::metadata {
namespace {

struct PolicyName {
    const rt::guid* container;
    std::u16string_view name;
    std::u16string_view query;
};

const std::array<PolicyName, 2> kPolicies{{
    {&GUID_ContainerFormatJpeg, u"System.Photo.Orientation", u"/app1/ifd/{ushort=274}"},
    {&GUID_ContainerFormatTiff, u"System.Photo.Orientation", u"/ifd/{ushort=274}"},
}};

}  // namespace

std::optional<std::u16string_view> queryOfPolicyName(const rt::guid& containerFormat, std::u16string_view name) {
    for (const PolicyName& p : kPolicies)
        if (*p.container == containerFormat && p.name == name) return p.query;
    return std::nullopt;
}

}  // namespace imaging::metadata
