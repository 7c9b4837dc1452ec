/*
 * Defines the GUID constants that say which metadata format a block has. Being inline constexpr,
 * each is one object shared by all the source files that include it, and its text is turned into a
 * GUID at compile time. A block stores one of these values for life, and the query code compares
 * them to decide which children and value types a block accepts. Callers receive the same values
 * from GetContainerFormat, so they have to stay equal to the platform's own.
 */
#pragma once
// The platform's metadata format GUIDs of the blocks the readers build.
#include "platform/runtime/guid.h"

// Also the format of the empty tree that a root query writer starts with. Callers do not get it
// from that writer, which reports its container's format instead.
inline constexpr rt::guid GUID_MetadataFormatUnknown{"A45E592F-9078-4A7C-ADB5-4EDC4FD61B1F"};
inline constexpr rt::guid GUID_MetadataFormatIfd{"537396C6-2D8A-4BB6-9BF8-2F0A8E2A3ADF"};
inline constexpr rt::guid GUID_MetadataFormatExif{"1C3C4F9D-B84A-467D-9493-36CFBD59EA57"};
inline constexpr rt::guid GUID_MetadataFormatGps{"7134AB8A-9351-44AD-AF62-448DB6B502EC"};
inline constexpr rt::guid GUID_MetadataFormatInterop{"ED686F8E-681F-4C8B-BD41-A8ADDBF6B3FC"};
inline constexpr rt::guid GUID_MetadataFormatApp1{"8FD3DFC3-F951-492B-817F-69C2E6D9A5B0"};
inline constexpr rt::guid GUID_MetadataFormatThumbnail{"243DCEE9-8703-40EE-8EF0-22A600B8058C"};
inline constexpr rt::guid GUID_MetadataFormatXMP{"BB5ACC38-F216-4CEC-A6C5-5F6E739763A9"};
inline constexpr rt::guid GUID_MetadataFormatLSD{"E256031E-6299-4929-B98D-5AC884AFBA92"};
inline constexpr rt::guid GUID_MetadataFormatIMD{"BD2BB086-4D52-48DD-9677-DB483E85AE8F"};
inline constexpr rt::guid GUID_MetadataFormatGCE{"2A25CAD8-DEEB-4C69-A788-0EC2266DCAFD"};
inline constexpr rt::guid GUID_MetadataFormatAPE{"2E043DC2-C967-4E05-875E-618BF67E85C3"};
inline constexpr rt::guid GUID_MetadataFormatGifComment{"C4B6E0E0-CFB4-4AD3-AB33-9AAD2355A34A"};
inline constexpr rt::guid GUID_MetadataFormatChunkgAMA{"F00935A5-1D5D-4CD1-81B2-9324D7ECA781"};
inline constexpr rt::guid GUID_MetadataFormatChunkcHRM{"9DB3655B-2842-44B3-8067-12E9B375556A"};
inline constexpr rt::guid GUID_MetadataFormatChunkiCCP{"EB4349AB-B685-450F-91B5-E802E892536C"};
inline constexpr rt::guid GUID_MetadataFormatChunksRGB{"C115FD36-CC6F-4E3F-8363-524B87C6B0D9"};
inline constexpr rt::guid GUID_MetadataFormatWebpANIM{"6DC4FDA6-78E6-4102-AE35-BCFA1EDCC78B"};
inline constexpr rt::guid GUID_MetadataFormatWebpANMF{"43C105EE-B93B-4ABB-B003-A08C0D870471"};
inline constexpr rt::guid GUID_MetadataFormatSubIfd{"58A2E128-2DB9-4E57-BB14-5177891ED331"};
inline constexpr rt::guid GUID_MetadataFormatApp0{"79007028-268D-45D6-A3C2-354E6A504BC9"};
inline constexpr rt::guid GUID_MetadataFormatApp13{"326556A2-F502-4354-9CC0-8E3F48EAF6B5"};
inline constexpr rt::guid GUID_MetadataFormatIPTC{"4FAB0914-E129-4087-A1D1-BC812D45A7B5"};
inline constexpr rt::guid GUID_MetadataFormatIRB{"16100D66-8570-4BB9-B92D-FDA4B23ECE67"};
inline constexpr rt::guid GUID_MetadataFormat8BIMIPTC{"0010568C-0852-4E6A-B191-5C33AC5B0430"};
inline constexpr rt::guid GUID_MetadataFormat8BIMIPTCDigest{"1CA32285-9CCD-4786-8BD8-79539DB6A006"};
// The query writer gives this format to a new named block inside a non-array XMP block when no
// rule covers the name and the query states no format.
inline constexpr rt::guid GUID_MetadataFormatXMPStruct{"22383CF1-ED17-4E2E-AF17-D85B8F6B30D0"};
// The default for a vector of strings written to XMP without a stated format. The writer treats
// Bag, Seq and Alt alike as arrays, so a further array format has to be added to its isArrayFormat
// as well.
inline constexpr rt::guid GUID_MetadataFormatXMPBag{"833CCA5F-DCB7-4516-806F-6596AB26DCE4"};
inline constexpr rt::guid GUID_MetadataFormatXMPSeq{"63E8DF02-EB6C-456C-A224-B25E794FD648"};
// A single string written with this format becomes an array of one item, keyed "x-default"; a
// vector gets keys counted from 0.
inline constexpr rt::guid GUID_MetadataFormatXMPAlt{"7B08A675-91AA-481B-A798-4DA94908613B"};
inline constexpr rt::guid GUID_MetadataFormatJpegComment{"220E5F33-AFD3-474E-9D31-7D4FE730F557"};
inline constexpr rt::guid GUID_MetadataFormatChunktEXt{"568D8936-C0A9-4923-905D-DF2B38238FBC"};
inline constexpr rt::guid GUID_MetadataFormatChunkiTXt{"C2BEC729-0B68-4B77-AA0E-6295A6AC1814"};
inline constexpr rt::guid GUID_MetadataFormatChunktIME{"6B00AE2D-E24B-460A-98B6-878BD03072FD"};
inline constexpr rt::guid GUID_MetadataFormatHeif{"817EF3E1-1288-45F4-A852-260D9E7CCE83"};
// Formats no reader of ours builds, named so that what lists formats can name them all.
inline constexpr rt::guid GUID_MetadataFormat8BIMResolutionInfo{"739F305D-81DB-43CB-AC5E-55013EF9F003"};
inline constexpr rt::guid GUID_MetadataFormatJpegChrominance{"F73D0DCF-CEC6-4F85-9B0E-1C3956B1BEF7"};
inline constexpr rt::guid GUID_MetadataFormatJpegLuminance{"86908007-EDFC-4860-8D4B-4EE6E83E6058"};
inline constexpr rt::guid GUID_MetadataFormatChunkbKGD{"E14D3571-6B47-4DEA-B60A-87CE0A78DFB7"};
inline constexpr rt::guid GUID_MetadataFormatChunkhIST{"C59A82DA-DB74-48A4-BD6A-B69C4931EF95"};
inline constexpr rt::guid GUID_MetadataFormatDds{"4A064603-8C33-4E60-9C29-136231702D08"};
inline constexpr rt::guid GUID_MetadataFormatHeifHDR{"568B8D8A-1E65-438C-8968-D60E1012BEB9"};
