#pragma once
// The Direct2D interfaces of the CPU device: devices, device contexts with the bitmap, image
// source, colour context and effect-rectangle calls, and the images they make.
#include <cstdint>

#include "platform/graphics/Dxgi.h"
#include "platform/imaging/wicapi/IWICBitmapSource.h"
#include "platform/imaging/wicapi/IWICColorContext.h"
#include "platform/imaging/wicapi/IWICImageEncoder.h"

namespace graphics {

enum class D2D1_DEVICE_CONTEXT_OPTIONS : std::uint32_t { NONE = 0, ENABLE_MULTITHREADED_OPTIMIZATIONS = 1 };
enum class D2D1_BITMAP_OPTIONS : std::uint32_t {
    NONE = 0,
    TARGET = 1,
    CANNOT_DRAW = 2,
    CPU_READ = 4,
    GDI_COMPATIBLE = 8
};
constexpr D2D1_BITMAP_OPTIONS operator|(D2D1_BITMAP_OPTIONS a, D2D1_BITMAP_OPTIONS b) noexcept {
    return D2D1_BITMAP_OPTIONS(std::uint32_t(a) | std::uint32_t(b));
}
constexpr bool HasOption(D2D1_BITMAP_OPTIONS options, D2D1_BITMAP_OPTIONS option) noexcept {
    return (std::uint32_t(options) & std::uint32_t(option)) != 0;
}
enum class D2D1_MAP_OPTIONS : std::uint32_t { NONE = 0, READ = 1, WRITE = 2, DISCARD = 4 };
enum class D2D1_IMAGE_SOURCE_LOADING_OPTIONS : std::uint32_t { NONE = 0, RELEASE_SOURCE = 1, CACHE_ON_DEMAND = 2 };
enum class D2D1_INTERPOLATION_MODE : std::uint32_t {
    NEAREST_NEIGHBOR = 0,
    LINEAR = 1,
    CUBIC = 2,
    MULTI_SAMPLE_LINEAR = 3,
    ANISOTROPIC = 4,
    HIGH_QUALITY_CUBIC = 5,
};
enum class D2D1_ORIENTATION : std::uint32_t {
    DEFAULT = 1,
    FLIP_HORIZONTAL = 2,
    ROTATE_CLOCKWISE180 = 3,
    ROTATE_CLOCKWISE180_FLIP_HORIZONTAL = 4,
    ROTATE_CLOCKWISE90_FLIP_HORIZONTAL = 5,
    ROTATE_CLOCKWISE270 = 6,
    ROTATE_CLOCKWISE270_FLIP_HORIZONTAL = 7,
    ROTATE_CLOCKWISE90 = 8,
};
enum class D2D1_TRANSFORMED_IMAGE_SOURCE_OPTIONS : std::uint32_t { NONE = 0, DISABLE_DPI_SCALE = 1 };

struct D2D1_POINT_2U {
    std::uint32_t x, y;
};
struct D2D1_SIZE_U {
    std::uint32_t width, height;
};
struct D2D1_RECT_U {
    std::uint32_t left, top, right, bottom;
};
struct D2D1_RECT_F {
    float left, top, right, bottom;
};
struct D2D1_MAPPED_RECT {
    std::uint32_t pitch;
    std::uint8_t* bits;
};

struct ID2D1ColorContext;
struct ID2D1Device;
struct ID2D1Effect;

struct D2D1_BITMAP_PROPERTIES1 {
    D2D1_PIXEL_FORMAT pixelFormat;
    float dpiX, dpiY;
    D2D1_BITMAP_OPTIONS bitmapOptions;
    ID2D1ColorContext* colorContext;
};
struct D2D1_TRANSFORMED_IMAGE_SOURCE_PROPERTIES {
    D2D1_ORIENTATION orientation;
    float scaleX, scaleY;
    D2D1_INTERPOLATION_MODE interpolationMode;
    D2D1_TRANSFORMED_IMAGE_SOURCE_OPTIONS options;
};
struct D2D1_EFFECT_INPUT_DESCRIPTION {
    ID2D1Effect* effect;
    std::uint32_t inputIndex;
    D2D1_RECT_F inputRectangle;
};

struct ID2D1Image : rt::abi::IUnknown {
    using base_interface = rt::abi::IUnknown;
    static constexpr rt::guid iid{"65019F75-8DA2-497C-B32C-DFA34E48EDE6"};
};

struct ID2D1Bitmap : ID2D1Image {
    using base_interface = ID2D1Image;
    static constexpr rt::guid iid{"A2296057-EA42-4099-983B-539FB6505426"};
    virtual D2D1_SIZE_U GetPixelSize() noexcept = 0;
    virtual D2D1_PIXEL_FORMAT GetPixelFormat() noexcept = 0;
    virtual void GetDpi(float* dpiX, float* dpiY) noexcept = 0;
    // Null point and rectangle: the origin and the whole source. E_INVALIDARG for another format,
    // a rectangle leaving either bitmap, or either bitmap mapped.
    virtual HRESULT CopyFromBitmap(const D2D1_POINT_2U* destPoint, ID2D1Bitmap* bitmap,
                                   const D2D1_RECT_U* srcRect) noexcept = 0;
    virtual HRESULT CopyFromMemory(const D2D1_RECT_U* dstRect, const void* srcData, std::uint32_t pitch) noexcept = 0;
};

struct ID2D1Bitmap1 : ID2D1Bitmap {
    using base_interface = ID2D1Bitmap;
    static constexpr rt::guid iid{"A898A84C-3873-4588-B08B-EBBF978DF041"};
    virtual D2D1_BITMAP_OPTIONS GetOptions() noexcept = 0;
    // Reading only, of a bitmap made with CPU_READ, once at a time; E_INVALIDARG otherwise.
    virtual HRESULT Map(D2D1_MAP_OPTIONS options, D2D1_MAPPED_RECT* mappedRect) noexcept = 0;
    virtual HRESULT Unmap() noexcept = 0;
};

struct ID2D1ColorContext : rt::abi::IUnknown {
    static constexpr rt::guid iid{"1C4820BB-5771-4518-A581-2FE4DD0EC657"};
};

struct ID2D1ImageSource : ID2D1Image {
    using base_interface = ID2D1Image;
    static constexpr rt::guid iid{"C9B664E5-74A1-4378-9AC2-EEFC37A3F4D8"};
};

struct ID2D1ImageSourceFromWic : ID2D1ImageSource {
    using base_interface = ID2D1ImageSource;
    static constexpr rt::guid iid{"77395441-1C8F-4555-8683-F50DAB0FE792"};
};

struct ID2D1TransformedImageSource : ID2D1Image {
    using base_interface = ID2D1Image;
    static constexpr rt::guid iid{"7F1F79E5-2796-416C-8F55-700F911445E5"};
};

struct ID2D1Effect : rt::abi::IUnknown {
    static constexpr rt::guid iid{"28211A43-7D89-476F-8181-2D6159B220AD"};
};

struct ID2D1DeviceContext : rt::abi::IUnknown {
    static constexpr rt::guid iid{"E8F7FE7A-191C-466D-AD95-975678BDA998"};
    virtual void GetDevice(ID2D1Device** device) noexcept = 0;
    // Pixels copied from memory; properties null: format 87, premultiplied, 96 DPI.
    virtual HRESULT CreateBitmap(D2D1_SIZE_U size, const void* sourceData, std::uint32_t pitch,
                                 const D2D1_BITMAP_PROPERTIES1* properties, ID2D1Bitmap1** bitmap) noexcept = 0;
    // The source's pixels in the matching DXGI format; properties null: taken from the source.
    virtual HRESULT CreateBitmapFromWicBitmap(IWICBitmapSource* source, const D2D1_BITMAP_PROPERTIES1* properties,
                                              ID2D1Bitmap1** bitmap) noexcept = 0;
    virtual HRESULT CreateColorContextFromWicColorContext(IWICColorContext* context,
                                                          ID2D1ColorContext** colorContext) noexcept = 0;
    // A bitmap over the surface's own pixels, without a copy; properties null: the surface's format,
    // its alpha mode, 96 DPI and no options.
    virtual HRESULT CreateBitmapFromDxgiSurface(IDXGISurface* surface, const D2D1_BITMAP_PROPERTIES1* properties,
                                                ID2D1Bitmap1** bitmap) noexcept = 0;
    virtual HRESULT GetEffectInvalidRectangleCount(ID2D1Effect* effect, std::uint32_t* count) noexcept = 0;
    virtual HRESULT GetEffectInvalidRectangles(ID2D1Effect* effect, D2D1_RECT_F* rectangles,
                                               std::uint32_t count) noexcept = 0;
    virtual HRESULT GetEffectRequiredInputRectangles(ID2D1Effect* effect, const D2D1_RECT_F* outputRectangle,
                                                     const D2D1_EFFECT_INPUT_DESCRIPTION* inputs, D2D1_RECT_F* required,
                                                     std::uint32_t count) noexcept = 0;
};

struct ID2D1DeviceContext1 : ID2D1DeviceContext {
    using base_interface = ID2D1DeviceContext;
    static constexpr rt::guid iid{"D37F57E4-6908-459F-A199-E72F24F79987"};
};

struct ID2D1DeviceContext2 : ID2D1DeviceContext1 {
    using base_interface = ID2D1DeviceContext1;
    static constexpr rt::guid iid{"394EA6A3-0C34-4321-950B-6CA20F0BE6C7"};
    // An image that pulls the source's pixels as drawing needs them.
    virtual HRESULT CreateImageSourceFromWic(IWICBitmapSource* source, D2D1_IMAGE_SOURCE_LOADING_OPTIONS options,
                                             D2D1_ALPHA_MODE alphaMode,
                                             ID2D1ImageSourceFromWic** imageSource) noexcept = 0;
    virtual HRESULT CreateTransformedImageSource(ID2D1ImageSource* source,
                                                 const D2D1_TRANSFORMED_IMAGE_SOURCE_PROPERTIES* properties,
                                                 ID2D1TransformedImageSource** transformed) noexcept = 0;
};

struct ID2D1Device : rt::abi::IUnknown {
    static constexpr rt::guid iid{"47DD575D-AC05-4CDD-8049-9B02CD16F44C"};
    virtual HRESULT CreateDeviceContext(D2D1_DEVICE_CONTEXT_OPTIONS options,
                                        ID2D1DeviceContext** deviceContext) noexcept = 0;
};

struct ID2D1Device1 : ID2D1Device {
    using base_interface = ID2D1Device;
    static constexpr rt::guid iid{"D21768E1-23A4-4823-A14B-7C3EBA85D658"};
};

struct ID2D1Device2 : ID2D1Device1 {
    using base_interface = ID2D1Device1;
    static constexpr rt::guid iid{"A44472E1-8DFB-4E60-8492-6E2861C9CA8B"};
    virtual HRESULT GetDxgiDevice(IDXGIDevice** dxgiDevice) noexcept = 0;
};

}  // namespace graphics
