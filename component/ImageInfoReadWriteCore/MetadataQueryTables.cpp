/*
 * Translates property names into WIC metadata queries with constant tables, one per container plus
 * a common one for write types. A caller gets a table from QueryTableFor and passes it, null
 * included, to the other lookups. The query lists are all built by collect, which differs per
 * operation only in the parts of a row it picks and in whether the name itself is the fallback.
 * The type lookups then say how a value is converted after a read or before a write.
 */
#include "component/ImageInfoReadWriteCore/MetadataQueryTables.h"

#include "platform/imaging/codecs/ContainerGuids.h"

namespace OrvinellComponent::ImageInfoReadWriteCore {
namespace {

using Q = std::u16string_view;
using T = PropertyType;
using A = XmpArrayKind;

// The rows below hold spans over these arrays, so each list needs a named array with static
// lifetime; a temporary list would leave the span dangling.
constexpr Q kPngTitle[] = {u"/[*]tEXt/{str=Title}"};
constexpr Q kPngAuthor[] = {u"/[*]tEXt/{str=Author}"};
constexpr Q kPngCopyright[] = {u"/[*]tEXt/{str=Copyright}"};
constexpr NameQueries kPngNames[] = {
    {u"System.Title", kPngTitle},
    {u"System.Author", kPngAuthor},
    {u"System.Copyright", kPngCopyright},
};
// Read as a list of names, stored as one text.
constexpr QueryTypeRow kPngWriteTypes[] = {{u"/[*]tEXt/{str=Author}", {T::String, A::None}}};

constexpr Q kGifTitle[] = {u"/commentext/TextEntry"};
constexpr Q kGifTitleRemoval[] = {u"/commentext"};  // the whole comment extension
// The row is filled by position, so the empty braces hold the place of the stale copies ahead of
// the removal list and the container flag.
constexpr NameQueries kGifNames[] = {
    {u"System.Title", kGifTitle, {}, kGifTitleRemoval, true},
};

// HEIF: /ifd/{ushort=N} is IFD tag N of the EXIF block; the image-resource IPTC copies are stale.
constexpr Q kHeifTitle[] = {u"/ifd/xmp/dc:title", u"/ifd/{ushort=270}", u"/ifd/xmp/dc:description",
                            u"/ifd/iptc/caption", u"/ifd/{ushort=40091}"};
constexpr Q kHeifTitleStale[] = {u"/ifd/irb/8bimiptc/iptc/caption"};
// Order decides which copy wins a read: here the XMP value comes before the IFD tag, while for
// System.Rating the IFD tag comes first.
constexpr Q kHeifSimpleRating[] = {u"/ifd/xmp/xmp:Rating", u"/ifd/{ushort=18246}"};
constexpr Q kHeifRating[] = {u"/ifd/{ushort=18249}", u"/ifd/xmp/MicrosoftPhoto:Rating"};
constexpr Q kHeifAuthor[] = {u"/ifd/xmp/dc:creator", u"/ifd/iptc/by-line", u"/ifd/{ushort=315}",
                             u"/ifd/{ushort=40093}"};
constexpr Q kHeifAuthorStale[] = {u"/ifd/irb/8bimiptc/iptc/by-line"};
constexpr Q kHeifCopyright[] = {u"/ifd/xmp/dc:rights", u"/ifd/iptc/copyright notice", u"/ifd/{ushort=33432}"};
constexpr Q kHeifCopyrightStale[] = {u"/ifd/irb/8bimiptc/iptc/copyright notice"};
constexpr Q kHeifKeywords[] = {u"/ifd/iptc/keywords", u"/ifd/xmp/dc:subject", u"/ifd/xmp/MicrosoftPhoto:LastKeywordXMP",
                               u"/ifd/{ushort=40094}"};
constexpr Q kHeifKeywordsStale[] = {u"/ifd/irb/8bimiptc/iptc/keywords"};
// The third member lists the stale copies; the two rating rows have none.
constexpr NameQueries kHeifNames[] = {
    {u"System.Title", kHeifTitle, kHeifTitleStale},
    {u"System.SimpleRating", kHeifSimpleRating},
    {u"System.Rating", kHeifRating},
    {u"System.Author", kHeifAuthor, kHeifAuthorStale},
    {u"System.Copyright", kHeifCopyright, kHeifCopyrightStale},
    {u"System.Keywords", kHeifKeywords, kHeifKeywordsStale},
};

// GIF and HEIF bring no write types of their own, so their queries get a type only from the common
// rows.
constexpr ContainerQueryTable kTables[] = {
    {GUID_ContainerFormatPng, kPngNames, kPngWriteTypes},
    {GUID_ContainerFormatGif, kGifNames, {}},
    {GUID_ContainerFormatHeif, kHeifNames, {}},
};

// Rows every container shares, consulted before the container's own.
constexpr QueryTypeRow kCommonWriteTypes[] = {
    {u"/ifd/{ushort=18246}", {T::UInt16, A::None}},
    {u"/ifd/{ushort=18249}", {T::UInt16, A::None}},
    {u"/ifd/xmp/xmp:Rating", {T::String, A::None}},
    {u"/ifd/xmp/MicrosoftPhoto:Rating", {T::String, A::None}},
    {u"/ifd/xmp/dc:creator", {T::StringArray, A::Seq}},
    {u"/ifd/{ushort=315}", {T::String, A::None}},
    {u"/ifd/xmp/dc:subject", {T::StringArray, A::Bag}},
    {u"/ifd/xmp/MicrosoftPhoto:LastKeywordXMP", {T::StringArray, A::Bag}},
};
// Has no names, so it adds nothing to the query lists at present. It is not in kTables, so
// QueryTableFor never returns it.
constexpr ContainerQueryTable kCommon{{}, {}, kCommonWriteTypes};

struct ReadTypeRow {
    std::u16string_view name;
    PropertyType type;
};
// These types depend on the name alone, not on the container.
constexpr ReadTypeRow kReadTypes[] = {
    {u"System.SimpleRating", T::UInt32},
    {u"System.Rating", T::UInt32},
    {u"System.Author", T::StringArray},
    {u"System.Keywords", T::StringArray},
};

constexpr Q kAnsiStringQueries[] = {u"/commentext/TextEntry"};

// Accepts a null table, so callers need no check for a container without rows. The result points
// into constant data and stays valid.
const NameQueries* rowOf(const ContainerQueryTable* table, std::u16string_view name) noexcept {
    if (!table) return nullptr;
    for (const NameQueries& row : table->names)
        if (row.name == name) return &row;
    return nullptr;
}

using Pick = QueryList (*)(const NameQueries&);

// Per pick, the common rows' list, then the container's; the name itself when
// every list is empty.
std::vector<Q> collect(const ContainerQueryTable* table, Q name, std::initializer_list<Pick> picks, bool fallback) {
    std::vector<Q> queries;
    // The picks form the outer loop, so all current queries come before any stale copy: HEIF
    // System.Title read this way gives its five queries and then the one stale copy. Each pick is
    // called twice per row, which works because both spans view the same array.
    for (Pick pick : picks)
        for (const ContainerQueryTable* t : {&kCommon, table})
            if (const NameQueries* row = rowOf(t, name))
                queries.insert(queries.end(), pick(*row).begin(), pick(*row).end());
    // Without a row the name becomes its own query, as for containers whose readers take
    // "System.*" names directly.
    if (queries.empty() && fallback) queries.push_back(name);
    return queries;
}

QueryList queriesOf(const NameQueries& row) { return row.queries; }
QueryList staleOf(const NameQueries& row) { return row.staleCopies; }
// A removal list replaces the queries and is not added to them: the GIF title removes
// "/commentext" and not its TextEntry, while HEIF names remove their ordinary queries.
QueryList removalOf(const NameQueries& row) { return row.removalQueries.empty() ? row.queries : row.removalQueries; }

}  // namespace

const ContainerQueryTable* QueryTableFor(const rt::guid& container) noexcept {
    for (const ContainerQueryTable& table : kTables)
        if (table.container == container) return &table;
    return nullptr;
}

std::vector<Q> ReadQueries(const ContainerQueryTable* table, Q name) {
    return collect(table, name, {queriesOf, staleOf}, true);
}

// Stale copies are left out, so a write never refreshes them; RemoveOnWriteQueries lists them for
// clearing afterwards.
std::vector<Q> WriteQueries(const ContainerQueryTable* table, Q name) {
    return collect(table, name, {queriesOf}, true);
}

std::vector<Q> RemoveQueries(const ContainerQueryTable* table, Q name) {
    return collect(table, name, {removalOf, staleOf}, true);
}

// There must be no fallback here. HEIF System.SimpleRating has no stale copies, and returning the
// name instead would have the caller clear the value it has just written.
std::vector<Q> RemoveOnWriteQueries(const ContainerQueryTable* table, Q name) {
    return collect(table, name, {staleOf}, false);
}

std::optional<PropertyType> ReadValueType(Q name) noexcept {
    for (const ReadTypeRow& row : kReadTypes)
        if (row.name == name) return row.type;
    return std::nullopt;
}

// Common rows are searched first and the first exact match wins, so a container row cannot
// override a common one. The PNG author query is found only in the PNG rows and gives a plain
// string; a query in neither table gives no type.
std::optional<QueryValueType> WriteQueryType(const ContainerQueryTable* table, Q query) noexcept {
    for (const ContainerQueryTable* t : {&kCommon, table})
        if (t)
            for (const QueryTypeRow& row : t->writeTypes)
                if (row.query == query) return row.type;
    return std::nullopt;
}

bool IsAnsiStringQuery(Q query) noexcept {
    for (Q q : kAnsiStringQueries)
        if (q == query) return true;
    return false;
}

// A key may be the property name or one of its queries: for GIF both "System.Title" and
// "/commentext/TextEntry" match. No PNG or HEIF row sets the flag, so their keys give false, as
// does a null table.
bool IsContainerLevelKey(const ContainerQueryTable* table, Q key) noexcept {
    if (!table) return false;
    for (const NameQueries& row : table->names) {
        if (!row.containerLevel) continue;
        if (row.name == key) return true;
        for (Q q : row.queries)
            if (q == key) return true;
    }
    return false;
}

}  // namespace OrvinellComponent::ImageInfoReadWriteCore
