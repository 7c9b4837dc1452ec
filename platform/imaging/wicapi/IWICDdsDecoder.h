#pragma once
// What a decoder of the DDS container adds: the texture's description and its surfaces addressed as
// the texture API addresses them. Only a decoder opened over a DDS container answers it.
#include "platform/imaging/wicapi/IWICBitmapDecoder.h"

enum WICDdsDimension : UINT {
    WICDdsTexture1D = 0,
    WICDdsTexture2D = 1,
    WICDdsTexture3D = 2,
    WICDdsTextureCube = 3,
};

enum WICDdsAlphaMode : UINT {
    WICDdsAlphaModeUnknown = 0,
    WICDdsAlphaModeStraight = 1,
    WICDdsAlphaModePremultiplied = 2,
    WICDdsAlphaModeOpaque = 3,
    WICDdsAlphaModeCustom = 4,
};

struct WICDdsParameters {
    UINT Width;
    UINT Height;
    UINT Depth;
    UINT MipLevels;
    UINT ArraySize;   // a cube map counts each of its six faces
    UINT DxgiFormat;  // a DXGI_FORMAT number
    WICDdsDimension Dimension;
    WICDdsAlphaMode AlphaMode;
};

struct IWICDdsDecoder : rt::abi::IUnknown {
    static constexpr rt::guid iid{"409CD537-8532-40CB-9774-E2FEB2DF4E9C"};
    using base_interface = rt::abi::IUnknown;
    virtual HRESULT GetParameters(WICDdsParameters* parameters) noexcept = 0;
    // E_INVALIDARG for an index outside the texture; a volume's mip level has its own depth.
    virtual HRESULT GetFrame(UINT arrayIndex, UINT mipLevel, UINT sliceIndex, IWICBitmapFrameDecode** frame) noexcept = 0;
};
