/*
 * Gives the imaging interfaces their shared vocabulary: a rectangle, option enumerations and class
 * ids. The numbers cross the binary interface, so they are fixed; each enumeration is pinned to a
 * 32-bit signed type to keep its size the same for every compiler. Some are plain choices, others
 * bits to be combined, and a few names share a value.
 */
#pragma once
// Plain types and enumerations of the imaging component, with the platform's values.
#include "platform/imaging/codecs/ContainerGuids.h"
#include "platform/runtime/guid.h"
#include "platform/runtime/wintypes.h"

using WICColor = std::uint32_t;  // 0xAARRGGBB
using WICPixelFormatGUID = rt::guid;
using REFWICPixelFormatGUID = const rt::guid&;
using WICInProcPointer = BYTE*;

// X and Y are the top-left corner and the far edges are exclusive: X = 10 with Width = 5 covers
// columns 10 to 14.
struct WICRect {
    INT X;
    INT Y;
    INT Width;
    INT Height;
};

enum WICDecodeOptions : std::int32_t {
    WICDecodeMetadataCacheOnDemand = 0,
    WICDecodeMetadataCacheOnLoad = 1,
};

enum WICBitmapCreateCacheOption : std::int32_t {
    WICBitmapNoCache = 0,
    WICBitmapCacheOnDemand = 1,
    WICBitmapCacheOnLoad = 2,
};

// These are bits: a lock for reading and writing asks for 1 | 2 = 3, so test them with a mask
// rather than for equality.
enum WICBitmapLockFlags : std::int32_t {
    WICBitmapLockRead = 1,
    WICBitmapLockWrite = 2,
};

enum WICBitmapPaletteType : std::int32_t {
    WICBitmapPaletteTypeCustom = 0,
    WICBitmapPaletteTypeMedianCut = 1,
    WICBitmapPaletteTypeFixedBW = 2,
    WICBitmapPaletteTypeFixedHalftone8 = 3,
    WICBitmapPaletteTypeFixedHalftone27 = 4,
    WICBitmapPaletteTypeFixedHalftone64 = 5,
    WICBitmapPaletteTypeFixedHalftone125 = 6,
    WICBitmapPaletteTypeFixedHalftone216 = 7,
    // Same value as Halftone216, so a switch cannot have a case for both names.
    WICBitmapPaletteTypeFixedWebPalette = WICBitmapPaletteTypeFixedHalftone216,
    WICBitmapPaletteTypeFixedHalftone252 = 8,
    WICBitmapPaletteTypeFixedHalftone256 = 9,
    WICBitmapPaletteTypeFixedGray4 = 10,
    WICBitmapPaletteTypeFixedGray16 = 11,
    WICBitmapPaletteTypeFixedGray256 = 12,
};

enum WICColorContextType : std::int32_t {
    WICColorContextUninitialized = 0,
    WICColorContextProfile = 1,
    WICColorContextExifColorSpace = 2,
};

enum WICComponentType : std::int32_t {
    WICDecoder = 0x1,
    WICEncoder = 0x2,
    WICPixelFormatConverter = 0x4,
    WICMetadataReader = 0x8,
    WICMetadataWriter = 0x10,
    WICPixelFormat = 0x20,
    // The union of the six bits above: 0x1 + 0x2 + 0x4 + 0x8 + 0x10 + 0x20 = 0x3F. A new component
    // bit would have to be added here too.
    WICAllComponents = 0x3F,
};

enum WICPixelFormatNumericRepresentation : std::int32_t {
    WICPixelFormatNumericRepresentationUnspecified = 0,
    WICPixelFormatNumericRepresentationIndexed = 1,
    WICPixelFormatNumericRepresentationUnsignedInteger = 2,
    WICPixelFormatNumericRepresentationSignedInteger = 3,
    WICPixelFormatNumericRepresentationFixed = 4,
    WICPixelFormatNumericRepresentationFloat = 5,
};

enum WICBitmapDitherType : std::int32_t {
    WICBitmapDitherTypeNone = 0,
    // Shares 0 with None, so the two cannot be told apart once stored and cannot both be switch
    // cases.
    WICBitmapDitherTypeSolid = 0,
    WICBitmapDitherTypeOrdered4x4 = 1,
    WICBitmapDitherTypeOrdered8x8 = 2,
    WICBitmapDitherTypeOrdered16x16 = 3,
    WICBitmapDitherTypeSpiral4x4 = 4,
    WICBitmapDitherTypeSpiral8x8 = 5,
    WICBitmapDitherTypeDualSpiral4x4 = 6,
    WICBitmapDitherTypeDualSpiral8x8 = 7,
    WICBitmapDitherTypeErrorDiffusion = 8,
};

enum WICBitmapInterpolationMode : std::int32_t {
    WICBitmapInterpolationModeNearestNeighbor = 0,
    WICBitmapInterpolationModeLinear = 1,
    WICBitmapInterpolationModeCubic = 2,
    WICBitmapInterpolationModeFant = 3,
    WICBitmapInterpolationModeHighQualityCubic = 4,
};

// The low two bits hold a quarter-turn count, not independent flags: 0x1 | 0x2 is 0x3, a rotation
// by 270 degrees. The flips are separate bits that combine with a rotation, so 0x1 | 0x8 = 0x9
// asks for a 90 degree turn and a horizontal flip. Mask with 0x3 before comparing rotations.
enum WICBitmapTransformOptions : std::int32_t {
    WICBitmapTransformRotate0 = 0,
    WICBitmapTransformRotate90 = 0x1,
    WICBitmapTransformRotate180 = 0x2,
    WICBitmapTransformRotate270 = 0x3,
    WICBitmapTransformFlipHorizontal = 0x8,
    WICBitmapTransformFlipVertical = 0x10,
};

inline constexpr rt::guid GUID_VendorMicrosoft{"F0E749CA-EDEF-4589-A73A-EE0E626A2A2B"};

// The imaging factory's classes.
inline constexpr rt::guid CLSID_WICImagingFactory{"CACAF262-9370-4615-A13B-9F5539DA4C0A"};
// An alias: comparing a class id with either name gives the same answer, whereas the id of
// Factory2 below is distinct.
inline constexpr rt::guid CLSID_WICImagingFactory1 = CLSID_WICImagingFactory;
inline constexpr rt::guid CLSID_WICImagingFactory2{"317D06E8-5F24-433D-BDF7-79CE68D8ABC2"};
