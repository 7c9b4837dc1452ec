#pragma once
// Writes metadata of an encoder or frame by query expressions, on top of reading it back.
#include "platform/imaging/wicapi/IWICMetadataQueryReader.h"

struct IWICMetadataQueryWriter : IWICMetadataQueryReader {
    static constexpr rt::guid iid{"A721791A-0DEF-4D06-BD91-2118BF1DB10B"};
    using base_interface = IWICMetadataQueryReader;
    virtual HRESULT SetMetadataByName(LPCWSTR name, const PROPVARIANT* value) noexcept = 0;
    virtual HRESULT RemoveMetadataByName(LPCWSTR name) noexcept = 0;
};
