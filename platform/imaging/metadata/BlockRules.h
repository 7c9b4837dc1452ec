#pragma once
// Which blocks a query writer may create: the blocks at a container's root, and those that may sit
// inside a block of a given format (an IFD's EXIF and GPS directories, APP1's IFD, ...). A path
// through blocks no rule names is refused with WINCODEC_ERR_PROPERTYNOTSUPPORTED.
#include <cstdint>
#include <span>
#include <string_view>

#include "platform/runtime/guid.h"
#include "platform/runtime/propvariant.h"

namespace imaging::metadata {

struct BlockRule {
    std::u16string_view name;  // as queries write it ("app1", "ifd", "grctlext")
    const rt::guid* format;
    std::uint16_t tag;  // the IFD pointer tag the block also answers to ({ushort=34665}), 0 for none
};

enum class WriterScope : std::uint8_t { Frame, Container };

// The blocks a frame's (or container's) root writer of that container may create; empty when it
// has no writer.
std::span<const BlockRule> rootBlocks(const rt::guid& containerFormat, WriterScope scope);
// The blocks that may be created inside a block of that format.
std::span<const BlockRule> childBlocks(const rt::guid& blockFormat);
const BlockRule* findRule(std::span<const BlockRule> rules, std::u16string_view name);

// The IFD family: blocks whose items are TIFF fields keyed by tag.
bool isIfdFormat(const rt::guid& format);
bool isXmpFormat(const rt::guid& format);  // the packet and its arrays and structures
// Whether a TIFF field type holds values of this variant type.
bool isTiffValueType(VARTYPE type) noexcept;

}  // namespace imaging::metadata
