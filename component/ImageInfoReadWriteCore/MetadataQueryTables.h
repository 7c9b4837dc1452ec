#pragma once
// Which WIC queries stand for a Windows property name, per container. The query readers of most
// containers take "System.*" names themselves; PNG, GIF and HEIF names are translated here. The
// tables are constant data, so every thread reads them without a lock.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "platform/runtime/Windows.Foundation.Values.g.h"
#include "platform/runtime/guid.h"

namespace OrvinellComponent::ImageInfoReadWriteCore {

using Windows::Foundation::PropertyType;
using QueryList = std::span<const std::u16string_view>;

enum class XmpArrayKind : std::uint32_t { None = 0, Seq = 1, Bag = 2 };

// The type a value is converted to before it is written to a query.
struct QueryValueType {
    PropertyType type;
    XmpArrayKind arrayKind;
    friend bool operator==(const QueryValueType&, const QueryValueType&) = default;
};

struct QueryTypeRow {
    std::u16string_view query;
    QueryValueType type;
};

struct NameQueries {
    std::u16string_view name;
    // Read in this order until one has a value; written and removed in this order.
    QueryList queries;
    // Older copies: read after the queries, cleared once the name is written, and removed with it.
    QueryList staleCopies = {};
    // When present, removal takes these instead of the queries.
    QueryList removalQueries = {};
    // A first-frame-or-container write or removal sends the name and its queries to the container.
    bool containerLevel = false;
};

struct ContainerQueryTable {
    rt::guid container;
    std::span<const NameQueries> names;
    std::span<const QueryTypeRow> writeTypes;
};

// The rows of one container; null when it has none (every name is then its own query).
const ContainerQueryTable* QueryTableFor(const rt::guid& container) noexcept;

// The query lists of each operation; a name no table knows is its own single query.
std::vector<std::u16string_view> ReadQueries(const ContainerQueryTable* table, std::u16string_view name);
std::vector<std::u16string_view> WriteQueries(const ContainerQueryTable* table, std::u16string_view name);
std::vector<std::u16string_view> RemoveQueries(const ContainerQueryTable* table, std::u16string_view name);
// What to clear after a name has been written; may be empty.
std::vector<std::u16string_view> RemoveOnWriteQueries(const ContainerQueryTable* table, std::u16string_view name);

// The type a value read for the name is converted to; none keeps the type read.
std::optional<PropertyType> ReadValueType(std::u16string_view name) noexcept;
std::optional<QueryValueType> WriteQueryType(const ContainerQueryTable* table, std::u16string_view query) noexcept;
// String values for these queries are stored as ANSI text of the system code page.
bool IsAnsiStringQuery(std::u16string_view query) noexcept;
// A property name or query that belongs to the container rather than to the first frame.
bool IsContainerLevelKey(const ContainerQueryTable* table, std::u16string_view key) noexcept;

}  // namespace OrvinellComponent::ImageInfoReadWriteCore
