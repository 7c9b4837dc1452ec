/*
 * Defines the format GUIDs as inline constants, usable in constant expressions and shared by all
 * translation units. containerOfFormat matches them by value, and a compile-time check in the
 * catalogue rejects two rows with the same one.
 */
#pragma once
// The container-format GUIDs by the names the imaging headers give them; the catalogue
// (Containers.h) says which container each one is.
#include "platform/runtime/guid.h"

inline constexpr rt::guid GUID_ContainerFormatBmp{"0AF1D87E-FCFE-4188-BDEB-A7906471CBE3"};
inline constexpr rt::guid GUID_ContainerFormatPng{"1B7CFAF4-713F-473C-BBCD-6137425FAEAF"};
inline constexpr rt::guid GUID_ContainerFormatIco{"A3A860C4-338F-4C17-919A-FBA4B5628F21"};
inline constexpr rt::guid GUID_ContainerFormatJpeg{"19E4A5AA-5662-4FC5-A0C0-1758028E1057"};
inline constexpr rt::guid GUID_ContainerFormatTiff{"163BCC30-E2E9-4F0B-961D-A3E9FDB788A3"};
inline constexpr rt::guid GUID_ContainerFormatGif{"1F8A5601-7D4D-4CBD-9C82-1BC8D4EEB9A5"};
// The catalogue row with this GUID is named "jpegxr".
inline constexpr rt::guid GUID_ContainerFormatWmp{"57A37CAA-367A-4540-916B-F183C5093A4B"};
inline constexpr rt::guid GUID_ContainerFormatDds{"9967CB95-2E85-4AC8-8CA2-83D7CCD425C9"};
inline constexpr rt::guid GUID_ContainerFormatHeif{"E1E62521-6787-405B-A339-500715B5763F"};
inline constexpr rt::guid GUID_ContainerFormatWebp{"E094B0E2-67F2-45B3-B0EA-115337CA7CF3"};
// Its row has no sniff or open hook, so containerOfFormat finds it but findCodec returns null for
// its kind.
inline constexpr rt::guid GUID_ContainerFormatAdng{"F3FF6D0D-38C0-41C4-B1FE-1F3824F17B84"};
inline constexpr rt::guid GUID_ContainerFormatRaw{"FE99CE60-F19C-433C-A3AE-00ACEFA9CA21"};
